/*
 * Builds index subfiles for tests from the tables of an Mdr_t. Builder_t turns the tables and raw
 * sections into bytes with their record sizes and flags, Lay places those bytes behind the header,
 * and BuildMdr writes a descriptor for each section and appends the laid-out bytes. Many field
 * widths depend on the count or size of another section, so the building order matters: raw
 * sections and strings first, then the table counts, then the records that use them. Overrides
 * change what the header says and the widths derived from it, but not where the data lies.
 * ExampleIndex fills an Mdr_t with values that reach many of these branches.
 */
#include "MPL_IndexFixture.h"

#include "MPL_CodeFixture.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace mpl::test {

namespace {

// The shapes of a descriptor, each starting with a 4-byte offset and a 4-byte size. Standard adds
// a 2-byte record size and 4-byte flags (14 bytes), Short one 4-byte value (12), String one byte
// (9). Long is Standard plus the offset and size of a companion block (22), and Wide has a 4-byte
// record size and flags (16).
enum class Form_t { Standard, Short, String, Long, Wide };

struct Slot_t {
    std::uint32_t offset;
    Form_t form;
};

// Where the header keeps each section's descriptor (index = section).
Slot_t SlotOf(int section) {
    static const std::map<int, Slot_t> slots = [] {
        std::map<int, Slot_t> s;
        // Section 9 comes out at 29 + 14 * 8 = 141 and ends at 155, where section 10 starts.
        for (int i = 1; i <= 9; ++i) s[i] = {29 + 14 * std::uint32_t(i - 1), Form_t::Standard};
        s[10] = {155, Form_t::Short};
        for (int i = 11; i <= 14; ++i) s[i] = {167 + 14 * std::uint32_t(i - 11), Form_t::Standard};
        s[15] = {223, Form_t::String};
        s[16] = {232, Form_t::Standard};
        s[17] = {246, Form_t::Short};
        for (int i = 18; i <= 29; ++i) s[i] = {258 + 14 * std::uint32_t(i - 18), Form_t::Standard};
        s[30] = {426, Form_t::Long};
        s[31] = {448, Form_t::Long};
        for (int i = 32; i <= 38; ++i) s[i] = {470 + 14 * std::uint32_t(i - 32), Form_t::Standard};
        s[39] = {568, Form_t::Wide};
        s[40] = {584, Form_t::Wide};
        s[41] = {600, Form_t::Wide};
        s[42] = {624, Form_t::Wide};
        s[43] = {644, Form_t::Wide};
        return s;
    }();
    // Throws std::out_of_range for a section outside 1 to 43, so a raw section with such a number
    // makes BuildMdr fail.
    return slots.at(section);
}

// Writes the little-endian n bytes of a value; a value that needs more
// bytes is a fault of the test.
void Field(ByteWriter_t& out, std::uint32_t value, std::uint32_t n) {
    // The limit is computed in 64 bits, and four bytes or more hold any value. A width of 0
    // accepts only the value 0 and writes nothing; 256 in one byte throws.
    if (n < 4 && value >= (std::uint64_t(1) << (8 * n))) {
        throw std::invalid_argument("a record field does not fit its width");
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // Bytes past the fourth are zeros, because shifting a 32-bit value by 32 or more is
        // undefined. Widths up to 7 can come from the point flags.
        out.U8(i < 4 ? value >> (8 * i) : 0);
    }
}

// One section's bytes and what its descriptor says of them. The third value reaches the header
// only in the Short form, the encoding only in the String form, and the companion's position only
// in the Long form.
struct Built_t {
    Bytes_t data;
    std::uint32_t record_size = 0;
    std::uint32_t flags = 0;
    std::uint32_t third = 0;
    Bytes_t companion;
    std::uint8_t encoding = 0;
};

// Holds a reference to the Mdr_t, which must outlive the builder.
class Builder_t {
public:
    explicit Builder_t(const Mdr_t& mdr) : m(mdr) {}

    std::map<int, Built_t> Build() {
        // Raw sections go in first, so that Size and Count see them and a table that is not empty
        // can replace them.
        for (const auto& [number, raw] : m.raw) {
            Built_t& b = s[number];
            b.data = raw.data;
            b.record_size = raw.record_size;
            b.flags = raw.flags;
            b.third = raw.third;
            b.companion = raw.companion;
            b.encoding = raw.encoding;
        }
        // The 4-byte number is padded with zeros to the record size, which must be at least 4; a
        // size of 6 gives two zero bytes.
        Typed(1, m.maps.size(), m.map_record_size, 0, [&](ByteWriter_t& out, std::size_t i) {
            out.U32(m.maps[i]).Zeros(m.map_record_size - 4);
        });
        Typed(9, m.types9.size(), m.types9_record_size, 0, [&](ByteWriter_t& out, std::size_t i) {
            out.U8(m.types9[i].byte);
            Field(out, m.types9[i].number, m.types9_record_size - 1);
        });
        // Strings replace a raw section 15; with neither of them the section still exists, empty.
        if (!m.strings.empty() || m.raw.count(15) == 0) {
            s[15].data = m.strings;
            s[15].encoding = m.string_encoding;
        }
        if (!m.code_table.empty()) {
            s[16].data = m.code_table;
            s[16].record_size = m.code_table_record_size;
        }
        // Must run before S is computed and before any record stores a string offset, since coding
        // changes both the size of section 15 and where each string starts. It also replaces the
        // section 16 set above.
        if (m.code_strings && !m.strings.empty()) {
            CodeStrings();
        }
        Typed(41, m.tables41.size(), m.table41_record_size, 0, [&](ByteWriter_t& out, std::size_t i) {
            const MdrTable41_t& t = m.tables41[i];
            out.U32(t.offset).U32(t.size).U32(t.bits).U32(t.p).U32(t.q).Zeros(m.table41_record_size - 20);
        });
        // Counts of the typed sections, before their records exist.
        counts = {{5, m.cities.size()},       {6, m.postals.size()},     {7, m.streets.size()},
                  {11, m.points.size()},      {13, m.region_names.size()}, {14, m.country_names.size()},
                  {20, m.streets20.size()},   {21, m.streets21.size()},  {22, m.streets22.size()},
                  {23, m.region_maps.size()}, {24, m.country_maps.size()}, {28, m.regions.size()},
                  {29, m.countries.size()},   {34, m.labels34.size()},   {43, m.groups43.size()}};
        // M is the width of a map number, S that of a string offset, R that of a section 10
        // record. With 300 maps M is 2; with 3 points R is MdrBytes(6) + 1 = 2, one byte for the
        // type and one for the number.
        M = MdrBytes(Count(1));
        S = Size(15) > 0xFFFFFF ? 4 : 3;
        R = MdrBytes(2 * Count(11)) + 1;

        const std::uint32_t r = R;
        Typed(10, m.types10.size(), r, 0, [&](ByteWriter_t& out, std::size_t i) {
            out.U8(m.types10[i].byte);
            Field(out, m.types10[i].number, r - 1);
        });
        // The Short descriptor has no place for a record size, though the records are r bytes
        // long.
        if (s.count(10) != 0) {
            s[10].record_size = 0;
        }
        // Section 20 must be built before the cities, which may take its size in bytes; Size gives
        // 0 for a section that does not exist yet.
        BuildStreets(20, m.streets20, m.flags20, m.reference_size20);
        // With both bits set the packed bytes take the place of the records. A record size of 1
        // makes Count(20) the length in bytes, unless overridden.
        if ((m.flags20 & 0x60000) == 0x60000) {
            s[20].data = m.packed20;
            s[20].record_size = 1;
        }
        BuildStreets(21, m.streets21, m.flags21, m.reference_size21);
        BuildStreets(22, m.streets22, m.flags22, m.reference_size22);
        BuildStreets(7, m.streets, m.street_flags, 0);
        BuildCities();
        Typed(6, m.postals.size(), 0, m.postal_flags, [&](ByteWriter_t& out, std::size_t i) {
            const MdrPostal_t& p = m.postals[i];
            Field(out, p.map, M);
            // The two low flag bits hold the width less one: flags of 0x5 give a 2-byte code,
            // followed by a string offset.
            Field(out, p.code, (m.postal_flags & 3) + 1);
            if (m.postal_flags & 0x4) Field(out, Str(p.string), S);
        });
        BuildPoints();
        Typed(34, m.labels34.size(), 0, 0, [&](ByteWriter_t& out, std::size_t i) {
            // The label is as wide as in the point records, so the point flags decide here too.
            Field(out, m.labels34[i].label, (m.point_flags & 0x200) ? 4 : 3);
            out.U8(m.labels34[i].flag_byte);
        });
        Names(13, m.region_names, true, S);
        Names(14, m.country_names, false, S);
        Names(23, m.region_maps, true, 3);
        Names(24, m.country_maps, false, 3);
        BuildPlaces(28, m.regions, m.region_flags);
        BuildPlaces(29, m.countries, m.country_flags);
        // Both fields number countries, so they share the width taken from the count of section
        // 29. With 2 countries a record is one byte for each flag set.
        const std::uint32_t w = MdrBytes(Count(29));
        const std::uint32_t groupSize = ((m.group_flags & 1) ? w : 0) + ((m.group_flags & 2) ? w : 0);
        Typed(43, m.groups43.size(), groupSize, m.group_flags, [&](ByteWriter_t& out, std::size_t i) {
            if (m.group_flags & 1) Field(out, m.groups43[i].key, w);
            if (m.group_flags & 2) Field(out, m.groups43[i].member, w);
        });
        return s;
    }

private:
    // Splits the strings at their zeros, builds one code table over all of them and encodes each
    // in turn, noting where each start moved to. "ALPHA", 0, "BETA", 0 has its starts at 0 and 6.
    // A last string without a zero is taken up to the end of the data.
    void CodeStrings() {
        std::vector<std::string> texts;
        std::vector<std::uint32_t> starts;
        for (std::size_t at = 0; at < m.strings.size();) {
            const auto end = std::find(m.strings.begin() + static_cast<std::ptrdiff_t>(at), m.strings.end(), 0);
            starts.push_back(static_cast<std::uint32_t>(at));
            texts.emplace_back(m.strings.begin() + static_cast<std::ptrdiff_t>(at), end);
            at = static_cast<std::size_t>(end - m.strings.begin()) + 1;
        }
        const BuiltCode_t code = BuildCodeTable(TextCodeTable(texts));
        Bytes_t coded;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            coded_offsets[starts[i]] = static_cast<std::uint32_t>(coded.size());
            const Bytes_t bytes = EncodeText(code, texts[i]);
            coded.insert(coded.end(), bytes.begin(), bytes.end());
        }
        s[15].data = coded;
        s[15].encoding = 1;
        s[16].data = code.block;
        s[16].record_size = 1;
    }

    // A string offset as the records store it.
    std::uint32_t Str(std::uint32_t offset) const {
        // Only offsets at the start of a string are in the table. Any other offset, and every
        // offset when nothing was coded, comes back unchanged.
        const auto found = coded_offsets.find(offset);
        return found == coded_offsets.end() ? offset : found->second;
    }

    std::uint32_t Size(int k) const {
        const auto o = m.overrides.find(k);
        // An override wins, because the widths have to follow the size the header will state.
        if (o != m.overrides.end() && o->second.size) return *o->second.size;
        const auto b = s.find(k);
        return b == s.end() ? 0 : static_cast<std::uint32_t>(b->second.data.size());
    }
    std::uint32_t RecordSize(int k) const {
        const auto o = m.overrides.find(k);
        if (o != m.overrides.end() && o->second.record_size) return *o->second.record_size;
        const auto b = s.find(k);
        return b == s.end() ? 0 : b->second.record_size;
    }
    // The count the header will give: from the section once it is built,
    // from its table before.
    std::uint32_t Count(int k) const {
        const auto o = m.overrides.find(k);
        const bool overridden = o != m.overrides.end() && (o->second.size || o->second.record_size);
        if (!overridden && s.count(k) == 0) {
            const auto c = counts.find(k);
            return c == counts.end() ? 0 : static_cast<std::uint32_t>(c->second);
        }
        // The division drops a partial last record, and a record size of 0 counts as no records.
        // The raw section of 300 bytes with record size 1 counts 300.
        const std::uint32_t rs = RecordSize(k);
        return rs == 0 ? 0 : Size(k) / rs;
    }

    // Records of a section, each written by write; their size is the first
    // one's unless given.
    void Typed(int k, std::size_t count, std::uint32_t record_size, std::uint32_t flags,
               const std::function<void(ByteWriter_t&, std::size_t)>& write) {
        // An empty table leaves a raw section alone; without one it makes an empty section that
        // still gets a descriptor.
        if (count == 0 && m.raw.count(k) != 0) {
            return;
        }
        ByteWriter_t out;
        std::size_t first = 0;
        for (std::size_t i = 0; i < count; ++i) {
            write(out, i);
            // The first record stands for all, so write must produce the same length for every
            // index.
            if (i == 0) first = out.Size();
        }
        Built_t& b = s[k];
        b.data = out.Get();
        b.record_size = record_size != 0 ? record_size : static_cast<std::uint32_t>(first);
        b.flags = flags;
    }

    // Writes either full records or references to streets elsewhere. Section 7 always has the full
    // form; section 20 tells the forms apart by other flag bits than 21 and 22, and keeps its two
    // marks one bit lower.
    void BuildStreets(int k, const std::vector<MdrStreet_t>& streets, std::uint32_t flags, std::uint32_t reference) {
        const bool plainSection = k == 7;
        const bool referenceForm = k == 20 ? ((flags & 0x800) || (flags & 0x60000) == 0x20000)
                                           : !plainSection && (flags & 0x1000);
        const std::uint32_t firstMark = k == 20 ? 0x8000 : 0x10000;
        const std::uint32_t secondMark = k == 20 ? 0x10000 : 0x20000;
        Typed(k, streets.size(), referenceForm ? reference : 0, flags, [&](ByteWriter_t& out, std::size_t i) {
            const MdrStreet_t& st = streets[i];
            if (referenceForm) {
                std::uint32_t v = st.referenced;
                // The marks are pushed in below the number, the first one ending lowest. With both
                // flags set, a reference to 2 with only mark1 set becomes 4, then 9.
                if (flags & secondMark) v = (v << 1) | (st.mark2 ? 1 : 0);
                if (flags & firstMark) v = (v << 1) | (st.mark1 ? 1 : 0);
                Field(out, v, reference);
                return;
            }
            Field(out, st.map, M);
            Field(out, st.label, 3);
            if (flags & 0x1) Field(out, Str(st.string), S);
            if (flags & (plainSection ? 0x20u : 0x4u)) out.U8(st.extra);
            // k2 is the width in bytes of the packed value and n the number of bits given to the
            // small value; section 7 keeps both three bits higher in its flags.
            const std::uint32_t k2 = plainSection ? (flags >> 6) & 7 : (flags >> 3) & 7;
            const std::uint32_t n = plainSection ? (flags >> 9) & 0x1F : (flags >> 6) & 0x1F;
            if (k2 > 0) {
                // The mark is bit 0, the small value starts at bit 1 and the number at bit 1 + n.
                // With n = 5, a set mark, 31 and 1023 fill two bytes as 0xFFFF. The small value
                // must be below 2^n, or it runs into the number. The sum is 64 bits wide because n
                // can be 31, a shift of 32.
                const std::uint64_t packed =
                    (st.mark ? 1 : 0) | (std::uint64_t(st.small_value) << 1) | (std::uint64_t(st.number) << (1 + n));
                Field(out, static_cast<std::uint32_t>(packed), k2);
            }
        });
    }

    void BuildCities() {
        const std::uint32_t f = m.city_flags;
        Typed(5, m.cities.size(), 0, f, [&](ByteWriter_t& out, std::size_t i) {
            const MdrCity_t& c = m.cities[i];
            const std::uint32_t cityWidth = (f & 3) + 1;
            Field(out, c.map, M);
            // The top bit of the field marks a city without an entry: with a width of 2, city 7
            // becomes 0x8007.
            Field(out, c.city | (c.no_entry ? 1u << (8 * cityWidth - 1) : 0), cityWidth);
            Field(out, c.label, 3);
            if (f & 0x4) Field(out, c.place, 2);
            if (f & 0x8) Field(out, Str(c.string), S);
            // The width follows the record count of section 20 under 0x100 and its size in bytes
            // under 0x800; 0x100 wins when both are set.
            if (f & 0x100) {
                Field(out, c.streets, MdrBytes(Count(20)));
            } else if (f & 0x800) {
                Field(out, c.streets, MdrBytes(Size(20)));
            }
            // Sized by the regions, or by the countries when there are no regions.
            if (f & 0x400) Field(out, c.place_list, MdrBytes(Count(28) != 0 ? Count(28) : Count(29)));
            if (f & 0x1000) out.U8(c.flag_byte);
            // With at most one record in section 42 the field is left out even though its flag is
            // set.
            if ((f & 0x2000) && Count(42) > 1) Field(out, c.section42, MdrBytes(Count(42)));
        });
    }

    void BuildPoints() {
        const std::uint32_t f = m.point_flags;
        Typed(11, m.points.size(), 0, f, [&](ByteWriter_t& out, std::size_t i) {
            const MdrPoint_t& p = m.points[i];
            Field(out, p.map, M);
            if (f & 0x100) {
                // The point index takes bits 0 to 11, the subdivision bits 12 to 27 and the mark
                // bit 31. Index 0x345 in subdivision 0x12 with the mark gives 0x80012345.
                out.U32((p.point_index & 0xFFF) | ((p.subdivision & 0xFFFF) << 12) | (p.position_mark ? 0x80000000u : 0));
            } else {
                out.U8(p.point_index).U16(p.subdivision);
            }
            Field(out, p.label, (f & 0x200) ? 4 : 3);
            // Two flag bits hold the width less two, so the place takes 2 to 5 bytes. The chain
            // and extra widths below are stored directly, and 0 leaves the field out.
            if (f & 0x1) Field(out, p.place, ((f >> 2) & 3) + 2);
            if (f & 0x2) Field(out, Str(p.string), S);
            if (f & 0x400) out.U8(p.flag_byte);
            if ((f >> 14) & 7) Field(out, p.chain, (f >> 14) & 7);
            if ((f >> 17) & 7) Field(out, p.extra, (f >> 17) & 7);
        });
    }

    // Sections 13 and 14 name by string offset, 23 and 24 by label.
    void Names(int k, const std::vector<MdrPlaceName_t>& names, bool withRegion, std::uint32_t textWidth) {
        const bool strings = k == 13 || k == 14;
        Typed(k, names.size(), 0, 0, [&](ByteWriter_t& out, std::size_t i) {
            Field(out, names[i].map, M);
            if (withRegion) out.U16(names[i].region);
            out.U16(names[i].country);
            // String offsets must follow the coding of section 15; labels go out as given.
            Field(out, strings ? Str(names[i].text) : names[i].text, textWidth);
        });
    }

    // Regions (28) and countries (29) share this layout, but their flag bits differ from 0x8
    // upwards, hence the choices by region.
    void BuildPlaces(int k, const std::vector<MdrPlace_t>& places, std::uint32_t f) {
        const bool region = k == 28;
        const bool flagByte = (f & (region ? 0x40u : 0x80u)) != 0;
        const std::uint32_t street = MdrBytes(Count(region ? 21 : 22));
        // With a flag byte the field must also be able to hold a number of this same section: 200
        // streets but 300 regions make it 2 bytes, not 1.
        const std::uint32_t firstStreet = flagByte ? std::max(street, MdrBytes(Count(k))) : street;
        Typed(k, places.size(), 0, f, [&](ByteWriter_t& out, std::size_t i) {
            const MdrPlace_t& p = places[i];
            Field(out, p.first_per_map, MdrBytes(Count(region ? 23 : 24)));
            if (f & 0x1) Field(out, Str(p.string), S);
            if (f & 0x2) Field(out, p.first_street, firstStreet);
            // These references are as wide as a whole record of sections 25 to 27. When that
            // section is absent the width is 0, and a value other than 0 throws.
            if (f & 0x4) Field(out, p.first_city, RecordSize(region ? 27 : 25));
            if (!region && (f & 0x8)) Field(out, p.first_region, RecordSize(26));
            // The width of 0 to 3 bytes comes from the flags; at 0 the value must be 0 as well.
            Field(out, p.street_count_start, region ? (f >> 3) & 3 : (f >> 4) & 3);
            if (f & (region ? 0x20u : 0x40u)) out.U16(p.value16);
            if (flagByte) out.U8(p.flag_byte);
            if (f & (region ? 0x80u : 0x100u)) Field(out, p.section35, MdrBytes(Count(35)));
            if (region && (f & 0x100) && Count(42) > 1) Field(out, p.section42, MdrBytes(Count(42)));
            if (!region && (f & 0x200)) Field(out, p.second_first_street, MdrBytes(Count(22)));
        });
    }

    const Mdr_t& m;
    std::map<int, Built_t> s;
    std::map<int, std::size_t> counts;
    // Plain string offset → coded one.
    std::map<std::uint32_t, std::uint32_t> coded_offsets;
    // Widths shared by the record writers; Build sets them before the first record that uses them.
    std::uint32_t M = 1, S = 3, R = 2;
};

// The sections with their offsets from the start of the subfile, and in tail everything that
// follows the header. An extension or delimiter offset of 0 means there is none.
struct Layout_t {
    std::map<int, Built_t> sections;
    std::map<int, std::uint32_t> offsets;
    std::map<int, std::uint32_t> companions;
    std::uint32_t extension = 0;
    std::uint32_t delimiter = 0;
    Bytes_t tail;
};

Layout_t Lay(const Mdr_t& mdr) {
    Layout_t layout;
    layout.sections = Builder_t(mdr).Build();
    // Positions start at the header length, since BuildMdr appends the tail straight after the
    // header bytes.
    std::uint32_t at = std::max<std::uint32_t>(mdr.header.length, 21);
    ByteWriter_t tail;
    // Sections lie in order of their number; an empty one shares its offset with whatever comes
    // next. Companions follow after the last section.
    for (const auto& [number, built] : layout.sections) {
        layout.offsets[number] = at + static_cast<std::uint32_t>(tail.Size());
        tail.Append(built.data);
    }
    for (const auto& [number, built] : layout.sections) {
        if (!built.companion.empty()) {
            layout.companions[number] = at + static_cast<std::uint32_t>(tail.Size());
            tail.Append(built.companion);
        }
    }
    if (!mdr.extensions.empty() || mdr.extension_length) {
        layout.extension = at + static_cast<std::uint32_t>(tail.Size());
        // The length covers its own 2 bytes and rows of 14 (4 + 4 + 2 + 4), so two rows give 30. A
        // given extension_length changes only this stored value; the header's size still follows
        // the rows.
        tail.U16(mdr.extension_length.value_or(static_cast<std::uint16_t>(2 + 14 * mdr.extensions.size())));
        for (const auto& e : mdr.extensions) {
            tail.U32(e[0]).U32(e[1]).U16(e[2]).U32(e[3]);
        }
    }
    if (mdr.delimiter) {
        layout.delimiter = at + static_cast<std::uint32_t>(tail.Size());
        // One byte wider than the text, so that a zero ends it.
        tail.Text(*mdr.delimiter, mdr.delimiter->size() + 1);
    }
    layout.tail = tail.Get();
    return layout;
}

}  // namespace

std::uint32_t MdrBytes(std::uint32_t value) {
    // At least 1, also for 0, so a reference into an empty section still takes a byte. 255 needs
    // one byte and 256 two.
    return value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
}

// Lays out the whole index again and gives the section's real place, whatever offset override the
// header carries; 0 when the section is absent.
std::uint32_t MdrSectionOffset(const Mdr_t& mdr, int section) {
    const Layout_t layout = Lay(mdr);
    const auto found = layout.offsets.find(section);
    return found == layout.offsets.end() ? 0 : found->second;
}

Bytes_t BuildMdr(const Mdr_t& mdr) {
    const Layout_t layout = Lay(mdr);
    HeaderWriter_t h(mdr.header);
    h.Put(21, 2, mdr.code_page).Put(23, 2, mdr.sort_id).Put(25, 2, mdr.sort_version);
    for (const auto& [number, built] : layout.sections) {
        const Slot_t slot = SlotOf(number);
        const std::uint32_t o = slot.offset;
        MdrOverride_t over;
        const auto found = mdr.overrides.find(number);
        if (found != mdr.overrides.end()) over = found->second;
        // The overrides change only the descriptor. The section's bytes stay as laid out, so a
        // test can have a header that disagrees with its data.
        const std::uint32_t offset = over.offset.value_or(layout.offsets.at(number));
        const std::uint32_t size = over.size.value_or(static_cast<std::uint32_t>(built.data.size()));
        const std::uint32_t recordSize = over.record_size.value_or(built.record_size);
        h.Put(o, 4, offset).Put(o + 4, 4, size);
        switch (slot.form) {
        case Form_t::Standard:
        case Form_t::Long:
            h.Put(o + 8, 2, recordSize).Put(o + 10, 4, built.flags);
            if (slot.form == Form_t::Long) {
                const auto companion = layout.companions.find(number);
                h.Put(o + 14, 4, companion == layout.companions.end() ? 0 : companion->second);
                h.Put(o + 18, 4, static_cast<std::uint32_t>(built.companion.size()));
            }
            break;
        case Form_t::Short: h.Put(o + 8, 4, built.third); break;
        case Form_t::String: h.Put(o + 8, 1, built.encoding); break;
        case Form_t::Wide: h.Put(o + 8, 4, recordSize).Put(o + 12, 4, built.flags); break;
        }
    }
    // Single values in the gaps between descriptors: the first two lie between those of sections
    // 41 and 42, the third between 42 and 43.
    h.Put(616, 4, mdr.value_a).Put(620, 4, mdr.value_b).Put(640, 4, mdr.value_c);
    if (layout.extension != 0) {
        h.Put(660, 4, layout.extension).Put(664, 4, static_cast<std::uint32_t>(2 + 14 * mdr.extensions.size()));
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Nine 4-byte values row by row from 668 to 703, right up to the delimiter's offset at
            // 704.
            h.Put(668 + 12 * i + 4 * j, 4, mdr.filters[i][j]);
        }
    }
    h.Put(704, 4, layout.delimiter);
    Bytes_t bytes = h.Bytes();
    bytes.insert(bytes.end(), layout.tail.begin(), layout.tail.end());
    return bytes;
}

MdrRaw_t RawSection(std::uint32_t record_size, std::size_t count, std::uint32_t flags, std::uint8_t fill) {
    MdrRaw_t raw;
    raw.record_size = record_size;
    raw.flags = flags;
    raw.data.resize(record_size * count);
    for (std::size_t i = 0; i < raw.data.size(); ++i) {
        // Counts up from fill and wraps after 255. A count of 0 leaves the data empty but keeps
        // the record size.
        raw.data[i] = static_cast<std::uint8_t>(fill + i);
    }
    return raw;
}

Mdr_t ExampleIndex() {
    Mdr_t m;
    m.code_page = 1250;
    m.sort_id = 7;
    m.sort_version = 0x8002;
    // More than 255 maps make each map number 2 bytes wide, which map numbers such as 299 and 300
    // below rely on.
    for (std::uint32_t i = 0; i < 300; ++i) {
        m.maps.push_back(1000 + i);
    }
    m.map_record_size = 6;
    // The strings start at 0 and 6, the offsets used in the tables below.
    m.strings = Bytes_t{'A', 'L', 'P', 'H', 'A', 0, 'B', 'E', 'T', 'A', 0};

    m.city_flags = 0x1 | 0x4 | 0x8 | 0x100 | 0x200 | 0x400 | 0x1000 | 0x2000;
    m.cities = {{1, 0x1234, 0xABCDEF, 0x4003, 6, 2, 1, 0x85, 299, false},
                {300, 7, 5, 12, 0, 1, 2, 0x40 | 3, 2, true},
                {2, 0x7FFF, 0, 0, 0, 3, 0, 0xC0, 1, false}};
    m.postal_flags = 0x1 | 0x4;
    m.postals = {{3, 0x1FF, 6}, {299, 2, 0}};
    // Streets: a string, the extra byte, a 2-byte packed value of a mark,
    // 5 small bits and 10 number bits.
    m.street_flags = 0x1 | 0x20 | (2u << 6) | (5u << 9);
    m.streets = {{1, 0x111111, 0, 0xE1, true, 31, 1023, 0, false, false},
                 {2, 0x222222, 6, 0, false, 4, 77, 0, false, false},
                 {3, 0x333333, 0, 9, true, 0, 0, 0, false, false}};
    m.types9 = {{0x2F, 1}, {0x30, 3}};
    // Gives a 4-byte label, a 3-byte place, a string, a flag byte, a 2-byte chain and a 1-byte
    // extra, with index and subdivision packed in 32 bits.
    m.point_flags = 0x1 | (1u << 2) | 0x2 | 0x100 | 0x200 | 0x400 | 0x800 | (2u << 14) | (1u << 17);
    m.points = {{1, 0x345, 0x12, true, 0x01000005, 0x800007, 0, 0xC7, 2, 9},
                {2, 0xFFF, 0xFFFF, false, 0x40000002, 0, 6, 0x01, 0, 0},
                {299, 1, 1, false, 0x00000010, 0x123, 0, 0x40, 0, 255}};
    for (std::uint32_t i = 0; i < m.points.size(); ++i) {
        m.types10.push_back({static_cast<std::uint8_t>(0x10 + i), i + 1});
    }
    m.labels34 = {{0x00ABCDEF, 0x3F}, {0x80000001, 0x80}};
    m.region_names = {{1, 3, 4, 0}, {2, 5, 0xFFFF, 6}};
    m.country_names = {{1, 0, 4, 6}};
    m.region_maps = {{1, 3, 4, 0x10}, {3, 3, 4, 0x20}, {2, 5, 4, 0x30}};
    m.country_maps = {{1, 0, 4, 0x40}, {2, 0, 9, 0x50}};

    m.flags20 = 0x1 | 0x4 | (1u << 3) | (2u << 6);
    m.streets20 = {{5, 0x1, 0, 0x20, true, 3, 31, 0, false, false}, {6, 0x2, 6, 0x21, false, 0, 1, 0, false, false}};
    // The reference form with both marks, in records of 2 bytes.
    m.flags21 = 0x1000 | 0x10000 | 0x20000;
    m.reference_size21 = 2;
    m.streets21 = {{0, 0, 0, 0, false, 0, 0, 2, true, false}, {0, 0, 0, 0, false, 0, 0, 3, false, true}};
    m.flags22 = 0x1;
    m.streets22 = {{7, 0x77, 0, 0, false, 0, 0, 0, false, false}};

    // These sections set widths in the region and country records: the record sizes 2, 3 and 1 are
    // the widths of the references to them, and the 300 records of section 42 need 2-byte numbers.
    m.raw[27] = RawSection(2, 4);
    m.raw[25] = RawSection(3, 2);
    m.raw[26] = RawSection(1, 2);
    m.raw[35] = RawSection(1, 10);
    m.raw[42] = RawSection(1, 300);
    m.region_flags = 0x1 | 0x2 | 0x4 | (2u << 3) | 0x20 | 0x40 | 0x80 | 0x100;
    m.regions = {{1, 6, 2, 0x1234, 0, 0xBEEF, 0xCAFE, 0x80 | 9, 9, 299, 0},
                 {3, 0, 1, 4, 0, 0, 1, 0x40 | 1, 0, 1, 0}};
    m.country_flags = 0x1 | 0x2 | 0x4 | 0x8 | (1u << 4) | 0x40 | 0x80 | 0x100 | 0x200;
    m.countries = {{1, 0, 1, 0xABCDEF, 0xEE, 0x77, 0x1234, 0xC0 | 2, 5, 0, 1},
                   {2, 6, 1, 0x10, 0x1, 3, 0, 0x00, 3, 0, 0}};
    m.tables41 = {{100, 40, 10, 0xC0000000u | (5u << 24) | (4u << 18) | (3u << 12) | (2u << 6) | 1u,
                   (9u << 17) | (8u << 11) | 7u},
                  {200, 0, 0, 0, 0},
                  {300, 3, 7, 0x3F, 0}};
    // Four more than the 20 bytes of the five values, so each record ends in four zeros.
    m.table41_record_size = 24;
    m.groups43 = {{1, 2}, {1, 1}, {2, 2}};
    m.code_table = Bytes_t(30, 0x42);

    // The flags differ from section to section, so a descriptor read from the wrong slot shows a
    // different value.
    for (int k : {2, 3, 4, 8, 12, 18, 19, 32, 33, 36, 37, 38, 40}) {
        m.raw[k] = RawSection(2, 3, 0x100u * k);
    }
    m.raw[17] = RawSection(0, 0);
    m.raw[17].data = Bytes_t(12, 0x17);
    m.raw[17].third = 0x1717;
    m.raw[30] = RawSection(4, 2, 0x30);
    m.raw[30].companion = Bytes_t(9, 0x30);
    m.raw[31] = RawSection(4, 1, 0x31);
    m.raw[31].companion = Bytes_t(5, 0x31);
    m.raw[39] = RawSection(3, 0, 0x39);
    // Five bytes at a record size of 3 are not a whole number of records; the division gives 1.
    m.raw[39].data = Bytes_t(5, 0x39);
    // Changes only the flags of section 42, so it must come after that section was filled above.
    m.raw[43 - 1].flags = 0x42;

    m.value_a = 0xAAAA0005;
    m.value_b = 0xBBBB;
    m.value_c = 0xCCCC;
    m.extensions = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    m.filters = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    m.delimiter = std::string(" ,;-/'.()");
    return m;
}

}  // namespace mpl::test
