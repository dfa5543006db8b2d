// Sends one map image to a simulated Windows Mobile device's storage card
// through the Windows Mobile transfer (1 MiB remote-API writes), for the
// timed runs of run_phone.sh --wmd, and prints the milliseconds of the send
// alone.
//   pda_wmdsend IMAGE PDA_FOLDER
#include "DVX_WMDTransfer.h"
#include "PDASIM_PocketPc.h"
#include "WIN_Event.h"
#include "WIN_File.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pda_wmdsend IMAGE PDA_FOLDER\n";
        return 2;
    }
    try {
        std::filesystem::create_directories(std::filesystem::path(argv[2]) / "pocketpc" / "files" / "Storage Card" /
                                            "Vorlix");
        ::setenv("VORLIX_PDA_DIR", argv[2], 1);
        pdasim::PocketPc_t device;
        ppd::SetRemoteApi(&device);

        win::File_t source(std::filesystem::path(argv[1]).wstring(), win::GenericRead, win::OpenExisting);
        dvx::StorageProgress_t progress(static_cast<std::uint32_t>(source.GetSize()),
                                        dvx::StoragePhase_t::TransferringMapSet);
        const win::Event_t cancel(true, false);
        dvx::WMDTransfer_t transfer({}, L"Bench device");
        const auto start = std::chrono::steady_clock::now();
        transfer.SendFile(source, L"/Storage Card/Vorlix/gmapsupp.img", progress, cancel);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ppd::SetRemoteApi(nullptr);
        std::cout << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "pda_wmdsend: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
