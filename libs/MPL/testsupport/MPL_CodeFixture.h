#pragma once
// The fixture builder's Huffman code tables: canonical codes from code
// lengths, the table block with its range entries, optional look-up table
// and symbol table, and bit streams of coded symbols.

#include "MPL_Fixture.h"

namespace mpl::test {

struct CodeSymbol_t {
    std::uint32_t symbol = 0;
    std::uint32_t length = 1;
};

struct CodeTable_t {
    // Symbols with their code lengths; codes are given in order of length,
    // then of this list.
    std::vector<CodeSymbol_t> symbols;
    // Bits of the look-up table (0: none).
    std::uint32_t lookup_bits = 0;
    bool bit_packed = false;
    std::uint32_t symbol_width = 8;
    // Bytes of the symbol index in a range entry, and of the leading size
    // field (1 to 4 each).
    std::uint32_t index_bytes = 1;
    std::uint32_t size_field_bytes = 1;
};

struct Code_t {
    std::uint32_t code = 0;
    std::uint32_t length = 0;
};

struct BuiltCode_t {
    Bytes_t block;
    std::map<std::uint32_t, Code_t> codes;
    std::uint32_t code_width = 0;
};

BuiltCode_t BuildCodeTable(const CodeTable_t& table);
// The symbols' codes, most significant bit first, padded with zero bits.
Bytes_t EncodeSymbols(const BuiltCode_t& code, const std::vector<std::uint32_t>& symbols);
// A text's bytes and its terminating zero.
Bytes_t EncodeText(const BuiltCode_t& code, const std::string& text);
// Codes for the symbols by Huffman's construction over their counts; the
// symbol width is what the largest symbol needs (8 bits at least).
CodeTable_t SymbolCodeTable(const std::map<std::uint32_t, std::uint64_t>& counts, std::uint32_t lookup_bits = 0);
// A code for every byte value in the texts and for 0: shorter codes for
// more frequent bytes.
CodeTable_t TextCodeTable(const std::vector<std::string>& texts, std::uint32_t lookup_bits = 0);

}  // namespace mpl::test
