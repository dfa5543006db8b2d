/*
 * Recognises the six-byte image signature in its two forms, finds the XOR key it may be scrambled
 * with, and writes it; the key search unscrambles a copy and puts it through the same comparison.
 */
#include "DSK_Signature.h"

#include <cstring>

namespace dsk {

namespace {

const std::uint8_t Plain[6] = {'D', 'S', 'K', 'I', 'M', 'G'};
const std::uint8_t Dsd[6] = {'D', 'S', 'D', 'I', 'M', 'G'};

}  // namespace

bool IsSignature(const std::uint8_t* signature, bool& dsd) {
    dsd = std::memcmp(signature, Dsd, 6) == 0;
    return dsd || std::memcmp(signature, Plain, 6) == 0;
}

glo::Optional_t<std::uint8_t> FindScramblingKey(const std::uint8_t* signature) {
    bool dsd = false;
    if (IsSignature(signature, dsd)) {
        return std::uint8_t{0};
    }
    // Both forms begin with 'D', so byte 0 alone gives the one possible key: 0x1E ^ 0x44 = 0x5A.
    const std::uint8_t key = static_cast<std::uint8_t>(signature[0] ^ 'D');
    std::uint8_t plain[6];
    for (int i = 0; i < 6; ++i) {
        plain[i] = static_cast<std::uint8_t>(signature[i] ^ key);
    }
    if (IsSignature(plain, dsd)) {
        return key;
    }
    return {};
}

void WriteSignature(std::uint8_t* signature, bool dsd) { std::memcpy(signature, dsd ? Dsd : Plain, 6); }

}  // namespace dsk
