// Writes one map image into the simulated Pocket PC's storage location in
// 5120-byte calls through the Pocket PC layer, for the timed runs of run.sh,
// and prints the milliseconds of the write alone (device made, stream
// opened, every chunk written, stream released).
//   pda_mapwrite IMAGE PDA_FOLDER
#include "PPD_Device.h"
#include "WIN_Utilities.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pda_mapwrite IMAGE PDA_FOLDER\n";
        return 2;
    }
    try {
        win::SetResourceModule(nullptr);
        const std::filesystem::path folder = std::filesystem::path(argv[2]) / "pocketpc";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "version") << "110";
        std::ofstream(folder / "unit") << "Trova Pocket\t312\t1523\t7";
        std::ofstream(folder / "locations") << "1\t0\t4000000000\tMain\t\\Main\n";
        ::setenv("VORLIX_PDA_DIR", argv[2], 1);

        std::ifstream image(argv[1], std::ios::binary);
        const auto size = static_cast<std::uint32_t>(std::filesystem::file_size(argv[1]));
        std::vector<std::uint8_t> chunk(5120);
        const auto start = std::chrono::steady_clock::now();
        {
            const std::unique_ptr<ppd::Device_t> made = ppd::CreateDevice();
            auto* device = dynamic_cast<ppd::RapiDevice_t*>(made.get());
            if (device == nullptr) {
                throw std::logic_error("not a remote API device");
            }
            std::vector<ppd::TrovaStorageLocation_t> locations;
            device->GetStorageLocations(locations, 1);
            device->OpenLocationForWrite(locations.at(0), size);
            while (image.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size())) ||
                   image.gcount() > 0) {
                device->Write(chunk.data(), static_cast<std::uint32_t>(image.gcount()));
            }
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::cout << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "pda_mapwrite: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
