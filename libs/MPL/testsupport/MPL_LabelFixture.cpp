// unity: alone (file-local names that another source of its target defines too)
#include "MPL_LabelFixture.h"

#include "MPL_ObjectFixture.h"

#include <stdexcept>

namespace mpl::test {

namespace {

// Input that a format cannot hold throws here, so a wrong fixture stops at once and does not yield
// misleading bytes.
[[noreturn]] void Fail(const std::string& what) { throw std::invalid_argument("label fixture: " + what); }

void Append(Bytes_t& out, const Bytes_t& more) { out.insert(out.end(), more.begin(), more.end()); }

// Where a character stands in the three 6-bit sets: the set and the code.
bool SixBitPlace(std::uint8_t c, int* set, std::uint32_t* code) {
    // Both ends of a range are inclusive, and code belongs to its first character; the rest count
    // up from there.
    struct Range_t {
        int set;
        std::uint8_t first;
        std::uint8_t last;
        std::uint32_t code;
    };
    // The ranges do not overlap, so their order does not matter. Set 0 leaves codes 27 and 28 free
    // for the set shifts, and no character gets 63, which SixBitLabel uses as the end code.
    static const Range_t kRanges[] = {
        {0, ' ', ' ', 0},      {0, 'A', 'Z', 1},      {0, 0x1D, 0x1F, 29},   {0, '0', '9', 32},
        {0, 0x01, 0x06, 42},   {1, '`', '`', 0},      {1, 'a', 'z', 1},      {1, '{', '~', 27},
        {1, 0x1B, 0x1C, 43},   {2, 0x40, 0x40, 0},    {2, 0x21, 0x2F, 1},    {2, ':', '?', 26},
        {2, 0xB0, 0xB0, 32},   {2, '[', '_', 43},
    };
    for (const Range_t& r : kRanges) {
        if (c >= r.first && c <= r.last) {
            *set = r.set;
            *code = r.code + (c - r.first);
            return true;
        }
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------- encodings

std::vector<std::uint32_t> SixBitCodes(const std::string& text) {
    std::vector<std::uint32_t> codes;
    for (char ch : text) {
        int set = 0;
        std::uint32_t code = 0;
        if (!SixBitPlace(static_cast<std::uint8_t>(ch), &set, &code)) {
            Fail("no 6-bit code for a character of \"" + text + "\"");
        }
        // A shift counts for one character only, so each character outside set 0 brings its own:
        // "Ab" becomes 1, 27, 2.
        if (set != 0) {
            codes.push_back(set == 1 ? 27 : 28);
        }
        codes.push_back(code);
    }
    return codes;
}

Bytes_t PackSixBit(const std::vector<std::uint32_t>& codes, bool pad_ones) {
    BitPacker_t packer(BitOrder_t::MsbFirst);
    for (std::uint32_t code : codes) {
        packer.Put(code, 6);
    }
    // Fills the last byte bit by bit. Three codes take 18 bits and get 6 padding bits, ones or
    // zeros as pad_ones says.
    while (packer.BitCount() % 8 != 0) {
        packer.Put(pad_ones ? 1 : 0, 1);
    }
    return packer.Bytes();
}

// Normally code 63 closes the label. With early_end no end code is added, and the one bits that
// fill the last byte stand in its place: one code leaves 2 of them, two codes 4 and three codes 6,
// which is a whole code 63 again.
Bytes_t SixBitLabel(const std::string& text, bool early_end) {
    std::vector<std::uint32_t> codes = SixBitCodes(text);
    if (!early_end) {
        codes.push_back(63);
        return PackSixBit(codes);
    }
    // Four codes fill three bytes exactly and leave no bits for the mark. An empty text has no
    // codes and fails here too.
    if (codes.size() * 6 % 8 == 0) {
        Fail("an early end needs a partly used last byte");
    }
    return PackSixBit(codes, true);
}

// The top bit of the last byte ends the text, so "AB" becomes 0x41 0xC2. An empty text still needs
// a byte to carry the mark and becomes 0x80.
Bytes_t SevenBitLabel(const std::string& text) {
    Bytes_t out(text.begin(), text.end());
    if (out.empty()) {
        out.push_back(0);
    }
    // Runs before the end mark is set, since the mark itself would fail this test.
    for (std::uint8_t& b : out) {
        if (b > 0x7F) Fail("a 7-bit text holds a byte above 0x7F");
    }
    out.back() |= 0x80;
    return out;
}

Bytes_t EightBitLabel(const std::string& text) {
    Bytes_t out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// The short form packs the length into the top two bits of the second byte: length 2 and kind 5
// give 0x85. The long form leaves those bits clear and adds a length byte, which is why a short
// length cannot be 0 and a kind must fit in 6 bits.
Bytes_t Escape(std::uint32_t length, std::uint8_t kind, bool long_form) {
    if (!long_form) {
        if (length < 1 || length > 3 || kind > 63) Fail("a short escape holds a length of 1 to 3");
        return Bytes_t{0x07, static_cast<std::uint8_t>((length << 6) | kind)};
    }
    if (kind > 63 || length > 255) Fail("a long escape's kind is below 64");
    return Bytes_t{0x07, kind, static_cast<std::uint8_t>(length)};
}

// The code must have been built: its block needs at least the size byte that is skipped here.
Bytes_t CodeBlob(const BuiltCode_t& code) {
    // The table block's own one-byte size field gives way to the blob's.
    const Bytes_t table(code.block.begin() + 1, code.block.end());
    Bytes_t out = Varint(static_cast<std::uint32_t>(table.size()));
    Append(out, table);
    return out;
}

// ---------------------------------------------------------------- places

namespace {

// Writes the low n bytes, lowest first. With n of 0 it writes nothing, which CountryTable relies
// on when records carry no value. The 64-bit value keeps shifts defined up to n of 8.
void PutLe(Bytes_t& out, std::uint64_t value, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The fewest bytes that hold the limit itself: 255 takes one, 256 takes two. A limit of 0 would
// also give one, so SetCountries handles it beforehand.
std::uint32_t ValueBytes(std::uint32_t limit) {
    return limit < 0x100 ? 1 : limit < 0x10000 ? 2 : limit < 0x1000000 ? 3 : 4;
}

}  // namespace

// Each record is 5 bytes, or 7 with the extension, and SetCities must declare the same sizes. The
// first three bytes hold either a label number or a point index and its 2-byte partner; the
// parent's top bit tells which, so the parent itself keeps 15 bits.
Bytes_t CityTable(const std::vector<CityRecord_t>& records, bool extension) {
    Bytes_t out;
    for (const CityRecord_t& r : records) {
        std::uint32_t parent = r.parent & 0x7FFF;
        std::uint32_t index = 0;
        if (r.point) {
            index = r.point->second;
            // Only the low byte fits here. Bits 8 to 12 go into the extension word, so index 0x123
            // is stored as 0x23 here and 1 there; an index above 255 therefore needs the
            // extension.
            out.push_back(static_cast<std::uint8_t>(index));
            PutLe(out, r.point->first, 2);
            parent |= 0x8000;
        } else {
            PutLe(out, r.label & 0x3FFFFF, 3);
        }
        PutLe(out, parent, 2);
        if (extension) {
            // From the low end: six bits of language, two of variant, five of the index's upper
            // part, the extended bit, and two of group.
            PutLe(out,
                  (r.ext.language & 0x3Fu) | ((r.ext.variant & 3u) << 6) | (((index >> 8) & 0x1Fu) << 8) |
                      (r.extended ? 0x2000u : 0u) | (std::uint32_t(r.ext.group & 3) << 14),
                  2);
        }
    }
    return out;
}

Bytes_t RegionTable(const std::vector<RegionRecord_t>& records, bool extension) {
    Bytes_t out;
    for (const RegionRecord_t& r : records) {
        PutLe(out, r.country, 2);
        // The label number keeps 22 bits, and the group takes the two above it whether or not the
        // extension byte follows.
        PutLe(out, (r.label & 0x3FFFFF) | (std::uint32_t(r.ext.group & 3) << 22), 3);
        if (extension) out.push_back(static_cast<std::uint8_t>((r.ext.language & 0x3F) | ((r.ext.variant & 3) << 6)));
    }
    return out;
}

Bytes_t CountryTable(const std::vector<CountryRecord_t>& records, bool extension, std::uint32_t value_bytes) {
    Bytes_t out;
    for (const CountryRecord_t& r : records) {
        PutLe(out, (r.label & 0x3FFFFF) | (std::uint32_t(r.ext.group & 3) << 22), 3);
        if (extension) out.push_back(static_cast<std::uint8_t>((r.ext.language & 0x3F) | ((r.ext.variant & 3) << 6)));
        PutLe(out, r.value, value_bytes);
    }
    return out;
}

void LabelFile_t::SetCities(const std::vector<CityRecord_t>& records, bool extension, std::uint32_t flags) {
    LblSection_t section;
    section.record_size = extension ? 7 : 5;
    // Bit 0 announces the extension and follows the argument; flags supplies the other bits.
    section.flags = (extension ? 1u : 0u) | flags;
    const Bytes_t table = CityTable(records, extension);
    section.size = static_cast<std::uint32_t>(table.size());
    SetSection(4, section, table);
}

void LabelFile_t::SetRegions(const std::vector<RegionRecord_t>& records, bool extension) {
    LblSection_t section;
    section.record_size = extension ? 6 : 5;
    section.flags = extension ? 1u : 0u;
    const Bytes_t table = RegionTable(records, extension);
    section.size = static_cast<std::uint32_t>(table.size());
    SetSection(3, section, table);
}

void LabelFile_t::SetCountries(const std::vector<CountryRecord_t>& records, bool extension,
                               std::uint32_t value_limit) {
    // The limit fixes the width of every value. A limit of 300 gives 2 bytes, so with the
    // extension a record is 3 + 1 + 2 = 6 bytes and the flags are 3. A limit of 0 leaves the
    // values out.
    const std::uint32_t valueBytes = value_limit != 0 ? ValueBytes(value_limit) : 0;
    LblSection_t section;
    section.record_size = static_cast<std::uint16_t>(3 + (extension ? 1 : 0) + valueBytes);
    section.flags = (extension ? 1u : 0u) | (valueBytes != 0 ? 2u : 0u);
    const Bytes_t table = CountryTable(records, extension, valueBytes);
    section.size = static_cast<std::uint32_t>(table.size());
    SetSection(2, section, table);
    // Section 28 has no data of its own; its second word carries the limit from which the value
    // width above was derived.
    LblSection_t section28;
    section28.words = {0, value_limit, 0};
    SetSection(28, section28);
}

// ------------------------------------------------------------ label file

LabelFile_t::LabelFile_t(std::uint8_t encoding, std::uint8_t shift, std::uint16_t code_page) {
    m_lbl.encoding = encoding;
    m_lbl.offset_shift = shift;
    m_lbl.code_page = code_page;
    // Puts an empty text first, so that label number 0 is empty. Encodings 11 and 12 cannot encode
    // before they have a code table, so SetCodeTable does it for them.
    if (encoding != 11 && encoding != 12) {
        AddText("");
    }
}

// Call this before adding texts in a coded encoding. A later call changes only how new texts are
// coded; bytes already stored stay as they are.
void LabelFile_t::SetCodeTable(const std::vector<std::string>& texts, std::uint32_t lookup_bits) {
    m_code = BuildCodeTable(TextCodeTable(texts, lookup_bits));
    if (m_data.empty()) {
        AddText("");
    }
}

Bytes_t LabelFile_t::Encode(const std::string& text) const {
    switch (m_lbl.encoding) {
    case 6: return SixBitLabel(text);
    case 7: return SevenBitLabel(text);
    case 11:
    case 12:
        if (m_code.block.empty()) Fail("the coded encodings need a code table");
        return EncodeText(m_code, text);
    default: return EightBitLabel(text);
    }
}

std::uint32_t LabelFile_t::AddBytes(const Bytes_t& bytes, const Bytes_t& trailer) {
    const std::size_t unit = std::size_t(1) << m_lbl.offset_shift;
    // Labels are numbered in units of 1 << offset_shift bytes, so each must start on a unit
    // boundary or its number would lose the low bits. With a shift of 2 and 5 bytes stored, 3
    // filler bytes follow and the number is 2.
    while (m_data.size() % unit != 0) {
        m_data.push_back(0xEE);
    }
    const auto number = static_cast<std::uint32_t>(m_data.size() >> m_lbl.offset_shift);
    Append(m_data, bytes);
    Append(m_data, trailer);
    return number;
}

std::uint32_t LabelFile_t::AddText(const std::string& text, const Bytes_t& trailer) {
    return AddBytes(Encode(text), trailer);
}

// Adds neither filler nor a number; the next AddBytes aligns again.
void LabelFile_t::AppendData(const Bytes_t& bytes) { Append(m_data, bytes); }

// Adds each word as a label and writes a table of 256 entries indexed by byte value, where a byte
// without a word keeps 0. Bit 23 marks a spaced word, so an entry needs at least 3 bytes to keep
// it.
void LabelFile_t::SetWords(const std::map<std::uint8_t, Word_t>& words, std::uint32_t entry_size) {
    std::vector<std::uint32_t> entries(256, 0);
    for (const auto& [byte, word] : words) {
        entries[byte] = AddText(word.text) | (word.spaced ? 0x800000u : 0u);
    }
    Bytes_t table;
    for (std::uint32_t entry : entries) {
        for (std::uint32_t i = 0; i < entry_size; ++i) {
            // Widened to 64 bits because an entry size above 4 would otherwise shift a 32-bit
            // value by 32 or more.
            table.push_back(static_cast<std::uint8_t>(std::uint64_t(entry) >> (8 * i)));
        }
    }
    LblSection_t section;
    section.size = static_cast<std::uint32_t>(table.size());
    section.record_size = static_cast<std::uint16_t>(entry_size);
    SetSection(20, section, table);
}

void LabelFile_t::SetAttachedTable(const std::vector<AttachedRecord_t>& records, std::uint32_t flags,
                                   std::uint16_t record_size) {
    Bytes_t table;
    for (const AttachedRecord_t& r : records) {
        // Bit 23 tells a label from a plain character, and bit 22 adds the space. Label 0x10 with
        // a space gives 0xC00010.
        const std::uint32_t value =
            r.label ? (0x800000u | (*r.label & 0x3FFFFFu) | (r.space ? 0x400000u : 0u)) : r.character;
        for (std::uint32_t i = 0; i < record_size; ++i) {
            // The value takes three bytes; a longer record is filled up with zeros.
            table.push_back(i < 3 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
        }
    }
    LblSection_t section;
    section.size = static_cast<std::uint32_t>(table.size());
    section.record_size = record_size;
    section.flags = flags;
    SetSection(19, section, table);
}

// Only returns the bytes; they reach the file as the trailer of AddText or AddBytes. Coded indexes
// use the text's own table if it has one, otherwise the file's, while uncoded ones end with a zero
// byte.
Bytes_t LabelFile_t::AttachedTrailer(const AttachedText_t& text) const {
    Bytes_t block;
    if (text.coded) {
        block = EncodeText(text.table ? *text.table : m_code, text.indexes);
    } else {
        block.assign(text.indexes.begin(), text.indexes.end());
        block.push_back(0);
    }
    Bytes_t header(text.header_length, 0);
    if (!header.empty()) header[0] = text.first;
    // The length counts the header and the block but not itself.
    Bytes_t out = Varint(static_cast<std::uint32_t>(header.size() + block.size()));
    Append(out, header);
    Append(out, block);
    return out;
}

void LabelFile_t::SetSection(int number, const LblSection_t& values, const Bytes_t& data) {
    m_lbl.sections[number] = values;
    // Empty data removes what an earlier call stored, yet the descriptor stays. Build then leaves
    // its position as given in values.
    if (data.empty()) {
        m_sectionData.erase(number);
    } else {
        m_sectionData[number] = data;
    }
}

std::uint32_t LabelFile_t::DataPosition(std::uint32_t base) const { return base + m_lbl.header.length; }

// Walks the stored sections in the same order as Build, so both agree. Ask only when all texts and
// sections are in, since anything added ahead of a section moves it. With a base of 1000, a
// 200-byte header and 50 data bytes, the first stored section is at 1250. A section without data
// gives 0.
std::uint32_t LabelFile_t::SectionPosition(int number, std::uint32_t base) const {
    std::uint32_t at = DataPosition(base) + static_cast<std::uint32_t>(m_data.size());
    for (const auto& [n, data] : m_sectionData) {
        if (n == number) {
            return at;
        }
        at += static_cast<std::uint32_t>(data.size());
    }
    return 0;
}

Bytes_t LabelFile_t::Build(std::uint32_t base) const {
    // Positions go into a copy, so the same file can be built again at another base.
    Lbl_t lbl = m_lbl;
    lbl.data_position = DataPosition(base);
    lbl.data_size = static_cast<std::uint32_t>(m_data.size());
    for (const auto& [n, data] : m_sectionData) {
        lbl.sections[n].position = SectionPosition(n, base);
    }
    Bytes_t out = BuildLbl(lbl);
    // Every position above assumes the header takes exactly its declared length.
    if (out.size() != lbl.header.length) Fail("a header shorter than its common part");
    Append(out, m_data);
    for (const auto& [n, data] : m_sectionData) {
        Append(out, data);
    }
    return out;
}

// ---------------------------------------------------------------- region

namespace {

constexpr std::uint32_t kRgnHeader = 125;

Bytes_t Blobs(const RgnBlobs_t& rgn) {
    Bytes_t out;
    for (const Bytes_t& blob : rgn.blobs) {
        Append(out, blob);
    }
    return out;
}

}  // namespace

// Lets a caller learn where the tail will land before building: base 1000 and 20 bytes of blobs
// give 1145. It must match the order in which BuildRgnBlobs appends.
std::uint32_t RgnTailPosition(const RgnBlobs_t& rgn, std::uint32_t base) {
    return base + kRgnHeader + static_cast<std::uint32_t>(Blobs(rgn).size());
}

Bytes_t BuildRgnBlobs(const RgnBlobs_t& rgn, std::uint32_t base) {
    const Bytes_t blobs = Blobs(rgn);
    Rgn_t header;
    header.data_position = base + kRgnHeader;
    // The same start as the data position, paired with the size of the blobs alone; the tail is
    // not counted.
    header.value113 = base + kRgnHeader;
    header.value117 = static_cast<std::uint32_t>(blobs.size());
    // Bit 0 is cleared even when the caller sets it.
    header.flags = rgn.flags & ~1u;
    Bytes_t out = BuildRgn(header);
    if (out.size() != kRgnHeader) Fail("the region header is not 125 bytes");
    Append(out, blobs);
    Append(out, rgn.tail);
    return out;
}

}  // namespace mpl::test
