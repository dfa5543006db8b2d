#pragma once
// Wire bytes written by hand in the tests (little-endian builders that know
// nothing of the data types), database records to start from, and the
// comparison of waypoint keys.

#include "IOA_Protocols.h"
#include "IOL_Frame.h"
#include "WDB_Key.h"
#include "WDB_Waypoint.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace iodtest {

using Bytes_t = std::vector<std::uint8_t>;

inline Bytes_t U8(std::uint8_t value) { return {value}; }
inline Bytes_t U16(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}
inline Bytes_t U32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}
inline Bytes_t S32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
inline Bytes_t S16(std::int16_t value) { return U16(static_cast<std::uint16_t>(value)); }
inline Bytes_t F32(float value) { return U32(std::bit_cast<std::uint32_t>(value)); }
// 1.0e25: absent.
inline Bytes_t Absent() { return {0x51, 0x59, 0x04, 0x69}; }
// The bytes and a zero byte.
inline Bytes_t Z(const std::string& text) {
    Bytes_t bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}
// Exactly n bytes: the text, then blanks.
inline Bytes_t Padded(const std::string& text, std::size_t n) {
    Bytes_t bytes(text.begin(), text.end());
    bytes.resize(n, ' ');
    return bytes;
}
inline Bytes_t Repeat(std::uint8_t byte, std::size_t n) { return Bytes_t(n, byte); }

inline Bytes_t Join(std::initializer_list<Bytes_t> parts) {
    Bytes_t all;
    for (const Bytes_t& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline const ioa::ProtocolEntry_t A100{'A', 100};
inline const ioa::ProtocolEntry_t A200{'A', 200};
inline const ioa::ProtocolEntry_t A201{'A', 201};
inline const ioa::ProtocolEntry_t A400{'A', 400};

// A position well inside the valid range.
inline constexpr std::int32_t Latitude = 0x12345678;
inline constexpr std::int32_t Longitude = -0x01020304;

// The record a new database waypoint starts with, at the position.
wdb::Waypoint_t Record(std::int32_t latitude = Latitude, std::int32_t longitude = Longitude);
wdb::WaypointId_t Key(const std::wstring& name, wdb::WaypointType_t::Type_t type = wdb::WaypointType_t::User);

void ExpectSameKey(const wdb::WaypointId_t& expected, const wdb::WaypointId_t& actual);

// The program's output for the input (stdin), run through the shell with
// every argument quoted by the caller.
std::string RunFilter(const std::string& command, const std::string& input);

// The frame's bytes, as hex, for readable failures.
std::string Hex(const Bytes_t& bytes);

}  // namespace iodtest
