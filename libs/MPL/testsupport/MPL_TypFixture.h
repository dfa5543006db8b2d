#pragma once
// The fixture builder's type subfiles: a header of a chosen length, the
// style records of each kind laid out one after another, and sorted indexes
// whose offsets take as many bytes as their kind's data size needs.

#include "MPL_MapFixture.h"

#include <optional>
#include <utility>

namespace mpl::test {

// A style record of a kind, filed under its index key.
struct TypStyle_t {
    std::uint32_t key = 0;
    Bytes_t record;
};

struct Typ_t {
    CommonHeader_t header = CommonHeader_t{156, "VORLIX TYP"};
    std::uint16_t code_page = 1252;
    std::vector<TypStyle_t> points;
    std::vector<TypStyle_t> lines;
    std::vector<TypStyle_t> areas;
    std::vector<TypStyle_t> extended;
    // The extended index's key width in bits (bytes: (bits + 8) / 8).
    std::uint8_t extended_key_bits = 15;
    // Zeros after the point records, to make the data size reach a value.
    std::size_t point_padding = 0;
    // Extra bytes per index record beyond key and offset.
    std::uint16_t index_slack = 0;
};

// Key and offset widths, from the counts of binary digits.
std::uint32_t TypOffsetBytes(std::uint32_t data_size);
// The index keys of a type and subtype.
std::uint32_t TypPointKey(std::uint32_t type, std::uint32_t subtype);
std::uint32_t TypLineKey(std::uint32_t type, std::uint32_t subtype);
std::uint32_t TypAreaKey(std::uint32_t type, std::uint32_t subtype);

Bytes_t BuildTyp(const Typ_t& typ);

// A name list: its length as a prefix-length number, then the language
// bytes and zero-terminated texts.
Bytes_t TypNames(const std::vector<std::pair<std::uint8_t, std::string>>& names);
// A font record with the colours its flags ask for.
Bytes_t TypFont(std::uint8_t style, std::optional<std::uint32_t> day, std::optional<std::uint32_t> night);

}  // namespace mpl::test
