// unity: alone (file-local names that another source of its target defines too)
#include "MPL_ObjectFixture.h"

#include "GLO_String.h"

#include <algorithm>
#include <stdexcept>

namespace mpl::test {

namespace {

// Delta widths by their 4-bit index. They rise by one bit up to index 9 (11 bits) and by two after
// that, up to 23 bits at index 15.
constexpr unsigned kWidths[16] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 21, 23};
// Size of the region header without the precision fields. Build adds 14 bytes when there is
// precision and checks the sum against the header it really gets.
constexpr std::uint32_t kRgnHeaderSize = 125;

// Marked as not returning, so a function with a result may end in a call of it.
[[noreturn]] void Fail(const char* what) { throw std::invalid_argument(what); }

std::int64_t Magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// value / 2^shift, which must be exact.
std::int64_t Units(std::int64_t value, unsigned shift) {
    // The remainder test works for negative values too: with shift 8, -512 gives -2, while 700
    // fails instead of being rounded.
    const std::int64_t unit = std::int64_t(1) << shift;
    if (value % unit != 0) {
        Fail("a coordinate is not on the grid of its level");
    }
    return value / unit;
}

// Built-in division rounds toward zero, which would put points on either side of a centre in the
// same cell. Here -5 / 4 gives -2, so what is left over is 3 and not negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Writes the low n bytes, lowest first, and drops the rest without a word, so callers check or
// mask values that could be too large.
void PutLe(Bytes_t& out, std::uint64_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Append(Bytes_t& out, const Bytes_t& more) { out.insert(out.end(), more.begin(), more.end()); }

// First points are stored in 16 bits as offsets from the centre, so a far point has to fail here
// rather than wrap to another place.
std::int16_t Delta16(std::int64_t v) {
    if (v < -32768 || v > 32767) Fail("a first point lies too far from its subdivision's centre");
    return static_cast<std::int16_t>(v);
}

// ---------------------------------------------------------- plain streams

struct Axis_t {
    // Index into the width table, as it is stored in the stream's first byte.
    int index = 0;
    // Set when one sign holds for the whole axis. It is then written once in the stream's header
    // and the deltas are bare magnitudes.
    bool fixed = false;
    bool negative = false;
    unsigned n() const { return kWidths[index]; }
    // Room a delta takes without escapes; a signed axis needs one bit more than its table width.
    unsigned bits() const { return fixed ? n() : n() + 1; }
};

// Settles sign mode and width for one axis. An empty list or one of zeros counts as positive, and
// a width given by the caller is taken without looking at the deltas, so what does not fit shows
// up later in PutDelta.
Axis_t ChooseAxis(const std::vector<std::int64_t>& deltas, std::optional<int> width, bool forceSigned, int bump) {
    Axis_t axis;
    const bool allPositive = std::all_of(deltas.begin(), deltas.end(), [](std::int64_t v) { return v >= 0; });
    const bool allNegative = std::all_of(deltas.begin(), deltas.end(), [](std::int64_t v) { return v <= 0; });
    axis.fixed = !forceSigned && (allPositive || allNegative);
    axis.negative = axis.fixed && !allPositive;
    if (width) {
        axis.index = *width;
        return axis;
    }
    std::int64_t largest = 0;
    for (std::int64_t v : deltas) largest = std::max(largest, Magnitude(v));
    int index = 0;
    // Finds the narrowest field that holds the largest magnitude without escapes: 3 fits 2 bits, 4
    // needs 3 bits. At index 15 the search stops whatever the magnitude is.
    while (index < 15 && (axis.fixed ? largest >= (std::int64_t(1) << kWidths[index])
                                     : largest > (std::int64_t(1) << kWidths[index]) - 1)) {
        ++index;
    }
    // The bump widens the field beyond what is needed, so that EncodePlain can change the stream's
    // length.
    axis.index = std::min(15, index + bump);
    return axis;
}

void PutDelta(BitPacker_t& bits, const Axis_t& axis, std::int64_t v) {
    const unsigned n = axis.n();
    if (axis.fixed) {
        // A fixed-sign field has no escapes, so a magnitude that is too large cannot be written at
        // all.
        if (Magnitude(v) >= (std::int64_t(1) << n)) Fail("a delta does not fit its fixed-sign field");
        bits.Put(static_cast<std::uint32_t>(Magnitude(v)), n);
        return;
    }
    // Escapes of -2^n, each worth 2^n - 1 of magnitude.
    const std::int64_t limit = (std::int64_t(1) << n) - 1;
    // With n = 2 the limit is 3, so 8 is written as two escapes and then 2 (3 + 3 + 2). The
    // pattern -2^n is free for this, as plain values stay within plus or minus the limit.
    std::int64_t m = Magnitude(v);
    while (m > limit) {
        bits.Put(1u << n, n + 1);
        m -= limit;
    }
    // After an escape at least 1 is left, so this last field still carries the sign; -8 with n = 2
    // ends in -2.
    bits.Put(static_cast<std::uint32_t>(v < 0 ? -m : m), n + 1);
}

// A coordinate stream: deltas of the points after the first, extra values
// of every point (the first's included).
struct PlainStream_t {
    // Both axes hold the same number of deltas, since the encoder walks them with one index.
    std::vector<std::int64_t> lon;
    std::vector<std::int64_t> lat;
    std::vector<std::uint32_t> extras;
    unsigned extra_bits = 0;
    // With presence, an extra value is led by one bit that tells whether it is not zero, and a
    // zero takes no further bits.
    bool presence = false;
    // Adds the field that describes the extra bits to the header. Extended objects set it;
    // standard lines leave it out, as their label bits tell of the extra bit.
    bool descriptor = false;
    StreamLayout_t layout;
};

Bytes_t EncodePlain(const PlainStream_t& s) {
    // Encodes the whole stream anew with a wider latitude field until the padding at the end is
    // shorter than a point.
    for (int bump = 0; bump < 16; ++bump) {
        const Axis_t lon = ChooseAxis(s.lon, s.layout.lon_width, s.layout.force_signed, 0);
        const Axis_t lat = ChooseAxis(s.lat, s.layout.lat_width, s.layout.force_signed, bump);
        BitPacker_t bits(BitOrder_t::LsbFirst);
        // The first byte holds both width indexes, longitude in the low four bits and latitude in
        // the high four.
        bits.Put(std::uint32_t(lon.index | (lat.index << 4)), 8);
        for (const Axis_t* a : {&lon, &lat}) {
            bits.Put(a->fixed ? 1 : 0, 1);
            // The sign bit is there only for a fixed axis, so the header's length depends on the
            // choices made above.
            if (a->fixed) bits.Put(a->negative ? 1 : 0, 1);
        }
        if (s.descriptor) {
            bits.Put(s.extra_bits != 0 ? 1 : 0, 1);
            // The presence bit is lowest, with the width less one in the three bits above it, so 1
            // to 8 extra bits can be described.
            if (s.extra_bits != 0) bits.Put((s.presence ? 1 : 0) | ((s.extra_bits - 1) << 1), 4);
        }
        const auto extra = [&bits, &s](std::size_t i) {
            if (s.extra_bits == 0) return;
            // Points beyond the end of the list get the value 0, so a test may give fewer values
            // than points.
            const std::uint32_t v = i < s.extras.size() ? s.extras[i] : 0;
            if (s.presence) {
                bits.Put(v != 0 ? 1 : 0, 1);
                if (v == 0) return;
            }
            bits.Put(v, s.extra_bits);
        };
        // The first point's extra value comes before the first delta; the later ones follow the
        // deltas of their own point.
        extra(0);
        for (std::size_t i = 0; i < s.lon.size(); ++i) {
            PutDelta(bits, lon, s.lon[i]);
            PutDelta(bits, lat, s.lat[i]);
            extra(i + 1);
        }
        // Padding that could hold a whole point would read as one more.
        const unsigned padding = (8 - bits.BitCount() % 8) % 8;
        // Length of the shortest point a reader could take from the padding; with presence that is
        // one with a single 0 bit. Two fixed 2-bit axes make a point of 4 bits, so a stream that
        // leaves 7 bits of padding has to be encoded again.
        const unsigned point = lon.bits() + lat.bits() + (s.extra_bits == 0 ? 0 : s.presence ? 1 : s.extra_bits);
        if (padding < point) {
            return bits.Bytes();
        }
        // With the latitude width given, a bump changes nothing, so further rounds would fail in
        // the same way.
        if (s.layout.lat_width) Fail("the stream's padding would read as one more point");
    }
    Fail("no width keeps the stream's padding short of a point");
}

// ---------------------------------------------------------- coded streams

// Writes Huffman-coded symbols, or only counts them (code null).
class Coder_t {
public:
    // Either pointer may be null. In the counting pass there is no code and symbols add nothing to
    // the bits, so lengths from that pass are too short to be used.
    Coder_t(BitPacker_t& bits, const BuiltCode_t* code, std::map<std::uint32_t, std::uint64_t>* counts)
        : m_bits(bits), m_code(code), m_counts(counts) {}
    void Symbol(std::uint32_t s) {
        if (m_counts != nullptr) ++(*m_counts)[s];
        if (m_code != nullptr) {
            // A symbol that was not counted when the table was built has no code, and at() throws.
            const Code_t c = m_code->codes.at(s);
            m_bits.Put(c.code, c.length);
        }
    }
    // Plain bits are written in both passes, as they do not depend on the code table.
    void Bits(std::uint32_t v, unsigned n) { m_bits.Put(v, n); }

private:
    BitPacker_t& m_bits;
    const BuiltCode_t* m_code;
    std::map<std::uint32_t, std::uint64_t>* m_counts;
};

// The axis' sign: 0 for a sign bit per delta, else +1 or -1.
int CodedSign(const std::vector<std::int64_t>& deltas, bool force) {
    // Forcing gives a sign bit per delta even where one sign would do for the axis.
    if (force) return 0;
    const bool positive = std::all_of(deltas.begin(), deltas.end(), [](std::int64_t v) { return v >= 0; });
    const bool negative = std::all_of(deltas.begin(), deltas.end(), [](std::int64_t v) { return v <= 0; });
    // Positive is asked first, so an axis without deltas or with zeros alone counts as positive.
    return positive ? 1 : negative ? -1 : 0;
}

void PutCodedSign(Coder_t& coder, int sign) {
    // Writes 0 for mixed signs, 1 then 0 for positive, and 1 then 1 for negative.
    coder.Bits(sign != 0 ? 1 : 0, 1);
    if (sign != 0) coder.Bits(sign < 0 ? 1 : 0, 1);
}

void PutCodedDelta(Coder_t& coder, int sign, std::int64_t v) {
    coder.Symbol(static_cast<std::uint32_t>(Magnitude(v)));
    // A zero has no sign bit, and neither has a delta whose axis sign is already in the header.
    if (v != 0 && sign == 0) coder.Bits(v < 0 ? 1 : 0, 1);
}

struct CodedStream_t {
    bool polygon = false;
    std::vector<std::int64_t> lon;
    std::vector<std::int64_t> lat;
    // Number of refinement bits. At 0 the two refinement symbols are left out of the stream.
    std::uint32_t k = 0;
    std::uint32_t refine_lon = 0;
    std::uint32_t refine_lat = 0;
    std::vector<std::uint32_t> extras;
    bool presence = false;
    bool force_sign_bits = false;
};

void EncodeCoded(const CodedStream_t& s, const ObjectMap_t& map, Coder_t& coder) {
    // Polygons have no sign header, so their deltas must carry sign bits of their own; hence the 0
    // here.
    const int lonSign = s.polygon ? 0 : CodedSign(s.lon, s.force_sign_bits);
    const int latSign = s.polygon ? 0 : CodedSign(s.lat, s.force_sign_bits);
    if (!s.polygon) {
        PutCodedSign(coder, lonSign);
        PutCodedSign(coder, latSign);
    }
    const bool extra = !s.extras.empty();
    coder.Bits(extra ? 1 : 0, 1);
    bool symbols = false;
    unsigned width = 0;
    if (extra) {
        coder.Bits(s.presence ? 1 : 0, 1);
        switch (map.extra_form) {
        case ExtraForm_t::FromFlags:
            coder.Bits(0, 1);
            // A width of 8 taken from the flags means coded symbols; narrower ones are plain bit
            // fields.
            symbols = map.flags_extra_width == 8;
            width = map.flags_extra_width;
            break;
        case ExtraForm_t::Symbols:
            coder.Bits(1, 1);
            // After the 1 that sets aside the width from the flags, a second 1 chooses coded
            // symbols, and a 0 chooses a plain width that follows in three bits, stored less one.
            coder.Bits(1, 1);
            symbols = true;
            break;
        case ExtraForm_t::Width:
            coder.Bits(1, 1);
            coder.Bits(0, 1);
            coder.Bits(map.extra_width - 1, 3);
            width = map.extra_width;
            break;
        }
    }
    // Extra values are written for the first point and after each delta pair, but not for the
    // closing pair of zeros.
    const auto putExtra = [&](std::size_t i) {
        if (!extra) return;
        const std::uint32_t v = i < s.extras.size() ? s.extras[i] : 0;
        if (s.presence) {
            coder.Bits(v != 0 ? 1 : 0, 1);
            if (v == 0) return;
        }
        if (symbols) {
            coder.Symbol(v);
        } else {
            coder.Bits(v, width);
        }
    };
    if (s.k > 0) {
        // The refinement completes the first point, whose 16-bit offsets in the record reach only
        // the coarse grid. Later points need none, as their deltas are already in fine units.
        coder.Symbol(s.refine_lon);
        coder.Symbol(s.refine_lat);
    }
    putExtra(0);
    for (std::size_t i = 0; i < s.lon.size(); ++i) {
        // Two zero deltas are the end mark. They are let through where a reader cannot end yet: at
        // the second point of a polyline, and at the second and third of a polygon.
        if (s.lon[i] == 0 && s.lat[i] == 0 && (i + 1 > 2 || (!s.polygon && i + 1 > 1))) {
            Fail("a repeated point would end the coded stream");
        }
        PutCodedDelta(coder, lonSign, s.lon[i]);
        PutCodedDelta(coder, latSign, s.lat[i]);
        putExtra(i + 1);
    }
    if (s.lon.size() + 1 < (s.polygon ? 3u : 2u)) {
        Fail("coded geometry needs three points for a polygon, two for a polyline");
    }
    // The end mark makes the symbol 0 necessary in the code table even if no delta is 0.
    coder.Symbol(0);
    coder.Symbol(0);
}

// ------------------------------------------------------------ the builder

struct Level_t {
    std::uint32_t bits = 24;
    // Set for the level with the smallest number, the one that carries precision data.
    bool lowest = false;
};

// Builds a whole map in two passes over the same encoders. The passes share the symbol counts, the
// two code tables and the switch between counting and writing. The map is held by reference, so it
// must outlive the builder.
class Builder_t {
public:
    explicit Builder_t(const ObjectMap_t& map) : m_map(map) {}

    BuiltObjectMap_t Build();

private:
    // Coordinates of a point relative to a subdivision.
    struct Split_t {
        // Steps of the level's own grid from the centre, longitude and latitude apart; these go
        // into the records as 16-bit offsets or as deltas.
        std::int64_t coarse_lat = 0;
        std::int64_t coarse_lon = 0;
        std::int64_t fine_lat = 0;  // k > 0: in units of 2^(8 - k)
        std::int64_t fine_lon = 0;
    };

    Split_t SplitPlain(const Subdivision_t& sub, const Level_t& level, const Coord_t& at) const;
    // Above the lowest level the answer is 0, which turns the precision work off for the callers.
    std::uint32_t K(const Level_t& level) const { return level.lowest ? m_map.precision_bits : 0; }

    Bytes_t StdPoint(const Subdivision_t& sub, const Level_t& level, const StdPoint_t& p, bool indexed);
    Bytes_t StdLine(const Subdivision_t& sub, const Level_t& level, const StdLine_t& line, bool polygon,
                    Bytes_t* precision);
    Bytes_t ExtRecord(const Subdivision_t& sub, const Level_t& level, const ExtObject_t& object, int kind,
                      std::uint32_t position, Bytes_t* precision, std::uint32_t* pointCounter,
                      ExtRecordLayout_t* layout);
    Bytes_t Group(const Level_t& level, const PointGroup_t& group, std::uint32_t position,
                  ExtRecordLayout_t* layout);
    Bytes_t Refinement(const std::vector<Split_t>& points, std::uint32_t k) const;
    void PackPoint(Bytes_t& packed, std::uint32_t n, const Split_t& split, std::uint32_t k) const;
    Bytes_t Blobs();

    // Counting or writing the coded geometry.
    Coder_t RegionCoder(BitPacker_t& bits) { return Coder_t(bits, m_counting ? nullptr : &m_region, &m_regionCounts); }
    // The road table codes the member positions of point groups, while extended polygons and lines
    // use the region table. While counting, no code is handed over.
    Coder_t RoadCoder(BitPacker_t& bits) { return Coder_t(bits, m_counting ? nullptr : &m_road, &m_roadCounts); }

    const ObjectMap_t& m_map;
    bool m_counting = true;
    // Filled in the first pass and turned into tables before the second. What the second pass adds
    // changes nothing, as the tables are built by then.
    std::map<std::uint32_t, std::uint64_t> m_regionCounts;
    std::map<std::uint32_t, std::uint64_t> m_roadCounts;
    BuiltCode_t m_region;
    BuiltCode_t m_road;
};

// Splits a point into a step on the level's grid and a signed correction below it. Points that are
// not on the finest grid the level can hold fail in Units.
Builder_t::Split_t Builder_t::SplitPlain(const Subdivision_t& sub, const Level_t& level, const Coord_t& at) const {
    Split_t s;
    const std::uint32_t k = K(level);
    const std::int64_t dlat = std::int64_t(at.lat) - sub.centre.lat;
    const std::int64_t dlon = std::int64_t(at.lon) - sub.centre.lon;
    // Without precision the whole offset must fall on the level's grid, so there is nothing to
    // correct.
    if (k == 0) {
        s.coarse_lat = Units(dlat, 32 - level.bits);
        s.coarse_lon = Units(dlon, 32 - level.bits);
        return s;
    }
    // The correction is made of bits below the 24th, so the coarse unit has to be 2^8 for the
    // shifts below to hold.
    if (level.bits != 24) Fail("precision needs 24 coordinate bits at the lowest level");
    const std::int64_t qlat = Units(dlat, 8 - k);
    const std::int64_t qlon = Units(dlon, 8 - k);
    // Adding half a unit rounds to the nearest coarse step, so the correction runs from -2^(k-1)
    // to 2^(k-1) - 1. With k = 3, an offset of 13 becomes step 2 and correction -3, and 11 becomes
    // step 1 and correction 3.
    const std::int64_t half = std::int64_t(1) << (k - 1);
    s.coarse_lat = FloorDiv(qlat + half, std::int64_t(1) << k);
    s.coarse_lon = FloorDiv(qlon + half, std::int64_t(1) << k);
    s.fine_lat = qlat - (s.coarse_lat << k);
    s.fine_lon = qlon - (s.coarse_lon << k);
    return s;
}

// Writes the correction of point n, counted from 1, straight to its bit position. Points have a
// fixed size, so a reader can find one by its number.
void Builder_t::PackPoint(Bytes_t& packed, std::uint32_t n, const Split_t& split, std::uint32_t k) const {
    const std::uint32_t each = 2 * k + 2;
    // With k = 2 a point takes 6 bits, so the third starts at bit 12, which is bit 4 of byte 1.
    const std::uint64_t first = std::uint64_t(each) * (n - 1);
    // The mask cuts a negative correction to its k + 1 low bits, so its sign bits do not run into
    // the latitude beside it.
    const std::uint32_t value = (static_cast<std::uint32_t>(split.fine_lon) & ((1u << (k + 1)) - 1)) |
                                ((static_cast<std::uint32_t>(split.fine_lat) & ((1u << (k + 1)) - 1)) << (k + 1));
    for (std::uint32_t i = 0; i < each; ++i) {
        const std::uint64_t bit = first + i;
        // Grown on demand. Fresh bytes are zero, so only the 1 bits need to be set.
        if (packed.size() <= bit / 8) packed.resize(bit / 8 + 1, 0);
        if ((value >> i) & 1u) packed[bit / 8] = static_cast<std::uint8_t>(packed[bit / 8] | (1u << (bit % 8)));
    }
}

// A record takes 8 bytes, and one more if a subtype follows.
Bytes_t Builder_t::StdPoint(const Subdivision_t& sub, const Level_t& level, const StdPoint_t& p, bool indexed) {
    const Split_t s = SplitPlain(sub, level, p.at);
    Bytes_t out;
    out.push_back(p.type);
    // The label offset has 22 bits. Bit 22 tells of a properties reference and bit 23 of a subtype
    // byte at the end.
    std::uint32_t field = p.label & 0x3FFFFF;
    if (p.properties_ref) field |= 0x400000;
    // An indexed point drops its subtype, both the flag and the byte, so the two tests of it must
    // stay alike.
    if (!indexed && p.subtype) field |= 0x800000;
    PutLe(out, field, 3);
    PutLe(out, static_cast<std::uint16_t>(Delta16(s.coarse_lon)), 2);
    PutLe(out, static_cast<std::uint16_t>(Delta16(s.coarse_lat)), 2);
    if (!indexed && p.subtype) out.push_back(*p.subtype);
    return out;
}

// Holds the corrections of a line's points in one of two forms, chosen for the map as a whole:
// fixed fields of k + 1 bits, or a coordinate stream with widths of its own.
Bytes_t Builder_t::Refinement(const std::vector<Split_t>& points, std::uint32_t k) const {
    if (m_map.precision_encoding == 1) {
        BitPacker_t bits(BitOrder_t::LsbFirst);
        for (const Split_t& s : points) {
            bits.Put(static_cast<std::uint32_t>(s.fine_lon), k + 1);
            bits.Put(static_cast<std::uint32_t>(s.fine_lat), k + 1);
        }
        return bits.Bytes();
    }
    // A coordinate stream of each point's own correction, read until the
    // list ends (padding never becomes a point).
    PlainStream_t stream;
    for (const Split_t& s : points) {
        stream.lon.push_back(s.fine_lon);
        stream.lat.push_back(s.fine_lat);
    }
    stream.layout.force_signed = true;
    // Signed fields are forced, which is why the header below writes two 0 bits and no sign bits.
    const Axis_t lon = ChooseAxis(stream.lon, std::nullopt, true, 0);
    const Axis_t lat = ChooseAxis(stream.lat, std::nullopt, true, 0);
    BitPacker_t bits(BitOrder_t::LsbFirst);
    bits.Put(std::uint32_t(lon.index | (lat.index << 4)), 8);
    bits.Put(0, 1);
    bits.Put(0, 1);
    // Starts at point 0 and does not take differences, unlike the streams of EncodePlain, where
    // the first point lies outside.
    for (std::size_t i = 0; i < points.size(); ++i) {
        PutDelta(bits, lon, stream.lon[i]);
        PutDelta(bits, lat, stream.lat[i]);
    }
    return bits.Bytes();
}

// Returns the record and, at the level with precision, adds the line's corrections to the given
// precision data. There the pointer must not be null.
Bytes_t Builder_t::StdLine(const Subdivision_t& sub, const Level_t& level, const StdLine_t& line, bool polygon,
                           Bytes_t* precision) {
    if (line.points.empty()) Fail("a polyline or polygon needs points");
    std::vector<Split_t> splits;
    for (const Coord_t& c : line.points) splits.push_back(SplitPlain(sub, level, c));
    PlainStream_t stream;
    // Deltas are taken between the rounded points, so rounding does not add up along the line.
    for (std::size_t i = 1; i < splits.size(); ++i) {
        stream.lon.push_back(splits[i].coarse_lon - splits[i - 1].coarse_lon);
        stream.lat.push_back(splits[i].coarse_lat - splits[i - 1].coarse_lat);
    }
    // The top two label bits both set on a polyline mean one extra bit per point. A polygon with
    // the same bits gets none.
    if (!polygon && (line.label & 0xC00000u) == 0xC00000u) {
        stream.extra_bits = 1;
        stream.extras = line.extra_bits;
    }
    stream.layout = line.layout;
    const Bytes_t bits = EncodePlain(stream);
    // The length leaves out the stream's first byte, the one with the width indexes: a stream of
    // 20 bytes is stored as 19.
    const std::uint32_t length = static_cast<std::uint32_t>(bits.size() - 1);
    // Bit 7 of the type byte tells of a 2-byte length. A test may ask for it, and lengths above
    // 255 need it.
    const bool twoBytes = line.long_length || length > 0xFF;
    Bytes_t out;
    out.push_back(static_cast<std::uint8_t>((line.type & 0x7F) | (twoBytes ? 0x80 : 0)));
    PutLe(out, line.label & 0xFFFFFF, 3);
    PutLe(out, static_cast<std::uint16_t>(Delta16(splits[0].coarse_lon)), 2);
    PutLe(out, static_cast<std::uint16_t>(Delta16(splits[0].coarse_lat)), 2);
    PutLe(out, length, twoBytes ? 2 : 1);
    Append(out, bits);
    if (K(level) > 0) {
        const Bytes_t entry = Refinement(splits, K(level));
        // The entry is led by its size, so a reader can pass over the entries of other lines.
        Append(*precision, Varint(static_cast<std::uint32_t>(entry.size())));
        Append(*precision, entry);
    }
    return out;
}

Bytes_t Builder_t::Group(const Level_t& level, const PointGroup_t& group, std::uint32_t position,
                         ExtRecordLayout_t* layout) {
    const std::size_t count = group.members.size();
    // The count is kept less one in at most a byte, hence the limit of 256.
    if (count == 0 || count > 256) Fail("a point group has 1 to 256 members");
    if ((group.value & 0x1FFFF) == 0) Fail("a group value's low 17 bits are not 0");
    const std::uint32_t k = K(level);
    // Shift of the finest grid the level has: 24 bits with k = 3 leave a shift of 5, so positions
    // are multiples of 32.
    const unsigned scale = 32 - level.bits - k;
    // Bits 17 and 18 of the group value give the width of the member values: 4, 6, 8 or 10 bits.
    // The value 0x20001 gives 6.
    const std::uint32_t total = ((group.value >> 16) & 6) + 4;
    // The body after the framing: value bytes, count, high byte, members,
    // type bytes, the coded position deltas.
    Bytes_t body;
    // The low 17 bits are stored less one, which is why they may not be 0.
    const std::uint32_t v = (group.value & 0x1FFFF) - 1;
    if (!group.two_byte_value && v > 0xFF) Fail("a one-byte group value holds 8 bits");
    PutLe(body, v, group.two_byte_value ? 2 : 1);
    // Below 32 members the count fits the subtype that ExtRecord writes, so the byte is left out.
    if (count >= 32) body.push_back(static_cast<std::uint8_t>(count - 1));
    const bool high = (group.value >> 17) != 0;
    // Holds bits 17 to 24 of the group value. It is left out if they are 0, and the first byte's
    // bit 2 tells which case it is.
    if (high) body.push_back(static_cast<std::uint8_t>(group.value >> 17));
    std::vector<std::uint32_t> headerEnds;
    std::vector<std::size_t> headerEndsInBody;
    for (const GroupMember_t& m : group.members) {
        BitPacker_t rest(BitOrder_t::LsbFirst);
        const bool inlineName = m.inline_name.has_value();
        int form = m.header_form;
        Bytes_t tail;
        std::uint32_t V = 0;
        // Goes from the shortest header form to the longest until the tail fits, unless the member
        // asks for a form. The tail is built anew for each form, as a larger header takes bits of
        // the value out of it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int f = form != 0 ? form : attempt + 1;
            const unsigned n = f == 1 ? 2 : f == 2 ? 6 : 10;
            // Part of the member's value that fits the header beside the two flag bits. With a
            // 6-bit value, form 1 holds none of it, form 2 holds 4 bits and form 3 all 6.
            const unsigned known = std::min<unsigned>(n - 2, m.value ? total : 0);
            // Bit 0 tells of an inline name, bit 1 of a value; the value's low bits follow above
            // them.
            V = (inlineName ? 1 : 0) | (m.value ? 2 : 0);
            if (m.value) V |= (*m.value & ((1u << known) - 1)) << 2;
            BitPacker_t bits(BitOrder_t::LsbFirst);
            if (!inlineName) bits.Put(m.label & 0x3FFFFF, 22);
            // The value's upper bits go into the tail after the label. With an inline name there
            // is no label, and the name's bytes follow these bits on a byte boundary.
            if (m.value && total > known) bits.Put(*m.value >> known, total - known);
            tail = bits.Bytes();
            if (inlineName) Append(tail, *m.inline_name);
            const std::size_t limit = f == 1 ? 32 : f == 2 ? 256 : 4096;
            if (tail.size() < limit || form != 0) {
                // A form the test asked for is not replaced by a larger one, so a tail that is too
                // long is an error.
                if (tail.size() >= limit) Fail("a member record is too long for its header form");
                form = f;
                break;
            }
        }
        const std::uint32_t L = static_cast<std::uint32_t>(tail.size());
        // The low bits name the form: 0, then 01, then 11. Form 1 puts two flag bits above bit 0
        // and the length in the five bits left, so an inline name of 3 bytes without a value gives
        // 0x1A.
        if (form == 1) {
            body.push_back(static_cast<std::uint8_t>((V << 1) | (L << 3)));
        } else if (form == 2) {
            body.push_back(static_cast<std::uint8_t>(1 | (V << 2)));
            body.push_back(static_cast<std::uint8_t>(L));
        } else {
            const std::uint32_t w = (V >> 6) | (L << 4);
            body.push_back(static_cast<std::uint8_t>(3 | ((V & 0x3F) << 2)));
            PutLe(body, w, 2);
        }
        // Kept relative to the body, because the size of the framing before it is not known until
        // the body is complete.
        headerEndsInBody.push_back(body.size());
        Append(body, tail);
    }
    for (const GroupMember_t& m : group.members) {
        if (m.type < 0x10B || m.type > 0x112 || m.subtype > 31) Fail("a member's type is 0x10B to 0x112");
        // Eight types fit three bits and the subtype takes five: type 0x10D with subtype 4 gives
        // 0x44.
        body.push_back(static_cast<std::uint8_t>(((m.type - 0x10B) << 5) | m.subtype));
    }
    // The first member lies at the record's own point, so a group of one has no position data at
    // all.
    if (count > 1) {
        // Deltas in units of 2^(32 - bits - k) from member to member.
        std::vector<std::int64_t> lon;
        std::vector<std::int64_t> lat;
        for (std::size_t i = 1; i < count; ++i) {
            // Differences are taken before the change of units. They fail if two members do not
            // lie on a common fine grid.
            lon.push_back(Units(std::int64_t(group.members[i].at.lon) - group.members[i - 1].at.lon, scale));
            lat.push_back(Units(std::int64_t(group.members[i].at.lat) - group.members[i - 1].at.lat, scale));
        }
        BitPacker_t bits(BitOrder_t::MsbFirst);
        // Group positions use the road table even where the map has a region table.
        Coder_t coder = RoadCoder(bits);
        const int lonSign = CodedSign(lon, false);
        const int latSign = CodedSign(lat, false);
        PutCodedSign(coder, lonSign);
        PutCodedSign(coder, latSign);
        for (std::size_t i = 0; i < lon.size(); ++i) {
            PutCodedDelta(coder, lonSign, lon[i]);
            PutCodedDelta(coder, latSign, lat[i]);
        }
        Append(body, bits.Bytes());
    }
    // The framing: a first byte with bits 5-7 set, the length number.
    Bytes_t out;
    out.push_back(static_cast<std::uint8_t>(0xE0 | (group.two_byte_value ? 2 : 0) | (high ? 4 : 0)));
    const Bytes_t length = Varint(static_cast<std::uint32_t>(body.size()));
    Append(out, length);
    // The length number may take more than one byte, so the start of the body is reckoned from
    // what was written and not assumed.
    const std::uint32_t bodyStart = position + static_cast<std::uint32_t>(out.size());
    for (std::size_t end : headerEndsInBody) {
        layout->member_header_ends.push_back(bodyStart + static_cast<std::uint32_t>(end));
    }
    Append(out, body);
    return out;
}

// Builds one extended record: type and subtype, first point, coordinate stream, label, extra
// bytes, properties and trailer, in that order. Kind 0 is a polygon, 1 a line and 2 a point;
// precision data and layout go out through the pointers.
Bytes_t Builder_t::ExtRecord(const Subdivision_t& sub, const Level_t& level, const ExtObject_t& object, int kind,
                             std::uint32_t position, Bytes_t* precision, std::uint32_t* pointCounter,
                             ExtRecordLayout_t* layout) {
    const std::uint32_t k = K(level);
    // Points have no stream, so a region table changes nothing for them.
    const bool coded = m_map.region_table.has_value() && kind != 2;
    const bool isGroup = object.group.has_value();
    std::vector<Coord_t> points = object.points;
    if (isGroup) {
        // A group takes its place from its first member, and the object's own points are not used.
        points = {object.group->members.at(0).at};
    }
    if (points.empty()) Fail("an extended object needs a point");
    std::uint8_t subtype = object.subtype & 0x1F;
    if (isGroup) {
        const std::size_t count = object.group->members.size();
        // The count less one sits in the subtype's five bits: 5 members give 4, and 32 or more
        // give 31 with the real count in the group's body.
        subtype = static_cast<std::uint8_t>(count >= 32 ? 31 : count - 1);
    }
    // The flag bits announce the optional parts: 0x20 the label, 0x40 the properties, 0x80 the
    // extra bytes, which a group needs for itself.
    if (object.label) subtype |= 0x20;
    if (object.extra || isGroup) subtype |= 0x80;
    if (object.properties) subtype |= 0x40;
    Bytes_t out;
    out.push_back(isGroup ? 10 : object.type);
    out.push_back(subtype);
    std::vector<Split_t> splits;
    // This runs for coded objects as well. They do not use the result, but its grid and level
    // checks still hold for them.
    for (const Coord_t& c : points) splits.push_back(SplitPlain(sub, level, c));
    Bytes_t stream;
    if (kind == 2) {
        PutLe(out, static_cast<std::uint16_t>(Delta16(splits[0].coarse_lon)), 2);
        PutLe(out, static_cast<std::uint16_t>(Delta16(splits[0].coarse_lat)), 2);
        // Counts the extended points of a subdivision from 1 and goes up before packing, as
        // PackPoint expects.
        ++*pointCounter;
        if (k > 0) PackPoint(*precision, *pointCounter, splits[0], k);
    } else if (coded) {
        const unsigned scale = 32 - level.bits - k;
        // The refinement is ORed in below the coarse grid, which the centre
        // must be on.
        Units(sub.centre.lat, 32 - level.bits);
        Units(sub.centre.lon, 32 - level.bits);
        CodedStream_t s;
        s.polygon = kind == 0;
        s.k = k;
        std::vector<std::int64_t> q;
        for (const Coord_t& c : points) {
            // Holds latitude and longitude in turn, so point i has its latitude at 2i and its
            // longitude at 2i + 1.
            q.push_back(Units(std::int64_t(c.lat) - sub.centre.lat, scale));
            q.push_back(Units(std::int64_t(c.lon) - sub.centre.lon, scale));
        }
        const std::int64_t unit = std::int64_t(1) << k;
        // Rounds down rather than to the nearest step, since the refinement is a symbol without a
        // sign. With k = 3, a position of -3 gives step -1 and refinement 5.
        const std::int64_t coarseLat = FloorDiv(q[0], unit);
        const std::int64_t coarseLon = FloorDiv(q[1], unit);
        s.refine_lat = static_cast<std::uint32_t>(q[0] - coarseLat * unit);
        s.refine_lon = static_cast<std::uint32_t>(q[1] - coarseLon * unit);
        for (std::size_t i = 1; i < points.size(); ++i) {
            // Deltas are in fine units, so coded geometry needs no entry in the precision data.
            s.lat.push_back(q[2 * i] - q[2 * i - 2]);
            s.lon.push_back(q[2 * i + 1] - q[2 * i - 1]);
        }
        s.extras = object.extra_values;
        s.presence = object.presence;
        s.force_sign_bits = object.force_sign_bits;
        PutLe(out, static_cast<std::uint16_t>(Delta16(coarseLon)), 2);
        PutLe(out, static_cast<std::uint16_t>(Delta16(coarseLat)), 2);
        BitPacker_t bits(BitOrder_t::MsbFirst);
        Coder_t coder = RegionCoder(bits);
        EncodeCoded(s, m_map, coder);
        stream = bits.Bytes();
    } else {
        PlainStream_t s;
        for (std::size_t i = 1; i < splits.size(); ++i) {
            s.lon.push_back(splits[i].coarse_lon - splits[i - 1].coarse_lon);
            s.lat.push_back(splits[i].coarse_lat - splits[i - 1].coarse_lat);
        }
        s.descriptor = true;
        s.extra_bits = object.extra_bits;
        s.presence = object.presence;
        s.extras = object.extra_values;
        s.layout = object.layout;
        PutLe(out, static_cast<std::uint16_t>(Delta16(splits[0].coarse_lon)), 2);
        PutLe(out, static_cast<std::uint16_t>(Delta16(splits[0].coarse_lat)), 2);
        stream = EncodePlain(s);
        // A plain stream reaches only the coarse grid; the rest goes into the precision data, led
        // by its size as for standard lines.
        if (k > 0) {
            const Bytes_t entry = Refinement(splits, k);
            Append(*precision, Varint(static_cast<std::uint32_t>(entry.size())));
            Append(*precision, entry);
        }
    }
    if (kind != 2) {
        // The size here counts the whole stream, unlike the length in a standard line's record.
        Append(out, Varint(static_cast<std::uint32_t>(stream.size())));
        Append(out, stream);
    }
    if (object.label) PutLe(out, *object.label, 3);
    // Positions are relative to the kind's section for now. Build moves them once it knows where
    // the sections lie.
    layout->start = position;
    layout->extra = position + static_cast<std::uint32_t>(out.size());
    if (isGroup) {
        Append(out, Group(level, *object.group, layout->extra, layout));
    } else if (object.extra) {
        Append(out, *object.extra);
    }
    layout->properties = position + static_cast<std::uint32_t>(out.size());
    if (object.properties) Append(out, *object.properties);
    std::uint32_t trailer = 0;
    // The trailer's length is the sum of the word's 2-bit fields: the word 9 has the fields 1 and
    // 2 and gives 3 bytes.
    for (std::uint32_t word = m_map.trailer_words[kind]; word != 0; word >>= 2) trailer += word & 3;
    out.resize(out.size() + trailer, 0xEE);
    layout->end = position + static_cast<std::uint32_t>(out.size());
    return out;
}

// Writes the code tables one after another. A table is found by its number alone, so unused
// numbers below the highest need a table as well.
Bytes_t Builder_t::Blobs() {
    if (!m_map.region_table && m_roadCounts.empty()) {
        return Bytes_t();
    }
    std::uint32_t last = m_map.road_table;
    if (m_map.region_table) last = std::max(last, *m_map.region_table);
    const auto blob = [](const BuiltCode_t& code) {
        // The table block's own size field gives way to the blob's number.
        const std::uint32_t skip = 1;
        Bytes_t table(code.block.begin() + skip, code.block.end());
        Bytes_t out = Varint(static_cast<std::uint32_t>(table.size()));
        Append(out, table);
        return out;
    };
    CodeTable_t filler;
    // A small table of two symbols stands at the numbers that neither the regions nor the roads
    // use.
    filler.symbols = {{0, 1}, {1, 1}};
    const BuiltCode_t fill = BuildCodeTable(filler);
    Bytes_t out;
    for (std::uint32_t i = 0; i <= last; ++i) {
        // The region table is asked first. If both share a number, it was built from both sets of
        // counts and serves the two.
        if (m_map.region_table && i == *m_map.region_table) {
            Append(out, blob(m_region));
        } else if (i == m_map.road_table && !m_roadCounts.empty()) {
            Append(out, blob(m_road));
        } else {
            Append(out, blob(fill));
        }
    }
    return out;
}

BuiltObjectMap_t Builder_t::Build() {
    const ObjectMap_t& map = m_map;
    BuiltObjectMap_t built;
    std::uint8_t lowest = 0xFF;
    // Precision belongs to the level with the smallest number, wherever it stands in the list.
    for (const ObjectLevel_t& l : map.levels) lowest = std::min(lowest, l.level);

    // Two passes: the first counts the coded symbols for the code tables,
    // the second writes with them.
    for (int pass = 0; pass < 2; ++pass) {
        m_counting = pass == 0;
        if (!m_counting) {
            if (map.region_table) {
                std::map<std::uint32_t, std::uint64_t> counts = m_regionCounts;
                // With one number for both uses there is a single table, so it must also have
                // codes for the symbols of the groups.
                if (map.road_table == *map.region_table) {
                    for (const auto& [s, n] : m_roadCounts) counts[s] += n;
                }
                // Makes sure that symbol 0, the end mark, has a code and that the table is not
                // empty even if no coded object was counted.
                counts[0] += 1;
                m_region = BuildCodeTable(SymbolCodeTable(counts, map.lookup_bits));
            }
            if (!m_roadCounts.empty()) {
                std::map<std::uint32_t, std::uint64_t> counts = m_roadCounts;
                // Emptying the counts leads to the branch below that takes over the shared region
                // table.
                if (map.region_table && map.road_table == *map.region_table) counts = {};
                if (!counts.empty()) {
                    counts[0] += 1;
                    m_road = BuildCodeTable(SymbolCodeTable(counts, map.lookup_bits));
                } else {
                    m_road = m_region;
                }
            }
        }
        // Starts from nothing in each pass, as sizes and positions from the counting pass do not
        // hold for the written data.
        built = BuiltObjectMap_t();
        const bool hasPrecision = map.precision_bits > 0;
        const std::uint32_t dataPosition = kRgnHeaderSize + (hasPrecision ? 14 : 0);

        // Subdivision blocks, extended sections and precision data, in
        // subdivision order.
        Bytes_t data;
        std::array<Bytes_t, 3> ext;
        // Each kind's precision data runs on from subdivision to subdivision.
        std::array<Bytes_t, 6> precisionKinds;
        // Where a subdivision's parts begin in the data, the extended sections and the precision
        // data. Ends are not kept: a part runs up to the start of the next subdivision's, and a
        // closing record ends the last.
        struct Offsets_t {
            std::uint32_t data = 0;
            std::uint8_t kinds = 0;
            std::array<std::uint32_t, 3> ext = {};
            std::array<std::uint32_t, 6> precision = {};
        };
        std::vector<Offsets_t> offsets;
        std::vector<const Subdivision_t*> subs;
        std::vector<Level_t> subLevels;
        std::uint32_t number = 0;
        built.numbers.resize(map.levels.size());
        // The extended sections' positions depend on the data's size: the
        // records are laid out relative to their section first.
        std::vector<std::array<std::vector<ExtRecordLayout_t>, 3>> layouts;
        for (std::size_t li = 0; li < map.levels.size(); ++li) {
            const ObjectLevel_t& l = map.levels[li];
            const Level_t level{l.resolution, l.level == lowest};
            for (const Subdivision_t& sub : l.subdivisions) {
                // Subdivisions are numbered from 1 across the levels, in the order given.
                ++number;
                built.numbers[li].push_back(number);
                // The tree stores centres in 3 bytes without their low 8 bits, so other centres
                // would move.
                if (sub.centre.lat % 256 != 0 || sub.centre.lon % 256 != 0) Fail("a centre is a multiple of 256");
                Offsets_t o;
                o.data = static_cast<std::uint32_t>(data.size());
                // Precision data: extended polygons, lines, points, then
                // standard polygons, polylines, points.
                std::array<Bytes_t, 6> prec;
                std::array<Bytes_t, 5> sections;
                // Both kinds of standard point share one numbering with the indexed ones first, so
                // their corrections must be packed in that order.
                std::uint32_t stdCounter = 0;
                for (const StdPoint_t& p : sub.indexed_points) {
                    // Indexed points are section 1 of the block and plain points section 0, though
                    // the indexed ones are numbered first.
                    Append(sections[1], StdPoint(sub, level, p, true));
                    ++stdCounter;
                    if (K(level) > 0) PackPoint(prec[5], stdCounter, SplitPlain(sub, level, p.at), K(level));
                }
                for (const StdPoint_t& p : sub.points) {
                    Append(sections[0], StdPoint(sub, level, p, false));
                    ++stdCounter;
                    if (K(level) > 0) PackPoint(prec[5], stdCounter, SplitPlain(sub, level, p.at), K(level));
                }
                for (const StdLine_t& line : sub.polylines) Append(sections[2], StdLine(sub, level, line, false, &prec[4]));
                for (const StdLine_t& line : sub.polygons) Append(sections[3], StdLine(sub, level, line, true, &prec[3]));
                sections[4] = sub.fifth;
                std::vector<std::size_t> present;
                for (std::size_t i = 0; i < 5; ++i) {
                    if (!sections[i].empty()) {
                        // Bit i is set when section i has data, so that a reader knows which
                        // pointers to expect.
                        o.kinds = static_cast<std::uint8_t>(o.kinds | (1u << i));
                        present.push_back(i);
                    }
                }
                Bytes_t block;
                // The first section present needs no pointer, as it starts right behind the table.
                // Sections of 10, 20 and 5 bytes have a table of 4 bytes with the pointers 14 and
                // 34; a single section has no table.
                std::uint32_t running = present.empty() ? 0 : 2 * std::uint32_t(present.size() - 1);
                for (std::size_t j = 0; j + 1 < present.size(); ++j) {
                    running += static_cast<std::uint32_t>(sections[present[j]].size());
                    if (running > 0xFFFF) Fail("a section pointer holds 16 bits");
                    PutLe(block, running, 2);
                }
                for (std::size_t i : present) Append(block, sections[i]);
                Append(data, block);

                std::array<std::vector<ExtRecordLayout_t>, 3> recordLayouts;
                // Starts again for each subdivision, since the packed corrections are numbered
                // within it.
                std::uint32_t extCounter = 0;
                for (int kind = 0; kind < 3; ++kind) {
                    o.ext[kind] = static_cast<std::uint32_t>(ext[kind].size());
                    Bytes_t* kindPrecision = &prec[kind];
                    for (const ExtObject_t& object : sub.ext[kind]) {
                        ExtRecordLayout_t layout;
                        // The section's size before the record is added is the record's position,
                        // so appending has to come after this call.
                        const Bytes_t record =
                            ExtRecord(sub, level, object, kind, static_cast<std::uint32_t>(ext[kind].size()),
                                      kindPrecision, &extCounter, &layout);
                        Append(ext[kind], record);
                        recordLayouts[kind].push_back(layout);
                    }
                }
                for (int i = 0; i < 6; ++i) {
                    // The offset is taken before appending, so a subdivision without data of this
                    // kind starts where the next one does.
                    o.precision[i] = static_cast<std::uint32_t>(precisionKinds[i].size());
                    Append(precisionKinds[i], prec[i]);
                }
                offsets.push_back(o);
                layouts.push_back(recordLayouts);
            }
        }
        const std::uint32_t total = number;
        Offsets_t end;
        // Ends of the sections, written later as the record that closes the last subdivision.
        end.data = static_cast<std::uint32_t>(data.size());
        for (int kind = 0; kind < 3; ++kind) end.ext[kind] = static_cast<std::uint32_t>(ext[kind].size());
        Bytes_t precision;
        for (int i = 0; i < 6; ++i) {
            const auto base = static_cast<std::uint32_t>(precision.size());
            // The six kinds are joined into one block, so offsets within a kind move up by the
            // kinds before it. If the first kind takes 10 bytes, offsets of the second start at
            // 10.
            for (Offsets_t& o : offsets) o.precision[i] += base;
            Append(precision, precisionKinds[i]);
            end.precision[i] = static_cast<std::uint32_t>(precision.size());
        }

        // The region file.
        std::array<std::uint32_t, 3> extPosition = {};
        // The region file holds the header, data, three extended sections, precision data and code
        // tables. The appends further down must keep this order, as the header's positions come
        // from here.
        std::uint32_t at = dataPosition + static_cast<std::uint32_t>(data.size());
        for (int kind = 0; kind < 3; ++kind) {
            extPosition[kind] = at;
            at += static_cast<std::uint32_t>(ext[kind].size());
        }
        const std::uint32_t precisionPosition = at;
        at += static_cast<std::uint32_t>(precision.size());
        // The tables do not exist yet while counting, so there is nothing to write in that pass.
        const Bytes_t blobs = m_counting ? Bytes_t() : Blobs();
        Rgn_t rgn;
        rgn.data_position = dataPosition;
        rgn.data_size = static_cast<std::uint32_t>(data.size());
        for (int g = 0; g < 3; ++g) {
            const PropertyLayout_t& props = map.property_layouts[g];
            std::array<std::uint32_t, 2> codes = {};
            for (std::size_t j = 0; j < props.codes.size() && j < 32; ++j) {
                // Codes take 2 bits each, 16 to a word: code 17 lands in the second word at bit 2.
                // Codes past the 32nd are left out.
                codes[j / 16] |= (props.codes[j] & 3) << (2 * (j % 16));
            }
            rgn.extended[g] = {extPosition[g], static_cast<std::uint32_t>(ext[g].size()), 0, map.trailer_words[g],
                               props.mask, codes[0], codes[1]};
        }
        rgn.value113 = at;
        rgn.value117 = static_cast<std::uint32_t>(blobs.size());
        // Bit 0 tells of precision, the bits from 1 hold the region table's number plus one with 0
        // for none, and those from 5 the extra width less one. Precision, table 2 and width 1 give
        // 7.
        rgn.flags = (hasPrecision ? 1u : 0u) | ((map.region_table ? *map.region_table + 1 : 0) << 1) |
                    ((map.flags_extra_width - 1) << 5);
        rgn.extension = {precisionPosition, static_cast<std::uint32_t>(precision.size()), map.precision_encoding};
        Bytes_t rgnBytes = BuildRgn(rgn);
        // The positions were reckoned from the expected header size, so they would all be wrong if
        // the header came out different.
        if (rgnBytes.size() != dataPosition) Fail("the region header's size is not what the builder expects");
        Append(rgnBytes, data);
        for (int kind = 0; kind < 3; ++kind) Append(rgnBytes, ext[kind]);
        Append(rgnBytes, precision);
        Append(rgnBytes, blobs);

        // The tree: levels, subdivision records, extended offsets.
        Tre_t tre;
        tre.levels.clear();
        for (const ObjectLevel_t& l : map.levels) {
            tre.levels.push_back(TreLevel_t{l.level, true, l.resolution, static_cast<std::uint16_t>(l.subdivisions.size())});
        }
        std::uint32_t extKinds = 0;
        for (int kind = 0; kind < 3; ++kind) {
            if (!ext[kind].empty()) extKinds |= 1u << kind;
        }
        // A test may set the kinds itself, for instance to announce one that has no data.
        extKinds = map.ext_kinds.value_or(extKinds);
        std::uint32_t flags = extKinds;
        // The size of the extra value is stored less one from bit 4 on, with bit 10 to tell that
        // there is one.
        if (map.extra_value_bytes > 0) flags |= ((map.extra_value_bytes - 1) << 4) | (1u << 10);
        if (hasPrecision) flags |= (map.precision_bits << 11) | (7u << 14);
        tre.flags134 = flags;
        // Built once just to learn its size. The second build, with the table positions filled in,
        // must come out equally long, as the tables are appended right behind it.
        const std::uint32_t subTable = static_cast<std::uint32_t>(BuildTre(tre).size());
        tre.subdivision_table_position = subTable;
        Bytes_t table;
        std::size_t index = 0;
        for (const ObjectLevel_t& l : map.levels) {
            for (const Subdivision_t& sub : l.subdivisions) {
                // The offsets were gathered in the same order of levels and subdivisions, so one
                // running index matches them.
                const Offsets_t& o = offsets[index++];
                // The data offset has the low 28 bits and the first four section kinds the top
                // four. The fifth kind has no room here and goes into bit 15 of the half height
                // below.
                PutLe(table, o.data | (std::uint32_t(o.kinds & 0xF) << 28), 4);
                PutLe(table, static_cast<std::uint32_t>(sub.centre.lon) >> 8, 3);
                PutLe(table, static_cast<std::uint32_t>(sub.centre.lat) >> 8, 3);
                PutLe(table, (sub.half_width & 0x7FFFu) | (sub.last_in_group ? 0x8000u : 0), 2);
                PutLe(table, (sub.half_height & 0x7FFFu) | ((o.kinds & 0x10) != 0 ? 0x8000u : 0), 2);
                // Subdivisions of the lowest level have none below them, so their records take 14
                // bytes and the others 16.
                if (l.level != lowest) PutLe(table, sub.next_level_first, 2);
            }
        }
        // The end of the data closes the table, so the last subdivision's size can be told like
        // that of the rest.
        PutLe(table, end.data, 4);
        const std::uint32_t extTable = subTable + static_cast<std::uint32_t>(table.size());
        Bytes_t extRecords;
        std::uint32_t recordSize = 0;
        // With 0, or a first number beyond the last subdivision, there is no extended table at
        // all.
        if (map.ext_first != 0 && map.ext_first <= total) {
            const auto record = [&](const Offsets_t& o, std::uint32_t extra) {
                Bytes_t r;
                for (int kind = 0; kind < 3; ++kind) {
                    // Offsets are written for the announced kinds, so the record's size follows
                    // the flags and not the data. Two kinds, a 1-byte extra value and precision
                    // take 8 + 1 + 24 = 33 bytes.
                    if ((flags & (1u << kind)) != 0) PutLe(r, o.ext[kind], 4);
                }
                if (map.extra_value_bytes > 0) PutLe(r, extra, map.extra_value_bytes);
                if (hasPrecision) {
                    for (int i = 0; i < 6; ++i) PutLe(r, o.precision[i], 4);
                }
                r.resize(r.size() + map.ext_record_padding, 0xAB);
                return r;
            };
            std::size_t i = 0;
            std::uint32_t n = 0;
            for (const ObjectLevel_t& l : map.levels) {
                for (const Subdivision_t& sub : l.subdivisions) {
                    ++n;
                    // Subdivisions before the first number get no record, so record 0 belongs to
                    // number ext_first.
                    if (n >= map.ext_first) Append(extRecords, record(offsets[i], sub.extra_value));
                    ++i;
                }
            }
            // The closing record holds the sections' ends. It has the same fields as the others,
            // so its size also serves as the record size.
            const Bytes_t last = record(end, 0);
            recordSize = static_cast<std::uint32_t>(last.size());
            Append(extRecords, last);
            tre.section124 = {extTable, static_cast<std::uint32_t>(extRecords.size()),
                              static_cast<std::uint16_t>(recordSize), 0};
        }
        Bytes_t treBytes = BuildTre(tre);
        Append(treBytes, table);
        Append(treBytes, extRecords);

        built.map.tre = tre;
        built.map.rgn = rgn;
        built.map.lbl = map.lbl;
        Net_t net;
        // The road table's number starts at bit 2 of this value.
        net.value55 = map.road_table << 2;
        built.map.net = net;
        built.tre = treBytes;
        built.rgn = rgnBytes;
        built.data_position = dataPosition;
        built.precision_position = precisionPosition;
        for (std::size_t s = 0; s < layouts.size(); ++s) {
            for (int kind = 0; kind < 3; ++kind) {
                for (ExtRecordLayout_t& layout : layouts[s][kind]) {
                    // Turns positions within a section into positions in the region file. The
                    // header ends of group members need the same move.
                    for (std::uint32_t* p : {&layout.start, &layout.extra, &layout.properties, &layout.end}) {
                        *p += extPosition[kind];
                    }
                    for (std::uint32_t& e : layout.member_header_ends) e += extPosition[kind];
                }
            }
            // The layouts are kept under the subdivision's number, which counts from 1.
            built.ext_records[std::uint32_t(s + 1)] = layouts[s];
        }
    }
    // What is left is the result of the second pass; the counting pass was overwritten.
    return built;
}

}  // namespace

Bytes_t Varint(std::uint32_t value, unsigned bytes) {
    BitPacker_t packer(BitOrder_t::LsbFirst);
    packer.Varnum(value, bytes);
    return packer.Bytes();
}

Bytes_t Extra(std::uint8_t low, const Bytes_t& body, bool var) {
    Bytes_t out;
    if (var) {
        // Bits 5 to 7 all set mean that a length number follows, as in the framing of a point
        // group.
        out.push_back(static_cast<std::uint8_t>(low | 0xE0));
        Append(out, Varint(static_cast<std::uint32_t>(body.size())));
    } else {
        if (body.size() > 3) Fail("a body of more than 3 bytes needs a length number");
        if (body.empty()) {
            // Bit 7 announces a body, so a lone first byte must have it clear.
            if ((low & 0x80) != 0) Fail("a first byte without a body has bit 7 clear");
            out.push_back(low);
        } else {
            // Bits 5 to 7 hold the body's size plus 3, so 1 to 3 bytes give 4 to 6 and 7 stays
            // free for the form with a length number. A first byte of 1 with a 2-byte body becomes
            // 0xA1.
            out.push_back(static_cast<std::uint8_t>((low & 0x1F) | ((body.size() + 3) << 5)));
        }
    }
    Append(out, body);
    return out;
}

// Writes the values in the order of the mask's bits, not in the order of the test's thinking.
// Values for a property outside the mask are left out without an error.
Bytes_t Properties(const PropertyLayout_t& layout, const std::map<std::uint32_t, Bytes_t>& values) {
    Bytes_t out;
    Bytes_t list;
    std::uint32_t present = 0;
    std::uint32_t j = 0;
    for (std::uint32_t k = 0; k < 29; ++k) {
        if ((layout.mask & (1u << k)) == 0) continue;
        // Codes are matched to the mask's set bits by their place in turn, and a missing code
        // counts as 0, a 1-byte value.
        const std::uint32_t code = j < layout.codes.size() ? layout.codes[j] : 0;
        const auto found = values.find(k);
        if (found != values.end()) {
            // The presence number has a bit per property of the mask, not per property number:
            // with bits 0 and 3 in the mask, property 3 is bit 1 and gives 2.
            present |= 1u << j;
            if (code < 3) {
                // Codes 0 to 2 mean a fixed size of 1 to 3 bytes, which is not written anywhere,
                // so the value must match it. Code 3 puts a length number before the value.
                if (found->second.size() != code + 1) Fail("a property's value has its code's size");
            } else {
                Append(list, Varint(static_cast<std::uint32_t>(found->second.size())));
            }
            Append(list, found->second);
        } else if ((layout.mask & (1u << 29)) == 0) {
            Fail("without a presence number every property of the mask is there");
        }
        // Moves on for absent properties as well, or later codes and presence bits would belong to
        // the wrong property.
        ++j;
    }
    // Put together last because the number is complete only after the loop, though it comes first
    // in the bytes.
    if ((layout.mask & (1u << 29)) != 0) out = Varint(present);
    Append(out, list);
    return out;
}

// The builder keeps just a reference to the map, which is enough as it does not live beyond this
// expression.
BuiltObjectMap_t BuildObjectMap(const ObjectMap_t& map) { return Builder_t(map).Build(); }

void AddObjectMap(MapsDatabase_t& database, const std::string& name, const BuiltObjectMap_t& built) {
    const std::wstring wide = glo::CStringToWide(name.c_str(), glo::AsciiCodePage);
    // The tree and region files go in as the bytes already built, since they hold data behind
    // their headers; the label and network files are built here from their descriptions.
    database.Add(wide + L".TRE", built.tre);
    database.Add(wide + L".RGN", built.rgn);
    database.Add(wide + L".LBL", BuildLbl(built.map.lbl));
    if (built.map.net) database.Add(wide + L".NET", BuildNet(*built.map.net));
}

}  // namespace mpl::test
