#pragma once
// The signature at byte 16 of the first image sector, plain or scrambled.

#include "GLO_Optional.h"

#include <cstdint>

namespace dsk {

// The scrambling key of six signature bytes: 0 when they spell "DSKIMG" or
// "DSDIMG", else byte 0 XOR 0x44 when they spell one of them with every byte
// XORed with it; none when neither holds.
glo::Optional_t<std::uint8_t> FindScramblingKey(const std::uint8_t* signature);

// Whether the six unscrambled bytes are "DSKIMG" or "DSDIMG"; dsd is set when
// they are "DSDIMG".
bool IsSignature(const std::uint8_t* signature, bool& dsd);

// Writes "DSDIMG" or "DSKIMG".
void WriteSignature(std::uint8_t* signature, bool dsd);

}  // namespace dsk
