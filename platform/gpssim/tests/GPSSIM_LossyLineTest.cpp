// The noisy line between a port and the simulated unit: what it does to the
// frames that cross it, by its own reading of the framing.
#include "GPSSIM_LossyLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;
using Clock_t = gpssim::LossyLine_t::Clock_t;
using std::chrono::milliseconds;

// DLE 36 3 1 0x10 2 checksum DLE ETX: the DLE inside doubled.
const Bytes_t Frame{0x10, 36, 3, 1, 0x10, 0x10, 2, 0xC6, 0x10, 0x03};

bool ChecksOut(const Bytes_t& frame) {
    unsigned sum = 0;
    for (std::size_t i = 1; i + 2 < frame.size(); ++i) {
        sum += frame[i];
        if (frame[i] == 0x10) {
            ++i;  // its double
        }
    }
    return sum % 256 == 0;
}

Bytes_t TakeAll(gpssim::LossyLine_t& line, Clock_t::time_point at) {
    Bytes_t bytes;
    for (const gpssim::LossyLine_t::Chunk_t& chunk : line.Take(gpssim::LossyLine_t::ToUnit, at)) {
        EXPECT_EQ(chunk.rate, 9600u);
        bytes.insert(bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    return bytes;
}

TEST(GpssimLossyLine, EachFaultDoesWhatItSays) {
    ASSERT_TRUE(ChecksOut(Frame));
    const Clock_t::time_point now = Clock_t::now();
    gpssim::LineFaults_t lose;
    lose.drop = 1000;
    gpssim::LineFaults_t damage;
    damage.damage = 1000;
    gpssim::LineFaults_t twice;
    twice.repeat = 1000;
    gpssim::LineFaults_t late;
    late.delay = 1000;
    late.maxDelay = milliseconds(500);
    {
        gpssim::LossyLine_t line(1, gpssim::LineFaults_t());
        line.Put(gpssim::LossyLine_t::ToUnit, Frame.data(), Frame.size(), 9600, now);
        EXPECT_EQ(TakeAll(line, now), Frame) << "a clean line";
    }
    {
        // A run of losses is cut: the third frame comes through.
        gpssim::LossyLine_t line(1, lose);
        for (int i = 0; i < 3; ++i) {
            line.Put(gpssim::LossyLine_t::ToUnit, Frame.data(), Frame.size(), 9600, now + milliseconds(10 * i));
        }
        EXPECT_EQ(TakeAll(line, now + milliseconds(30)), Frame);
        EXPECT_EQ(line.GetCounts(gpssim::LossyLine_t::ToUnit).dropped, 2u);
    }
    {
        gpssim::LossyLine_t line(7, damage);
        line.Put(gpssim::LossyLine_t::ToUnit, Frame.data(), Frame.size(), 9600, now);
        const Bytes_t got = TakeAll(line, now);
        ASSERT_EQ(got.size(), Frame.size());
        EXPECT_NE(got, Frame);
        EXPECT_FALSE(ChecksOut(got)) << "a damaged frame fails its check";
    }
    {
        gpssim::LossyLine_t line(1, twice);
        line.Put(gpssim::LossyLine_t::ToUnit, Frame.data(), Frame.size(), 9600, now);
        Bytes_t both = Frame;
        both.insert(both.end(), Frame.begin(), Frame.end());
        EXPECT_EQ(TakeAll(line, now), both);
    }
    {
        // Held back, with what its sender sent right behind it; and nothing
        // overtakes them.
        gpssim::LossyLine_t line(1, late);
        Bytes_t two = Frame;
        two.insert(two.end(), Frame.begin(), Frame.end());
        line.Put(gpssim::LossyLine_t::ToUnit, two.data(), two.size(), 9600, now);
        EXPECT_TRUE(TakeAll(line, now).empty());
        ASSERT_TRUE(line.NextDue().has_value());
        EXPECT_EQ(TakeAll(line, *line.NextDue()), two);
        EXPECT_EQ(line.GetCounts(gpssim::LossyLine_t::ToUnit).delayed, 1u);
    }
    {
        // Bytes outside frames pass as they come.
        gpssim::LossyLine_t line(1, lose);
        const Bytes_t sentence{'$', 'P', '\r', '\n'};
        line.Put(gpssim::LossyLine_t::ToUnit, sentence.data(), sentence.size(), 9600, now);
        EXPECT_EQ(TakeAll(line, now), sentence);
    }
}

}  // namespace
