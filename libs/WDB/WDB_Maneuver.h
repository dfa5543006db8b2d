#pragma once
// The one-byte maneuver value a waypoint keeps for the maps library. Files of
// data versions before 110 do not store it.

#include "WDB_RecordStream.h"

#include <cstdint>

namespace mpl {

class Maneuver_t {
public:
    explicit Maneuver_t(std::uint8_t value = 0) : m_value(value) {}

    std::uint8_t GetValue() const { return m_value; }

    friend bool operator==(const Maneuver_t&, const Maneuver_t&) = default;

private:
    std::uint8_t m_value;
};

// From version 110 one byte (assigned only when it was read); before it the
// maneuver becomes 0 without reading.
wdb::RecordStream_t& operator>>(wdb::RecordStream_t& in, Maneuver_t& maneuver);

inline constexpr std::int32_t FirstManeuverVersion = 110;

}  // namespace mpl
