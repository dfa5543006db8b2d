// Writes the rules file of each of the maker's USB drivers (USB_DeviceIds.h)
// into a folder, as Setup's medium carries them: "<driver>.rules". The ids in
// the rules are the ones the program searches for, from the same list.
//
//   usb_udev_rules FOLDER

#include "USB_DeviceIds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: usb_udev_rules FOLDER\n");
        return 64;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const usb::MakerDriver_t& driver : usb::MakerDrivers) {
        const std::wstring wide = driver.driver;
        const std::filesystem::path path = folder / (std::string(wide.begin(), wide.end()) + ".rules");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << usb::MakeRulesText(driver);
        out.close();
        if (!out) {
            std::fprintf(stderr, "usb_udev_rules: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
