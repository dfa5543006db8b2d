#include "GEO_RecordStream.h"

#include <algorithm>
#include <cstdint>

namespace geo {

namespace {

// The first version whose positions leave out the altitude bytes when there
// is no altitude.
constexpr std::int32_t kCompactAltitudeVersion = 102;
// The least a position takes on the wire.
constexpr std::int64_t kSmallestPosition = 9;

}  // namespace

// "Good" below means not failed: eof alone is not a failure, and a position
// that ends exactly with its record is whole.
wdb::RecordStream_t& operator>>(wdb::RecordStream_t& in, Position_t& position) {
    bin::istream& stream = in.GetStream();
    if (stream.fail()) {
        return in;
    }
    std::int32_t latitude = 0;
    std::int32_t longitude = 0;
    stream >> latitude >> longitude;
    Altitude_t altitude;
    if (!stream.fail()) {
        std::uint8_t flag = 0;
        stream >> flag;
        if (!stream.fail()) {
            if (flag != 0) {
                double value = 0.0;
                stream >> value;
                if (!stream.fail()) {
                    altitude = value;
                }
            } else if (in.GetFileVersion() < kCompactAltitudeVersion) {
                std::uint64_t unused = 0;
                stream >> unused;
            }
        }
    }
    if (stream.fail()) {
        return in;
    }
    if (latitude < -MaxLatitude || latitude > MaxLatitude) {
        stream.setstate(bin::ios::badbit);
        return in;
    }
    position = Position_t(latitude, longitude, altitude);
    return in;
}

wdb::RecordStream_t& operator>>(wdb::RecordStream_t& in, Box_t& box) {
    bin::istream& stream = in.GetStream();
    std::uint8_t empty = 0;
    stream >> empty;
    if (stream.fail()) {
        return in;
    }
    if (empty != 0) {
        box = Box_t();
        return in;
    }
    Position_t northEast;
    Position_t southWest;
    in >> northEast >> southWest;
    box = Box_t(northEast, southWest);
    return in;
}

void ReadPositions(wdb::RecordStream_t& in, std::vector<Position_t>& positions) {
    bin::istream& stream = in.GetStream();
    std::uint32_t count = 0;
    stream >> count;
    if (stream.fail()) {
        return;
    }
    std::vector<Position_t> list;
    // The count comes from the file: reserve no more than the bytes left can hold.
    const std::int64_t left = stream.remaining();
    if (left >= 0) {
        list.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, left / kSmallestPosition)));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        Position_t position;
        in >> position;
        if (stream.fail()) {
            break;
        }
        list.push_back(position);
    }
    if (!stream.fail()) {
        positions.swap(list);
    }
}

}  // namespace geo
