#pragma once
// The fixture builder's sort subfiles: sort descriptions from tables of
// characters with their weights, contractions, expansions and Unicode
// pages, laid out with the builder's own reading of the format.

#include "MPL_MapFixture.h"

namespace mpl::test {

// A weight unit: the weights of levels 0 to 4.
using SortUnit_t = std::array<std::uint32_t, 5>;

struct SortChar_t {
    // One to eight units; more than one go to the expansion table.
    std::vector<SortUnit_t> units = {SortUnit_t{}};
    // Can be the second character of a contraction (the builder also sets
    // it for every character that follows a contraction's owner).
    bool second = false;
    // A lead byte that redirects to this sub-description of directory 2.
    std::optional<std::uint32_t> redirect;
};

struct SortContraction_t {
    std::string text;
    std::vector<SortUnit_t> units = {SortUnit_t{}};
    // The character whose list holds it: the text's first byte, or given
    // (a redirected double-byte character's trail byte).
    std::optional<std::uint8_t> owner;
};

struct SortDescription_t {
    std::uint16_t id = 1;
    std::uint16_t version = 1;
    std::uint16_t code_page = 1252;
    std::uint32_t flags = 0;
    // Codes 1 to 255; the others get one unit of zero weights.
    std::map<std::uint8_t, SortChar_t> chars;
    std::vector<SortContraction_t> contractions;
    // Code points above 254, in pages of 256 records.
    std::map<std::uint32_t, SortChar_t> unicode;
    std::array<std::uint32_t, 2> directory_words = {};
};

struct Srt_t {
    CommonHeader_t header = HeaderOf("VORLIX SRT", 37);
    std::vector<SortDescription_t> directory1;
    std::vector<SortDescription_t> directory2;
    std::uint16_t directory_record_size = 16;
};

Bytes_t BuildSrt(const Srt_t& srt);

// The bit widths of the five levels' weights under a description's flags.
std::array<std::uint32_t, 5> SortLevelWidths(std::uint32_t flags);

// One description of single-byte characters: each listed character weighs
// its given level-0..2 weights; all others are ignorable.
SortDescription_t SimpleDescription(std::uint16_t id, std::uint16_t version,
                                    const std::map<char, SortUnit_t>& weights, std::uint32_t flags = 0x202);

}  // namespace mpl::test
