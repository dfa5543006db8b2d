#pragma once
// The fixture builder's label subfiles: label texts in every stored encoding
// from a table of texts (6-bit codes with their shifts, 7-bit, 8-bit, double
// byte, and the coded forms with a code table in the region subfile, a word
// table and attached texts), the label header's other sections (places,
// section 14 and the like) placed after the label data, and region subfiles
// that carry code table blobs and labels of their own. The character tables
// are written out here from the format's tables, not taken from the reader.

#include "MPL_CodeFixture.h"
#include "MPL_MapFixture.h"

#include <optional>

namespace mpl::test {

// ------------------------------------------------------------- encodings

// The 6-bit codes of a text: characters of the other two sets after their
// shift code (27 or 28). Characters no set holds are an error.
std::vector<std::uint32_t> SixBitCodes(const std::string& text);
// Codes packed most significant bit first, four to three bytes; the last
// byte is padded with zero bits, or with one bits when pad_ones is set.
Bytes_t PackSixBit(const std::vector<std::uint32_t>& codes, bool pad_ones = false);
// A text's codes and the end code 63; with early_end no end code, the last
// byte padded with one bits (so the text ends by its padding) - then the
// codes must leave part of the last byte free.
Bytes_t SixBitLabel(const std::string& text, bool early_end = false);
// Bit 7 on the last byte (an empty text is one zero byte with bit 7).
Bytes_t SevenBitLabel(const std::string& text);
// The bytes and a zero.
Bytes_t EightBitLabel(const std::string& text);

// An escape: 0x07 and the kind byte (length below 4 and kind below 64), or
// 0x07, a kind below 64 and the length byte; its block follows the label.
Bytes_t Escape(std::uint32_t length, std::uint8_t kind = 1, bool long_form = false);

// A code table blob of the region subfile: the leading size and the table.
Bytes_t CodeBlob(const BuiltCode_t& code);

// ------------------------------------------------------------ label file

// A word of the word table: the byte value stands for the text (a coded
// label), spaced or not.
struct Word_t {
    std::string text;
    bool spaced = false;
};

// An attached text after a label: its bytes (indexes of records of the
// attached-text table, each from 1, then a zero) in plain or coded form, with
// a per-text header of header_length bytes whose first byte is first.
struct AttachedText_t {
    std::string indexes;
    std::uint32_t header_length = 0;
    std::uint8_t first = 0;
    bool coded = false;
    // The coded form's table (a blob of the region subfile).
    std::optional<BuiltCode_t> table;
};

// A record of the attached-text table.
struct AttachedRecord_t {
    // A character, or (with label set) a label whose text is appended.
    std::uint8_t character = 0;
    std::optional<std::uint32_t> label;
    bool space = false;
};

// ---------------------------------------------------------------- places

// The language, variant flags and group position of a place's record.
struct PlaceExtension_t {
    std::uint8_t language = 0;
    std::uint8_t variant = 0;
    std::uint8_t group = 0;
};

struct CityRecord_t {
    std::uint32_t label = 0;
    // A city given by a point: its subdivision and index (13 bits), and
    // whether the point is an extended one.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> point;
    bool extended = false;
    // Bits 0-13 a region number, with bit 14 a country number.
    std::uint16_t parent = 0;
    PlaceExtension_t ext;
};

struct RegionRecord_t {
    std::uint16_t country = 0;
    std::uint32_t label = 0;
    PlaceExtension_t ext;
};

struct CountryRecord_t {
    std::uint32_t label = 0;
    PlaceExtension_t ext;
    // The numbered value as stored (v stands for v - 1, 0 for none).
    std::uint32_t value = 0;
};

// Each table's records; with extension the records carry it.
Bytes_t CityTable(const std::vector<CityRecord_t>& records, bool extension);
Bytes_t RegionTable(const std::vector<RegionRecord_t>& records, bool extension);
Bytes_t CountryTable(const std::vector<CountryRecord_t>& records, bool extension, std::uint32_t value_bytes);

class LabelFile_t {
public:
    // A label subfile of the encoding; its first label (number 0) is empty.
    explicit LabelFile_t(std::uint8_t encoding, std::uint8_t shift = 0, std::uint16_t code_page = 1252);

    std::uint8_t Encoding() const { return m_lbl.encoding; }
    // The coded encodings' code table: it must cover every byte of the texts
    // added after it (and their zeros).
    void SetCodeTable(const std::vector<std::string>& texts, std::uint32_t lookup_bits = 0);
    const BuiltCode_t& Code() const { return m_code; }

    // The text in the file's encoding (the coded ones through the table).
    Bytes_t Encode(const std::string& text) const;
    // A label of the given bytes followed by a trailer (escape blocks, an
    // attached text); answers its label number.
    std::uint32_t AddBytes(const Bytes_t& bytes, const Bytes_t& trailer = Bytes_t());
    std::uint32_t AddText(const std::string& text, const Bytes_t& trailer = Bytes_t());
    // The label's offset in the label data.
    std::uint32_t OffsetOf(std::uint32_t label) const { return label << m_lbl.offset_shift; }
    // Bytes appended to the label data as they are (beyond every label).
    void AppendData(const Bytes_t& bytes);

    // The word table (label section 20): each word becomes a label.
    void SetWords(const std::map<std::uint8_t, Word_t>& words, std::uint32_t entry_size = 3);
    // The attached-text table (label section 19) and its flags word.
    void SetAttachedTable(const std::vector<AttachedRecord_t>& records, std::uint32_t flags,
                          std::uint16_t record_size = 3);
    // The trailer of a label with an attached text: its length number, the
    // header and the bytes.
    Bytes_t AttachedTrailer(const AttachedText_t& text) const;

    // A section's header values and its data, placed after the label data;
    // the position is filled in (an empty data leaves it as given).
    void SetSection(int number, const LblSection_t& values, const Bytes_t& data = Bytes_t());
    // The place tables as label sections 4, 3 and 2; the countries' values
    // take as many bytes as section 28's second word needs.
    void SetCities(const std::vector<CityRecord_t>& records, bool extension, std::uint32_t flags = 0);
    void SetRegions(const std::vector<RegionRecord_t>& records, bool extension);
    void SetCountries(const std::vector<CountryRecord_t>& records, bool extension, std::uint32_t value_limit = 0);

    // Header values beyond the sections.
    Lbl_t& Header() { return m_lbl; }

    Bytes_t Build(std::uint32_t base = 0) const;
    // Where Build(base) puts a section's data and the label data.
    std::uint32_t SectionPosition(int number, std::uint32_t base = 0) const;
    std::uint32_t DataPosition(std::uint32_t base = 0) const;

private:
    Lbl_t m_lbl;
    BuiltCode_t m_code;
    Bytes_t m_data;
    std::map<int, Bytes_t> m_sectionData;
};

// A region subfile that holds code table blobs (the coded encodings'
// tables) and, after them, bytes of its own (labels referred to with bit 31):
// their position is tail_position(base).
struct RgnBlobs_t {
    std::vector<Bytes_t> blobs;
    Bytes_t tail;
    std::uint32_t flags = 0;
};

Bytes_t BuildRgnBlobs(const RgnBlobs_t& rgn, std::uint32_t base = 0);
std::uint32_t RgnTailPosition(const RgnBlobs_t& rgn, std::uint32_t base = 0);

}  // namespace mpl::test
