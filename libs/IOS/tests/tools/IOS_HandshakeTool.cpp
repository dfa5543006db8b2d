// Opens the serial link on a port, runs the application channel's handshake
// and prints what the unit said: "product ID VERSION DESCRIPTION" and
// "long-frames yes|no". Exit status 1 with the failure on stderr.
#include "IOA_Channel.h"
#include "IOS_SerialLink.h"
#include "WIN_Event.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    try {
        win::Event_t abort(true, false);
        const std::string port = argv[1];
        ios::SerialLink_t link(abort, std::wstring(port.begin(), port.end()), 9600);
        ioa::Channel_t channel(link);
        const ioa::ProductData_t& product = channel.GetProductData();
        const std::wstring description = product.descriptions.empty() ? std::wstring() : product.descriptions.front();
        std::printf("product %d %d %ls\n", static_cast<int>(product.productId), static_cast<int>(product.softwareVersion),
                    description.c_str());
        std::printf("long-frames %s\n", link.m_longFramesAllowed ? "yes" : "no");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
