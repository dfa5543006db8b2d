// Wraps one image into a Palm database, for the timed runs of run.sh, and
// prints the milliseconds of the conversion alone (the program's start, with
// its libraries, is not the conversion's cost).
//   palm_imgtopdb IMAGE DATABASE
#include "PLM_ImgToPdb.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: palm_imgtopdb IMAGE DATABASE\n";
        return 2;
    }
    try {
        const std::string image = argv[1];
        const std::string database = argv[2];
        const auto start = std::chrono::steady_clock::now();
        plm::ImgToPdb(std::wstring(image.begin(), image.end()), std::wstring(database.begin(), database.end()),
                      L"VMAPSUPP");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::cout << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "palm_imgtopdb: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
