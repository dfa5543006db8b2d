/*
 * Puts a fuzz input on disk and throws if that fails, so a target doesn't go on to parse a partial
 * file.
 */
#include "FUZZ_Support.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fuzz {

std::filesystem::path ScratchFile(const std::uint8_t* data, std::size_t size, const std::string& suffix) {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path dir = (tmp && *tmp) ? tmp : "/tmp";
    // The process id keeps parallel runs from overwriting each other's input.
    std::filesystem::path path = dir / ("fuzz-input-" + std::to_string(::getpid()) + suffix);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes buffered bytes, so a late write error still reaches the check below.
    out.close();
    if (!out) {
        throw std::runtime_error("fuzz: cannot write the scratch file " + path.string());
    }
    return path;
}

}  // namespace fuzz
