// The CRC routines against known answers and against plain bit-by-bit
// computations of the same polynomials.
#include "OMB_testkit.h"

#include <cstring>
#include <random>

#include "MTH_crc.h"

namespace {

// Checks the table-driven CRC routines in two ways: against fixed answers for a known string, and
// against four helpers that work out the same remainders one bit at a time. The helpers take a
// start value and return the raw register, as the routines do, so results compare directly.
// Further tests cover empty input, byte-by-byte chaining and a start value too wide for the 7-bit
// register.
class Crc : public omb::KernelTest {};

// The array holds ten bytes with its terminating zero, so the tests pass a length of 9.
const char kCheck[] = "123456789";

// The register lives in bits 0 to 6 and data enters from bit 7 down. The polynomial is applied
// when the incoming bit differs from bit 6; from 0, a single 1 bit gives 0x09.
uint8_t BitCrc7(const std::vector<uint8_t>& data, uint8_t crc) {
    for (uint8_t byte : data) {
        for (int bit = 7; bit >= 0; bit--) {
            const int in = (byte >> bit) & 1;
            const int top = (crc >> 6) & 1;
            crc = static_cast<uint8_t>((crc << 1) & 0x7F);
            if (in ^ top)
                crc ^= 0x09;
        }
    }
    return crc;
}

// Each byte enters at the top of the register. Byte 0x01 from 0 becomes 0x0100, reaches 0x8000
// after seven shifts, and the eighth gives 0x1021 once the cast drops bit 16.
uint16_t BitCrc16Msb(const std::vector<uint8_t>& data, uint16_t crc) {
    for (uint8_t byte : data) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int i = 0; i < 8; i++)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// 0x8408 is 0x1021 with its bits reversed, because this form shifts right. Byte 0x80 from 0
// reaches 1 after seven shifts and 0x8408 after the eighth.
uint16_t BitCrc16Lsb(const std::vector<uint8_t>& data, uint16_t crc) {
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int i = 0; i < 8; i++)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

uint32_t BitCrc32(const std::vector<uint8_t>& data, uint32_t crc) {
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int i = 0; i < 8; i++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST_F(Crc, KnownAnswersOfTheCheckString) {
    EXPECT_EQ(MTH_crc16(kCheck, 9, 0x0000, MTH_CRC16_NORMAL), 0x31C3);
    EXPECT_EQ(MTH_crc16(kCheck, 9, 0xFFFF, MTH_CRC16_NORMAL), 0x29B1);
    EXPECT_EQ(MTH_crc16(kCheck, 9, 0xFFFF, MTH_CRC16_REFLECTED), 0x6F91);
    EXPECT_EQ(MTH_crc16(kCheck, 9, 0x0000, MTH_CRC16_REFLECTED), 0x2189);
    EXPECT_EQ(MTH_crc16(kCheck, 9, 0xFFFF, 0), 0x6F91) << "every mode but 1 is the reflected one";
    // The routine returns the register without the final inversion, so the caller applies it to
    // get the usual CRC-32.
    EXPECT_EQ(MTH_crc32(kCheck, 9, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0xCBF43926u);
    const uint8_t cmd0[5] = {0x40, 0, 0, 0, 0};
    EXPECT_EQ(MTH_crc7(cmd0, 5, 0), 0x4A);
    EXPECT_EQ(UTL_assert_stats.asserts, 0u);
}

TEST_F(Crc, EmptyBufferReturnsTheStartValue) {
    EXPECT_EQ(MTH_crc7(kCheck, 0, 0x55), 0x55);
    EXPECT_EQ(MTH_crc16(kCheck, 0, 0x1234, MTH_CRC16_NORMAL), 0x1234);
    EXPECT_EQ(MTH_crc16(kCheck, 0, 0x1234, MTH_CRC16_REFLECTED), 0x1234);
    EXPECT_EQ(MTH_crc32(kCheck, 0, 0xDEADBEEFu), 0xDEADBEEFu);
}

TEST_F(Crc, TablesAgreeWithBitwiseComputationOnEveryByteAndRandomBuffers) {
    // With a start of 0 the byte alone selects the table entry, so these 256 one-byte buffers
    // reach each entry.
    for (uint32_t b = 0; b < 256; b++) {
        const std::vector<uint8_t> one{static_cast<uint8_t>(b)};
        EXPECT_EQ(MTH_crc7(one.data(), 1, 0), BitCrc7(one, 0)) << b;
        EXPECT_EQ(MTH_crc16(one.data(), 1, 0, MTH_CRC16_NORMAL), BitCrc16Msb(one, 0)) << b;
        EXPECT_EQ(MTH_crc16(one.data(), 1, 0, MTH_CRC16_REFLECTED), BitCrc16Lsb(one, 0)) << b;
        EXPECT_EQ(MTH_crc32(one.data(), 1, 0), BitCrc32(one, 0)) << b;
    }
    // The fixed seed repeats the same buffers on each run, with lengths from 0 to 299.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        std::vector<uint8_t> data(rng() % 300);
        for (uint8_t& byte : data)
            byte = static_cast<uint8_t>(rng());
        const uint32_t start = rng();
        const auto n = static_cast<uint32_t>(data.size());
        // The start is cut to 7 bits because a set bit 7 raises an assertion.
        EXPECT_EQ(MTH_crc7(data.data(), n, start & 0x7F), BitCrc7(data, start & 0x7F));
        EXPECT_EQ(MTH_crc16(data.data(), n, start & 0xFFFF, MTH_CRC16_NORMAL),
                  BitCrc16Msb(data, start & 0xFFFF));
        EXPECT_EQ(MTH_crc16(data.data(), n, start & 0xFFFF, MTH_CRC16_REFLECTED),
                  BitCrc16Lsb(data, start & 0xFFFF));
        EXPECT_EQ(MTH_crc32(data.data(), n, start), BitCrc32(data, start));
    }
}

TEST_F(Crc, SingleStepsChainToTheWholeAndTheNormalStepIsUnmasked) {
    uint32_t normal = 0xFFFF;
    uint32_t reflected = 0xFFFF;
    uint32_t crc32 = 0xFFFFFFFFu;
    for (int i = 0; i < 9; i++) {
        const auto b = static_cast<uint8_t>(kCheck[i]);
        // The normal step shifts left and leaves bits above 15, so the caller must mask between
        // bytes. The reflected step needs no mask here.
        normal = MTH_crc16_step(b, normal, MTH_CRC16_NORMAL) & 0xFFFF;
        reflected = MTH_crc16_step(b, reflected, MTH_CRC16_REFLECTED);
        crc32 = MTH_crc32_step(b, crc32);
    }
    EXPECT_EQ(normal, 0x29B1u);
    EXPECT_EQ(reflected, 0x6F91u);
    EXPECT_EQ(crc32 ^ 0xFFFFFFFFu, 0xCBF43926u);
    // ((0x1234 << 8) XOR table[0x12 XOR 0x00]) keeps the bits above 16.
    EXPECT_EQ(MTH_crc16_step(0x00, 0x1234, MTH_CRC16_NORMAL) >> 16, 0x12u);
}

TEST_F(Crc, Crc7StartWithItsTopBitSetFailsTheCheck) {
    const uint8_t cmd0[5] = {0x40, 0, 0, 0, 0};
    EXPECT_EQ(MTH_crc7(cmd0, 5, 0x80), 0x4A) << "the top bit falls out of the register";
    EXPECT_STREQ(UTL_assert_stats.assert_file, "MTH_crc.c");
    ExpectAsserts(1);
}

}  // namespace
