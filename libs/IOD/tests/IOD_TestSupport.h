#pragma once
// Wire bytes written by hand in the tests (little-endian builders that know
// nothing of the data types), database records to start from, and the
// comparison of waypoint keys.

#include "IOA_Protocols.h"
#include "GLO_Optional.h"
#include "IOL_Frame.h"
#include "WDB_Key.h"
#include "WDB_Waypoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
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

// One record of a waypoint family taken from the database into a frame and
// back. Unless the case says otherwise, the way back gives the same record
// and the key without its name (the name comes back as the raw name).
struct WaypointCase_t {
    WaypointCase_t(std::string name_, std::uint16_t type_, const wdb::WaypointId_t& key_,
                   const wdb::Waypoint_t& record_, const Bytes_t& wire_)
        : name(std::move(name_)), type(type_), key(key_), record(record_), wire(wire_) {}
    WaypointCase_t& WithA904() {
        a904 = true;
        return *this;
    }
    WaypointCase_t& For(const ioa::ProtocolEntry_t& protocol) {
        application = protocol;
        return *this;
    }
    WaypointCase_t& BackAs(const wdb::Waypoint_t& expected) {
        backRecord = expected;
        return *this;
    }
    WaypointCase_t& BackAs(const wdb::WaypointId_t& expected) {
        backKey = expected;
        return *this;
    }

    std::string name;
    std::uint16_t type;
    wdb::WaypointId_t key;
    wdb::Waypoint_t record;
    Bytes_t wire;
    bool a904 = false;
    ioa::ProtocolEntry_t application = A100;
    glo::Optional_t<wdb::WaypointId_t> backKey;
    glo::Optional_t<wdb::Waypoint_t> backRecord;
};
void CheckWaypointRoundTrip(const WaypointCase_t& c);

// The database form of a received waypoint frame of the type.
struct Received_t {
    std::string rawName;
    wdb::WaypointId_t key;
    wdb::Waypoint_t record = Record();
};
Received_t ReceiveWaypoint(std::uint16_t type, const Bytes_t& wire, bool a904 = false);
// The frame bytes of the type for the database waypoint.
Bytes_t SendWaypoint(std::uint16_t type, const wdb::WaypointId_t& key, const wdb::Waypoint_t& record,
                     bool a904 = false);

// A copy with one byte replaced.
inline Bytes_t Patch(Bytes_t bytes, std::size_t offset, std::uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

// Bytes from, up to (not including) to; to beyond the end means the end.
inline Bytes_t Slice(const Bytes_t& bytes, std::size_t from, std::size_t to = SIZE_MAX) {
    to = std::min(to, bytes.size());
    return Bytes_t(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The program's output for the input (stdin), run through the shell with
// every argument quoted by the caller.
std::string RunFilter(const std::string& command, const std::string& input);

// The frame's bytes, as hex, for readable failures.
std::string Hex(const Bytes_t& bytes);

}  // namespace iodtest
