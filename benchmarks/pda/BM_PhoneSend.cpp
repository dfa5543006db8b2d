// Sends one map image to a simulated phone's memory card through the phone
// layer (the copy the Symbian transfer makes), for the timed runs of
// run_phone.sh, and prints the milliseconds of the send alone.
//   pda_phonesend IMAGE PDA_FOLDER
#include "SYM_NokiaApi.h"
#include "THR_Progress.h"
#include "WIN_Event.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pda_phonesend IMAGE PDA_FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path phone = std::filesystem::path(argv[2]) / "phones" / "P1";
        std::filesystem::create_directories(phone / "card" / "Vorlix");
        std::ofstream(phone / "name") << "Bench phone\n";
        ::setenv("VORLIX_PDA_DIR", argv[2], 1);

        const std::wstring image = std::filesystem::path(argv[1]).wstring();
        thr::Progress_t progress(static_cast<std::uint32_t>(std::filesystem::file_size(argv[1])));
        const win::Event_t cancel(true, false);
        sym::NokiaApi_t& api = sym::NokiaApi_t::Instance();
        const auto start = std::chrono::steady_clock::now();
        api.CopyToPhone(L"P1", image, L"\\\\E:\\Vorlix\\gmapsupp.img", progress, cancel);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::cout << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "pda_phonesend: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
