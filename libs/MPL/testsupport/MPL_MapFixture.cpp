/*
 * Turns plain tables of header values into the bytes of a map's subfiles. Most builders fill a
 * HeaderWriter_t, which drops the fields that do not fit the header's length; the elevation
 * builder writes its bytes straight out. Subfiles gathers the results, and functions in the map
 * can replace a table's output. They leave either as separate files, with positions counted from
 * 0, or as one package, built once for the sizes and again with the real positions.
 */
#include "MPL_MapFixture.h"

#include "GLO_String.h"

#include <algorithm>
#include <stdexcept>

namespace mpl::test {

// ------------------------------------------------------------- HeaderWriter_t

HeaderWriter_t::HeaderWriter_t(const CommonHeader_t& header) {
    ByteWriter_t out;
    WriteCommonHeader(out, header);
    m_bytes = out.Get();
    m_bytes.resize(std::max<std::size_t>(header.length, 0), 0);
    // The resize has just cut into the common header, so it is put back whole. The buffer then
    // ends where the common header does, and Put finds no room for any further field.
    if (header.length < 21) {
        // Shorter than its common header: the header still starts the file.
        m_bytes = out.Get();
    }
}

// A field that ends past the buffer or starts in the common header is skipped, so callers can
// chain every field whatever the length. In a 125-byte header a four-byte field fits at 121 but
// not at 122.
HeaderWriter_t& HeaderWriter_t::Put(std::size_t offset, std::size_t n, std::uint32_t value) {
    if (offset + n > m_bytes.size() || offset < 21) {
        return *this;
    }
    // The lowest byte comes first and bytes above n are dropped: 0x200000 in three bytes is 00 00
    // 20, and a negative bound keeps its low 24 bits.
    for (std::size_t i = 0; i < n; ++i) {
        m_bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return *this;
}

CommonHeader_t HeaderOf(const std::string& type, std::uint16_t length) {
    CommonHeader_t header;
    header.type = type;
    header.length = length;
    return header;
}

namespace {

void PutTreSection(HeaderWriter_t& h, std::size_t offset, const TreSection_t& s) {
    h.Put(offset, 4, s.position).Put(offset + 4, 4, s.size).Put(offset + 8, 2, s.record_size).Put(offset + 10, 1, s.flags);
}

void PadTo(Bytes_t& bytes, std::size_t size) {
    if (bytes.size() < size) {
        bytes.resize(size, 0);
    }
}

std::uint32_t At(std::uint32_t base, std::size_t offset) { return base + static_cast<std::uint32_t>(offset); }

}  // namespace

// ------------------------------------------------------------------- tree

Bytes_t BuildTre(const Tre_t& tre, std::uint32_t base) {
    HeaderWriter_t h(tre.header);
    Bytes_t levels;
    for (const TreLevel_t& level : tre.levels) {
        // Four bytes per level, with the subdivision count low byte first: level 1 with bit 7,
        // resolution 22 and one subdivision gives 81 16 01 00.
        levels.push_back(static_cast<std::uint8_t>(level.level | (level.bit7 ? 0x80 : 0)));
        levels.push_back(level.resolution);
        levels.push_back(static_cast<std::uint8_t>(level.subdivisions));
        levels.push_back(static_cast<std::uint8_t>(level.subdivisions >> 8));
    }
    const std::size_t headerSize = h.Bytes().size();
    // Uses the buffer's size, not header.length, because the two differ for a length below 21. A
    // given position changes only the number in the header; the levels still follow it directly.
    const std::uint32_t levelPosition = tre.level_table_position.value_or(At(base, headerSize));
    Bytes_t levelBytes;
    for (std::uint8_t byte : tre.level_bytes) {
        levelBytes.push_back(byte);
        // Each byte opens a record and zeros fill the rest: 5 and 6 with record size 3 give 05 00
        // 00 06 00 00. For record size 0 the test matters, since adding minus one would remove the
        // byte just pushed.
        levelBytes.resize(levelBytes.size() + (tre.level_bytes_record_size > 0 ? tre.level_bytes_record_size - 1 : 0), 0);
    }
    const std::uint32_t levelBytesPosition = At(base, headerSize + levels.size());

    h.Put(21, 3, static_cast<std::uint32_t>(tre.north)).Put(24, 3, static_cast<std::uint32_t>(tre.east));
    h.Put(27, 3, static_cast<std::uint32_t>(tre.south)).Put(30, 3, static_cast<std::uint32_t>(tre.west));
    h.Put(33, 4, levelPosition).Put(37, 4, tre.level_table_size.value_or(std::uint32_t(levels.size())));
    h.Put(41, 4, tre.subdivision_table_position);
    h.Put(49, 4, tre.section49.position).Put(53, 4, tre.section49.size).Put(57, 2, tre.section49.record_size);
    h.Put(63, 4, tre.flags).Put(69, 2, tre.value69);
    // Has to come after value69: bytes 69 and 70 belong to both, and the word must win when it is
    // set.
    if (tre.word67) h.Put(67, 4, *tre.word67);
    h.Put(120, 4, tre.value120);
    PutTreSection(h, 74, tre.section74);
    PutTreSection(h, 88, tre.section88);
    PutTreSection(h, 102, tre.overview);
    h.Put(116, 4, tre.map_id);
    h.Put(124, 4, tre.section124.position).Put(128, 4, tre.section124.size).Put(132, 2, tre.section124.record_size);
    h.Put(134, 4, tre.flags134);
    h.Put(138, 4, tre.tables_position).Put(146, 2, tre.tables_record_size);
    for (int i = 0; i < 3; ++i) {
        h.Put(148 + 2 * i, 2, tre.tables_count[i]);
    }
    // A size alone is enough to fill these fields, so a header can announce level bytes that do
    // not follow.
    if (!tre.level_bytes.empty() || tre.level_bytes_size) {
        h.Put(188, 4, levelBytesPosition);
        h.Put(192, 4, tre.level_bytes_size.value_or(std::uint32_t(levelBytes.size())));
        h.Put(196, 2, tre.level_bytes_record_size);
    }
    h.Put(206, 1, tre.byte206);

    Bytes_t bytes = h.Bytes();
    bytes.insert(bytes.end(), levels.begin(), levels.end());
    bytes.insert(bytes.end(), levelBytes.begin(), levelBytes.end());
    // The reader takes 207 bytes of every tree header.
    PadTo(bytes, 207);
    return bytes;
}

// ----------------------------------------------------------------- region

Bytes_t BuildRgn(const Rgn_t& rgn, std::uint32_t /*base*/) {
    HeaderWriter_t h(rgn.header);
    h.Put(21, 4, rgn.data_position).Put(25, 4, rgn.data_size);
    // Three groups of seven words fill 29 to 112: the last word lands at 29 + 56 + 24 = 109 and
    // ends where value113 begins.
    for (int g = 0; g < 3; ++g) {
        for (int i = 0; i < 7; ++i) {
            h.Put(29 + 28 * g + 4 * i, 4, rgn.extended[g][i]);
        }
    }
    h.Put(113, 4, rgn.value113).Put(117, 4, rgn.value117).Put(121, 4, rgn.flags);
    Bytes_t bytes = h.Bytes();
    // Appended after the buffer instead of through Put, so the block's 14 bytes are written whole
    // even when the header is too short to hold the flags. The stored extension_length does not
    // change how much is written.
    if ((rgn.flags & 1) != 0) {
        ByteWriter_t block;
        block.U16(rgn.extension_length).U32(rgn.extension[0]).U32(rgn.extension[1]).U32(rgn.extension[2]);
        bytes.insert(bytes.end(), block.Get().begin(), block.Get().end());
    }
    return bytes;
}

// ------------------------------------------------------------------ label

namespace {

// Chooses which values of an LblSection_t a group stores. Descriptor takes position, size, record
// size and flags, One and Three take that many words, and the other kinds each serve the one
// section they are named for.
enum class LabelKind_t { Descriptor, Three, One, Six, Fifteen, TwentySeven };

struct LabelGroup_t {
    int section;
    std::uint32_t offset;
    std::uint32_t length;
    LabelKind_t kind;
};

// The groups follow one another without gaps except at 170 to 191, which BuildLbl fills with the
// code page, sort values and text words. Section 34 ends at 486 + 12 = 498, the default header
// length.
const LabelGroup_t kGroups[] = {
    {2, 31, 14, LabelKind_t::Descriptor},   {3, 45, 14, LabelKind_t::Descriptor},
    {4, 59, 14, LabelKind_t::Descriptor},   {5, 73, 14, LabelKind_t::Descriptor},
    {6, 87, 13, LabelKind_t::Six},          {7, 100, 14, LabelKind_t::Descriptor},
    {8, 114, 14, LabelKind_t::Descriptor},  {9, 128, 14, LabelKind_t::Descriptor},
    {10, 142, 14, LabelKind_t::Descriptor}, {11, 156, 14, LabelKind_t::Descriptor},
    {12, 192, 4, LabelKind_t::One},         {13, 196, 12, LabelKind_t::Three},
    {14, 208, 14, LabelKind_t::Descriptor}, {15, 222, 14, LabelKind_t::Fifteen},
    {16, 236, 14, LabelKind_t::Descriptor}, {17, 250, 14, LabelKind_t::Descriptor},
    {18, 264, 14, LabelKind_t::Descriptor}, {19, 278, 14, LabelKind_t::Descriptor},
    {20, 292, 14, LabelKind_t::Descriptor}, {21, 306, 14, LabelKind_t::Descriptor},
    {22, 320, 14, LabelKind_t::Descriptor}, {23, 334, 12, LabelKind_t::Three},
    {24, 346, 14, LabelKind_t::Descriptor}, {25, 360, 14, LabelKind_t::Descriptor},
    {26, 374, 14, LabelKind_t::Descriptor}, {27, 388, 22, LabelKind_t::TwentySeven},
    {28, 410, 12, LabelKind_t::Three},      {29, 422, 12, LabelKind_t::Three},
    {30, 434, 12, LabelKind_t::Three},      {31, 446, 12, LabelKind_t::Three},
    {32, 458, 14, LabelKind_t::Descriptor}, {33, 472, 14, LabelKind_t::Descriptor},
    {34, 486, 12, LabelKind_t::Three},
};

// A label group is written whole or not at all.
void PutLabelGroup(HeaderWriter_t& h, std::size_t headerLength, const LabelGroup_t& g, const LblSection_t& s) {
    // Put alone would keep the fields that fit: in a 40-byte header, section 2 at 31 would get its
    // position and size but no record size or flags. Here the group stays zero as a whole.
    if (g.offset + g.length > headerLength) {
        return;
    }
    const std::uint32_t o = g.offset;
    switch (g.kind) {
    case LabelKind_t::Descriptor:
    case LabelKind_t::TwentySeven:
        h.Put(o, 4, s.position).Put(o + 4, 4, s.size).Put(o + 8, 2, s.record_size).Put(o + 10, 4, s.flags);
        if (g.kind == LabelKind_t::TwentySeven) {
            h.Put(o + 14, 4, s.words[0]).Put(o + 18, 4, s.words[1]);
        }
        break;
    case LabelKind_t::Six:
        // Only the low byte of words[0] is kept, and words[1] follows it directly, which gives 4 +
        // 4 + 1 + 4 = 13 bytes.
        h.Put(o, 4, s.position).Put(o + 4, 4, s.size).Put(o + 8, 1, s.words[0]).Put(o + 9, 4, s.words[1]);
        break;
    case LabelKind_t::Fifteen:
        h.Put(o, 4, s.position).Put(o + 4, 4, s.size).Put(o + 8, 2, s.record_size);
        h.Put(o + 12, 1, s.words[0]).Put(o + 13, 1, s.words[1]);
        break;
    case LabelKind_t::One:
        h.Put(o, 4, s.words[0]);
        break;
    case LabelKind_t::Three:
        h.Put(o, 4, s.words[0]).Put(o + 4, 4, s.words[1]).Put(o + 8, 4, s.words[2]);
        break;
    }
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> LabelGroupOf(int section) {
    for (const LabelGroup_t& g : kGroups) {
        if (g.section == section) {
            return {g.offset, g.length};
        }
    }
    // Section 1 is missing from kGroups because BuildLbl writes it from Lbl_t's own fields:
    // position, size, shift and encoding, 4 + 4 + 1 + 1 = 10 bytes. Numbers outside 1 to 34 throw.
    if (section == 1) {
        return {21, 10};
    }
    throw std::invalid_argument("no such label section");
}

Bytes_t BuildLbl(const Lbl_t& lbl, std::uint32_t /*base*/) {
    HeaderWriter_t h(lbl.header);
    const std::size_t length = lbl.header.length;
    if (length >= 31) {
        h.Put(21, 4, lbl.data_position).Put(25, 4, lbl.data_size).Put(29, 1, lbl.offset_shift).Put(30, 1, lbl.encoding);
    }
    for (const LabelGroup_t& g : kGroups) {
        const auto found = lbl.sections.find(g.section);
        PutLabelGroup(h, length, g, found == lbl.sections.end() ? LblSection_t() : found->second);
    }
    // The bytes from 170 to 191 are also written together or left zero; the last text word starts
    // at 176 + 12 = 188.
    if (length >= 192) {
        h.Put(170, 2, lbl.code_page).Put(172, 2, lbl.sort_id).Put(174, 2, lbl.sort_version);
        for (int i = 0; i < 4; ++i) {
            h.Put(176 + 4 * i, 4, lbl.text_words[i]);
        }
    }
    return h.Bytes();
}

// ----------------------------------------------------------- road network

Bytes_t BuildNet(const Net_t& net) {
    // Bytes without a field, such as 49 to 52, keep the buffer's zeros, and a shorter
    // header.length loses the fields at the end.
    HeaderWriter_t h(net.header);
    h.Put(21, 4, net.section1[0]).Put(25, 4, net.section1[1]).Put(29, 1, net.byte29);
    h.Put(30, 4, net.section2[0]).Put(34, 4, net.section2[1]).Put(38, 1, net.byte38);
    h.Put(39, 4, net.section3[0]).Put(43, 4, net.section3[1]).Put(47, 2, net.section3_record_size);
    h.Put(53, 1, net.byte53).Put(54, 1, net.byte54);
    h.Put(55, 4, net.value55).Put(59, 4, net.source59).Put(63, 4, net.flags63);
    h.Put(67, 4, net.section4[0]).Put(71, 4, net.section4[1]).Put(75, 1, net.byte75);
    h.Put(76, 4, net.section3_bits[0]).Put(80, 4, net.section3_bits[1]).Put(84, 2, net.section3_bits_record_size);
    h.Put(86, 4, net.section5[0]).Put(90, 4, net.section5[1]).Put(94, 2, net.section5_record_size);
    h.Put(96, 4, net.value96);
    return h.Bytes();
}

// ----------------------------------------------------------- routing node

Bytes_t BuildNod(const Nod_t& nod) {
    // Bytes 45 to 48 and 60 to 62 have no field and stay zero.
    HeaderWriter_t h(nod.header);
    h.Put(21, 4, nod.section1[0]).Put(25, 4, nod.section1[1]).Put(29, 4, nod.flags);
    h.Put(33, 1, nod.bytes33[0]).Put(34, 1, nod.bytes33[1]).Put(35, 2, nod.value35);
    h.Put(37, 4, nod.section2[0]).Put(41, 4, nod.section2[1]);
    h.Put(49, 4, nod.section3[0]).Put(53, 4, nod.section3[1]).Put(57, 2, nod.section3_record_size);
    h.Put(59, 1, nod.byte59);
    h.Put(63, 4, nod.section4[0]).Put(67, 4, nod.section4[1]);
    for (int i = 0; i < 8; ++i) {
        h.Put(71 + 4 * i, 4, nod.words[i]);
    }
    h.Put(103, 4, nod.section5[0]).Put(107, 4, nod.section5[1]).Put(111, 2, nod.section5_record_size);
    h.Put(113, 4, nod.section6[0]).Put(117, 4, nod.section6[1]).Put(121, 2, nod.section6_record_size);
    h.Put(123, 4, nod.entry_word);
    return h.Bytes();
}

// -------------------------------------------------------------- elevation

Bytes_t BuildDem(const Dem_t& dem, std::uint32_t base) {
    // The header's fields are written whatever its length: a short header
    // is read for all of them.
    ByteWriter_t out;
    WriteCommonHeader(out, dem.header);
    // The records start after the 21 bytes of the common header and the 20 written next. They stay
    // at 41 even when header.length says something else.
    const std::uint32_t table = base + 41;
    out.U32(dem.flags).U16(dem.zoom_count.value_or(static_cast<std::uint16_t>(dem.zooms.size()))).U32(0);
    out.U16(dem.record_size).U32(table).U32(dem.word37);
    for (const DemZoom_t& z : dem.zooms) {
        ByteWriter_t r;
        r.U8(z.layer).U8(z.level).U32(z.a).U32(z.b).U32(z.c).U32(z.d).U16(z.value17).U32(z.e).U32(z.f);
        r.U16(z.value27).U16(z.value29).U32(z.first).U32(z.second);
        r.U32(static_cast<std::uint32_t>(z.g)).U32(static_cast<std::uint32_t>(z.h));
        r.U32(static_cast<std::uint32_t>(z.i)).U32(static_cast<std::uint32_t>(z.j));
        r.U16(z.value55_low).U16(z.value55_high);
        Bytes_t record = r.Get();
        // The fields above take 60 bytes, the default record size. A size of 50 cuts the last ten,
        // 64 adds four zeros, and 0 still leaves one byte per zoom while the header keeps the 0.
        record.resize(std::max<std::size_t>(dem.record_size, 1), 0);
        out.Append(record);
    }
    return out.Get();
}

// ----------------------------------------------------------------- a map

namespace {

std::map<Section_t, Bytes_t> Subfiles(const Map_t& map, const std::map<Section_t, std::uint32_t>& bases) {
    const auto base = [&bases](Section_t s) {
        const auto found = bases.find(s);
        return found == bases.end() ? 0u : found->second;
    };
    std::map<Section_t, Bytes_t> subfiles;
    subfiles[Section_t::Tre] = BuildTre(map.tre, base(Section_t::Tre));
    subfiles[Section_t::Rgn] = BuildRgn(map.rgn, base(Section_t::Rgn));
    subfiles[Section_t::Lbl] = BuildLbl(map.lbl, base(Section_t::Lbl));
    if (map.net) subfiles[Section_t::Net] = BuildNet(*map.net);
    if (map.nod) subfiles[Section_t::Nod] = BuildNod(*map.nod);
    if (map.dem) subfiles[Section_t::Dem] = BuildDem(*map.dem, base(Section_t::Dem));
    // Comes last so that a function replaces the table's output for its section; it can also add a
    // section that has no table.
    for (const auto& [section, build] : map.built) {
        subfiles[section] = build(base(section));
    }
    return subfiles;
}

}  // namespace

std::map<Section_t, Bytes_t> BuildSubfiles(const Map_t& map) { return Subfiles(map, {}); }

// The functions in map.built run twice here and must give the same size both times. The first pass
// only supplies sizes; if one changed, the bases taken from SectionPosition would no longer match
// the package.
Bytes_t BuildMapPackage(const Map_t& map) {
    Package_t package;
    package.sections = Subfiles(map, {});
    // Sizes do not depend on the positions: place, then build in place.
    std::map<Section_t, std::uint32_t> bases;
    for (const auto& section : package.sections) {
        bases[section.first] = SectionPosition(package, section.first);
    }
    package.sections = Subfiles(map, bases);
    return BuildPackage(package);
}

// The database decides the form: a packaged one gets a single file, any other gets one file per
// subfile, with positions counted from 0.
void AddMap(MapsDatabase_t& database, const std::string& name, const Map_t& map) {
    const std::wstring wide = glo::CStringToWide(name.c_str(), glo::AsciiCodePage);
    if (database.IsPackaged()) {
        database.Add(wide + L".VMP", BuildMapPackage(map));
        return;
    }
    for (const auto& [section, bytes] : BuildSubfiles(map)) {
        database.Add(wide + glo::CStringToWide(Extension(section), glo::AsciiCodePage), bytes);
    }
}

}  // namespace mpl::test
