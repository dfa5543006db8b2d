/*
 * Converts the product data packet between its frame and its members. Parsing fills locals and
 * assigns the members last, so a refused frame leaves the object unchanged.
 */
#include "IOA_ProductData.h"

#include "impl/IOA_Read.h"

namespace ioa {

void ProductData_t::FromFrame(const iol::Frame_t& frame) {
    impl::Reader_t in(frame, GetPacketId());
    std::uint16_t id = 0;
    std::int16_t version = 0;
    in >> id >> version;
    IOA_REQUIRE_READ(in, frame);
    std::vector<std::wstring> texts;
    // The count of texts is not on the wire: the bytes 41 00 42 00 give "A" and "B", and the third
    // read fails and ends the loop.
    for (;;) {
        std::wstring text;
        in >> text;
        if (!in) {
            break;  // the end of the data, or a text cut off there
        }
        texts.push_back(std::move(text));
    }
    productId = id;
    softwareVersion = version;
    descriptions = std::move(texts);
}

iol::Frame_t ProductData_t::ToFrame() const {
    impl::Writer_t out;
    out << productId << softwareVersion;
    for (const std::wstring& text : descriptions) {
        out << text;
    }
    return out.Finish(GetPacketId());
}

}  // namespace ioa
