// Coordinate streams: a width byte, then longitude and latitude deltas as a
// little-endian bit stream straight from the file's read windows, with a few
// extra bits per point; decoded into a point list, or added to the points of
// one as a refinement.

#include "MDB_ObjectReads.h"

#include <algorithm>

using namespace mdb::detail;

namespace {

// Field widths by the nibbles of the width byte.
constexpr std::uint8_t kWidths[16] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 21, 23};

// The stream's bits, least significant first, never beyond its bytes.
class Bits_t {
public:
    // The bit count is kept in 64 bits, since a length of 512 MB or more times 8 does not fit in
    // 32.
    Bits_t(const MDB_coord_stream_type& state, std::uint32_t bytes) : m_left(std::uint64_t(bytes) * 8) {
        m_open = bytes > 0 && state.work_area != nullptr &&
                 MDB_bitbuf_open(state.work_area->rgn.file, state.position, 0, &m_buffer) == MDB_OK;
    }
    Bits_t(const Bits_t&) = delete;
    Bits_t& operator=(const Bits_t&) = delete;

    bool Open() const { return m_open; }

    // n bits (1 to 32): false at the stream's end.
    bool Take(std::uint32_t n, std::uint32_t* value) {
        *value = 0;
        // Asking for more than is left ends the stream for good. With 3 bits left, a failed
        // Take(5) sets the count to 0, so a later Take(1) fails as well instead of reading
        // padding.
        if (!m_open || m_left < n) {
            m_left = 0;
            return false;
        }
        if (MDB_bitbuf_read_bits(&m_buffer, value, n) != MDB_OK) {
            m_left = 0;
            return false;
        }
        m_left -= n;
        return true;
    }

    // A bit at the stream's end reads 1, as the readers of the sign and
    // descriptor bits expect.
    std::uint32_t Bit() {
        std::uint32_t bit = 0;
        return Take(1, &bit) ? bit : 1;
    }

private:
    MDB_bit_buffer_type m_buffer;
    std::uint64_t m_left;
    bool m_open = false;
};

// How one axis codes its deltas. When fixed, they share one sign and take width bits each;
// otherwise each field has a sign bit of its own and takes width + 1.
struct Axis_t {
    std::uint32_t width = 0;
    bool fixed = false;
    bool negative = false;
};

// Flips the sign bit and subtracts its weight. For 4 bits, 13 becomes 13 ^ 8 = 5, then 5 - 8 = -3.
// bits must be at least 1.
std::int64_t SignExtend(std::uint32_t value, std::uint32_t bits) {
    const std::uint64_t sign = std::uint64_t(1) << (bits - 1);
    return static_cast<std::int64_t>((std::uint64_t(value) ^ sign)) - static_cast<std::int64_t>(sign);
}

// One delta, shifted into place: false at the stream's end.
bool ReadDelta(Bits_t& bits, const Axis_t& axis, std::uint32_t shift, std::uint32_t* delta) {
    std::int64_t value = 0;
    std::uint32_t raw = 0;
    if (axis.fixed) {
        if (!bits.Take(axis.width, &raw)) {
            return false;
        }
        value = axis.negative ? -std::int64_t(raw) : std::int64_t(raw);
    } else {
        // The escape value adds 2^n - 1 to the magnitude of what follows.
        const std::int64_t escape = -(std::int64_t(1) << axis.width);
        std::int64_t total = 0;
        // With width 2 the fields have 3 bits and the escape is -4, each one adding 3. An escape
        // followed by 2 gives 5, followed by -1 gives -4. The loop ends at the latest when the
        // stream runs out.
        for (;;) {
            if (!bits.Take(axis.width + 1, &raw)) {
                return false;
            }
            const std::int64_t v = SignExtend(raw, axis.width + 1);
            if (v != escape) {
                value = v >= 0 ? v + total : v - total;
                break;
            }
            total += (std::int64_t(1) << axis.width) - 1;
        }
    }
    *delta = ShiftLeft(static_cast<std::uint32_t>(value), shift);
    return true;
}

// A 0 bit means mixed signs. A 1 bit is followed by the common sign, 1 for negative, so an axis
// uses one or two bits here and the order of the calls matters.
Axis_t ReadSign(Bits_t& bits, std::uint32_t width) {
    Axis_t axis;
    axis.width = width;
    if (bits.Bit() != 0) {
        axis.fixed = true;
        axis.negative = bits.Bit() != 0;
    }
    return axis;
}

// The box of refined points: the first sets it; after it a longitude of
// exactly 180 degrees is the east edge and stays it.
void RefineBox(MDB_coord_stream_type* state, const MDB_point_type& p, bool first) {
    // 180 degrees is the smallest signed value. Without its own case it would become the west
    // edge, and any later longitude would replace it as the east edge.
    constexpr std::int32_t kDateLine = static_cast<std::int32_t>(0x80000000u);
    if (first) {
        state->north = state->south = p.latitude;
        state->east = state->west = p.longitude;
        return;
    }
    state->north = std::max(state->north, p.latitude);
    state->south = std::min(state->south, p.latitude);
    if (p.longitude == kDateLine) {
        state->east = kDateLine;
        return;
    }
    if (state->east != kDateLine && p.longitude > state->east) {
        state->east = p.longitude;
    }
    if (p.longitude < state->west) {
        state->west = p.longitude;
    }
}

}  // namespace

// Walks the stream once in one of two ways. With refine set, deltas move the points already in the
// list and the result is how many were moved; otherwise points are built up from the start
// position and the result is how many were appended, which is 0 when collect is 0 and just the box
// is wanted.
std::uint32_t MDB_coord_stream_decode(MDB_coord_stream_type* state, MDB_point_list_type* points, int collect,
                                      int refine) {
    state->has_extra_bits = 0;
    state->out_of_memory = 0;
    std::int32_t latitude = state->start_latitude;
    std::int32_t longitude = state->start_longitude;
    // A refinement gets its box from the first refined point, so the old box stays if none is
    // refined.
    if (refine == 0) {
        state->north = state->south = latitude;
        state->east = state->west = 0;
    }
    if (state->remaining == 0) {
        return 0;
    }
    Bits_t bits(*state, state->remaining);
    std::uint32_t widthByte = 0;
    if (!bits.Take(8, &widthByte)) {
        return 0;
    }
    // The low nibble gives the longitude width and the high one the latitude width: 0x3A gives 13
    // and 5 bits. The longitude sign comes first in the stream.
    const Axis_t lon = ReadSign(bits, kWidths[widthByte & 15]);
    const Axis_t lat = ReadSign(bits, kWidths[widthByte >> 4]);
    // Moves deltas to the top of a 32-bit coordinate: 24 shift bits mean a shift by 8. A count
    // over 32 gives a shift of 32, for which ShiftLeft returns 0.
    const std::uint32_t shift = state->shift_bits > 32 ? 32 : 32 - state->shift_bits;

    std::uint32_t extraBits = 0;
    bool presence = false;
    if ((state->flags & MDB_coord_stream_type::EXTRA_DESCRIPTOR) != 0) {
        if (bits.Bit() != 0) {
            std::uint32_t descriptor = 0;
            // Bit 0 says that each point has a presence bit; the other three hold the number of
            // extra bits less 1. A descriptor of 5 means presence bits and 3 extra bits.
            bits.Take(4, &descriptor);
            presence = (descriptor & 1) != 0;
            extraBits = ((descriptor >> 1) & 7) + 1;
            state->has_extra_bits = 1;
        }
    } else if ((state->flags & MDB_coord_stream_type::EXTRA_BIT) != 0) {
        extraBits = 1;
        state->has_extra_bits = 1;
    }
    const bool keep = (state->flags & MDB_coord_stream_type::KEEP_EXTRA) != 0;
    // A point's extra bits: false at the stream's end.
    const auto readExtra = [&bits, extraBits, presence](std::uint32_t* value) {
        *value = 0;
        if (presence) {
            std::uint32_t present = 0;
            if (!bits.Take(1, &present)) return false;
            if (present == 0) return true;
        }
        return bits.Take(extraBits, value);
    };
    // The start point's extra bits precede the first delta and have to be read even when they are
    // not kept, or the deltas would be read out of step.
    if (extraBits != 0) {
        std::uint32_t value = 0;
        readExtra(&value);
        if (keep) {
            latitude = Add(latitude, value);
        }
    }

    if (refine != 0) {
        std::uint32_t handled = 0;
        for (; handled < points->count; ++handled) {
            std::uint32_t dlon = 0;
            std::uint32_t dlat = 0;
            // Both deltas are read before the point is touched, so a stream that ends between them
            // leaves the point unchanged. The list's count is not cut here; the caller has the
            // returned number.
            if (!ReadDelta(bits, lon, shift, &dlon) || !ReadDelta(bits, lat, shift, &dlat)) {
                break;
            }
            MDB_point_type& p = points->points[handled];
            p.longitude = Add(p.longitude, dlon);
            p.latitude = Add(p.latitude, dlat);
            RefineBox(state, p, handled == 0);
        }
        return handled;
    }

    std::uint32_t appended = 0;
    std::int32_t east = 0;
    std::int32_t west = 0;
    // The current point is appended before the next delta is read, so the start point comes first
    // and the last complete point is in the list when the stream ends.
    for (;;) {
        if (collect != 0) {
            if (MDB_points_append(points, latitude, longitude) != MDB_OK) {
                state->out_of_memory = 1;
                break;
            }
            ++appended;
        }
        std::uint32_t dlon = 0;
        std::uint32_t dlat = 0;
        if (!ReadDelta(bits, lon, shift, &dlon)) {
            break;
        }
        longitude = Add(longitude, dlon);
        if (!ReadDelta(bits, lat, shift, &dlat)) {
            break;
        }
        std::int32_t next = Add(latitude, dlat);
        if (extraBits != 0) {
            std::uint32_t value = 0;
            if (!readExtra(&value)) {
                break;
            }
            // The extra bits replace the low byte: 0x1234567F with the value 3 becomes 0x12345603,
            // or 0x12345600 when they are not kept.
            next = static_cast<std::int32_t>(static_cast<std::uint32_t>(next) & ~0xFFu);
            if (keep) {
                next = static_cast<std::int32_t>(static_cast<std::uint32_t>(next) | (value & 0xFFu));
            }
        }
        latitude = next;
        state->north = std::max(state->north, latitude);
        state->south = std::min(state->south, latitude);
        // East and west relative to the first point, so that an object
        // across the date line keeps a box that spans it.
        const auto relative = Add(longitude, 0u - static_cast<std::uint32_t>(state->start_longitude));
        east = std::max(east, relative);
        west = std::min(west, relative);
    }
    // The box was gathered as offsets from the start longitude, beginning at 0, so the start point
    // is inside it; here it becomes absolute again.
    state->east = Add(east, static_cast<std::uint32_t>(state->start_longitude));
    state->west = Add(west, static_cast<std::uint32_t>(state->start_longitude));
    return appended;
}

std::uint32_t MDB_precision_fixed_refine(MDB_coord_stream_type* state, MDB_point_list_type* points) {
    const std::uint32_t k = state->shift_bits;
    // Outside 1 to 8 the shift by 8 - k below has no meaning, so the list is emptied.
    if (k == 0 || k > 8) {
        points->count = 0;
        return 0;
    }
    Bits_t bits(*state, state->remaining);
    // Fields have k + 1 bits, and their most negative value ends the list. With k = 3 that is -8,
    // while a raw 15 is -1 and moves the coordinate by -32.
    const std::int64_t end = -(std::int64_t(1) << k);
    std::uint32_t handled = 0;
    for (; handled < points->count; ++handled) {
        std::uint32_t raw[2] = {};
        if (!bits.Take(k + 1, &raw[0]) || SignExtend(raw[0], k + 1) == end || !bits.Take(k + 1, &raw[1]) ||
            SignExtend(raw[1], k + 1) == end) {
            break;
        }
        MDB_point_type& p = points->points[handled];
        p.longitude = Add(p.longitude, static_cast<std::uint32_t>(SignExtend(raw[0], k + 1)) << (8 - k));
        p.latitude = Add(p.latitude, static_cast<std::uint32_t>(SignExtend(raw[1], k + 1)) << (8 - k));
        RefineBox(state, p, handled == 0);
    }
    // Points without a refinement are dropped from the list, unlike in MDB_coord_stream_decode.
    points->count = handled;
    return handled;
}
