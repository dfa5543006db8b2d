/*
 * Checks and mends the checksums of ADM files. Both functions read the footer offset as a
 * little-endian 32-bit number at byte 2, add up the bytes before the footer modulo 2^32 and take
 * the checksum to lie at footer + 6. One hands the work to a python process, the other does it in
 * place on a byte vector.
 */
#include "ADM_Checksums.h"

#include <cstdlib>
#include <string>

namespace adm::testsupport {

namespace {

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

}  // namespace

bool PythonConfirmsChecksums(const std::vector<std::filesystem::path>& files) {
    std::string command =
        std::string(ADM_PYTHON) +
        " -c \"import struct,sys; sys.exit(0 if all((lambda d, f: sum(d[:f]) % 2**32 == "
        "struct.unpack_from('<I', d, f + 6)[0])(d, struct.unpack_from('<I', d, 2)[0]) "
        "for d in (open(p, 'rb').read() for p in sys.argv[1:])) else 1)\"";
    for (const std::filesystem::path& file : files) {
        command += " '" + file.string() + "'";
    }
    return std::system(command.c_str()) == 0;
}

void FixChecksum(std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 15) {
        return;
    }
    const std::uint32_t footer = U32At(bytes, 2);
    // The checksum ends at footer + 9, so ten bytes must follow the offset: of 15 bytes, footer 5
    // passes and 6 does not. The first test keeps the subtraction from wrapping.
    if (footer > bytes.size() || bytes.size() - footer < 10) {
        return;
    }
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < footer; ++i) {
        sum += bytes[i];
    }
    for (int i = 0; i < 4; ++i) {
        bytes[footer + 6 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
}

}  // namespace adm::testsupport
