/*
 * Turns symbols and code lengths into a canonical prefix code, writes it as a table block and
 * codes symbol lists with it. TextCodeTable counts bytes, SymbolCodeTable derives Huffman lengths
 * from counts, BuildCodeTable assigns the codes and lays out the block, and EncodeSymbols looks
 * codes up in the BuiltCode_t. Codes, range entries and symbol table all rest on one sorted order,
 * so a stream matches only the block built together with its codes.
 */
#include "MPL_CodeFixture.h"

#include <algorithm>
#include <queue>
#include <stdexcept>

namespace mpl::test {

namespace {

// A size field of the given byte length: its low bits say the length.
Bytes_t SizeField(std::uint32_t bytes) {
    // The lowest set bit gives the length: bit 0 for 1 byte, bit 1 for 2, bit 2 for 3, and none of
    // them for 4.
    switch (bytes) {
    case 1: return {0x01};
    case 2: return {0x02, 0x00};
    case 3: return {0x04, 0x00, 0x00};
    case 4: return {0x00, 0x00, 0x00, 0x00};
    default: throw std::invalid_argument("a size field has 1 to 4 bytes");
    }
}

// Bytes of value above the low n are dropped, so n has to be wide enough.
void PutLe(Bytes_t& out, std::uint64_t value, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

BuiltCode_t BuildCodeTable(const CodeTable_t& table) {
    if (table.symbols.empty()) {
        throw std::invalid_argument("a code table needs symbols");
    }
    std::vector<CodeSymbol_t> order = table.symbols;
    // Stable, so that symbols of equal length keep the caller's order, which fixes their codes and
    // table positions.
    std::stable_sort(order.begin(), order.end(),
                     [](const CodeSymbol_t& a, const CodeSymbol_t& b) { return a.length < b.length; });
    const std::uint32_t g = order.back().length;
    if (g > 32 || order.front().length == 0) {
        throw std::invalid_argument("codes have 1 to 32 bits");
    }

    // Canonical codes, and the runs of one length as range entries.
    BuiltCode_t built;
    built.code_width = g;
    struct Range_t {
        std::uint64_t first;  // left-aligned in g bits
        std::uint32_t length;
        std::uint32_t index;
    };
    std::vector<Range_t> ranges;
    std::uint64_t code = 0;
    std::uint32_t length = order.front().length;
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        if (order[i].length != length) {
            // Lengths 1, 2, 2 give 0, 10 and 11: after the first code the counter is 1, and this
            // shift makes it 2.
            code <<= (order[i].length - length);
            length = order[i].length;
        }
        // One more code of length 2 there would be 4 and not fit; lengths that leave codes unused
        // pass.
        if (code >= (std::uint64_t(1) << length)) {
            throw std::invalid_argument("the code lengths do not form a prefix code");
        }
        built.codes[order[i].symbol] = Code_t{static_cast<std::uint32_t>(code), length};
        // The same lengths open two entries: first 0 with index 0, then first 2 with index 1.
        if (ranges.empty() || ranges.back().length != length) {
            ranges.push_back(Range_t{code << (g - length), length, i});
        }
        ++code;
    }

    const std::uint32_t G = (g + 7) / 8;
    const std::uint32_t C = (table.symbol_width + 7) / 8;
    const std::uint32_t w = table.lookup_bits;
    Bytes_t& block = built.block;
    block = SizeField(table.size_field_bytes);
    // The look-up width shares its byte with the flag 0x10, so w must stay below 16; it must not
    // exceed g either, as g - w is a shift count.
    block.push_back(static_cast<std::uint8_t>(w | (table.bit_packed ? 0x10 : 0)));
    block.push_back(static_cast<std::uint8_t>(g));
    block.push_back(static_cast<std::uint8_t>(ranges.size()));
    block.push_back(static_cast<std::uint8_t>(table.symbol_width));
    const Bytes_t indexField = SizeField(table.index_bytes);
    block.insert(block.end(), indexField.begin(), indexField.end());
    for (const Range_t& r : ranges) {
        PutLe(block, r.first, G);
        block.push_back(static_cast<std::uint8_t>(r.length));
        PutLe(block, r.index, table.index_bytes);
    }
    if (w > 0) {
        // Range starts ascend from 0, so every v has a match and the last one found is the
        // closest.
        const auto lastRangeAtOrBelow = [&ranges](std::uint64_t v) {
            std::uint32_t found = 0;
            for (std::uint32_t i = 0; i < ranges.size(); ++i) {
                if (ranges[i].first <= v) found = i;
            }
            return found;
        };
        for (std::uint64_t prefix = 0; prefix < (std::uint64_t(1) << w); ++prefix) {
            Bytes_t entry;
            const std::uint64_t low = prefix << (g - w);
            const std::uint64_t high = ((prefix + 1) << (g - w)) - 1;
            // A code no longer than w bits that covers the prefix answers it.
            for (const CodeSymbol_t& s : order) {
                const Code_t c = built.codes.at(s.symbol);
                if (c.length <= w && (std::uint64_t(c.code) << (w - c.length)) <= prefix &&
                    prefix < (std::uint64_t(c.code + 1) << (w - c.length))) {
                    entry.push_back(static_cast<std::uint8_t>(1 | (c.length << 1)));
                    PutLe(entry, s.symbol, C);
                    break;
                }
            }
            if (entry.empty()) {
                // The codes under this prefix lie in entries first to last, and a clear low bit
                // marks this form. For lengths 1, 2, 2 and w = 1, prefix 1 spans 2 to 3 and gives
                // the bytes 2 and 1.
                const std::uint32_t first = lastRangeAtOrBelow(low);
                const std::uint32_t last = lastRangeAtOrBelow(high);
                if (first > 31) {
                    throw std::invalid_argument("a look-up entry names range entries 0 to 31");
                }
                entry.push_back(static_cast<std::uint8_t>(first << 1));
                entry.push_back(static_cast<std::uint8_t>(last));
            }
            // Equal entry sizes let the prefix serve as an index.
            entry.resize(C + 1, 0);
            block.insert(block.end(), entry.begin(), entry.end());
        }
    }
    // Range indexes count positions in the sorted order, so the symbols must follow in it.
    if (table.bit_packed) {
        BitPacker_t packer(BitOrder_t::LsbFirst);
        for (const CodeSymbol_t& s : order) {
            packer.Put(s.symbol, table.symbol_width);
        }
        const Bytes_t symbols = packer.Bytes();
        block.insert(block.end(), symbols.begin(), symbols.end());
    } else {
        for (const CodeSymbol_t& s : order) {
            PutLe(block, s.symbol, C);
        }
    }
    return built;
}

Bytes_t EncodeSymbols(const BuiltCode_t& code, const std::vector<std::uint32_t>& symbols) {
    BitPacker_t packer(BitOrder_t::MsbFirst);
    for (std::uint32_t symbol : symbols) {
        // A symbol without a code makes at() throw std::out_of_range.
        const Code_t c = code.codes.at(symbol);
        packer.Put(c.code, c.length);
    }
    return packer.Bytes();
}

Bytes_t EncodeText(const BuiltCode_t& code, const std::string& text) {
    std::vector<std::uint32_t> symbols(text.begin(), text.end());
    for (auto& s : symbols) {
        // Where char is signed, 0xE9 widens to 0xFFFFFFE9; the mask restores the key TextCodeTable
        // used.
        s &= 0xFF;
    }
    symbols.push_back(0);
    return EncodeSymbols(code, symbols);
}

CodeTable_t SymbolCodeTable(const std::map<std::uint32_t, std::uint64_t>& counts, std::uint32_t lookup_bits) {
    if (counts.empty()) {
        throw std::invalid_argument("a code table needs symbols");
    }
    // Huffman's construction over the counts.
    struct Node_t {
        std::uint64_t weight;
        std::vector<std::uint32_t> symbols;
    };
    const auto heavier = [](const Node_t& a, const Node_t& b) { return a.weight > b.weight; };
    std::priority_queue<Node_t, std::vector<Node_t>, decltype(heavier)> queue(heavier);
    std::map<std::uint32_t, std::uint32_t> lengths;
    for (const auto& [symbol, count] : counts) {
        queue.push(Node_t{std::max<std::uint64_t>(count, 1), {symbol}});
        lengths[symbol] = 0;
    }
    // A lone symbol is never merged and would keep length 0, which BuildCodeTable refuses.
    if (queue.size() == 1) {
        lengths.begin()->second = 1;
    }
    // Each merge lengthens the code of every symbol under it by one bit. Counts 1, 1, 2 end with
    // lengths 2, 2, 1; very skewed counts can pass 32, which BuildCodeTable refuses.
    while (queue.size() > 1) {
        Node_t a = queue.top();
        queue.pop();
        Node_t b = queue.top();
        queue.pop();
        for (std::uint32_t s : a.symbols) ++lengths[s];
        for (std::uint32_t s : b.symbols) ++lengths[s];
        a.symbols.insert(a.symbols.end(), b.symbols.begin(), b.symbols.end());
        queue.push(Node_t{a.weight + b.weight, a.symbols});
    }
    CodeTable_t table;
    std::uint32_t widest = 1;
    std::uint32_t longest = 1;
    for (const auto& [symbol, length] : lengths) {
        table.symbols.push_back(CodeSymbol_t{symbol, length});
        while (widest < 32 && (symbol >> widest) != 0) ++widest;
        longest = std::max(longest, length);
    }
    // A look-up table indexes no more bits than the longest code has.
    table.lookup_bits = std::min(lookup_bits, longest);
    table.symbol_width = std::max<std::uint32_t>(8, widest);
    return table;
}

CodeTable_t TextCodeTable(const std::vector<std::string>& texts, std::uint32_t lookup_bits) {
    // One terminating 0 per text, as EncodeText appends, plus one so that the count is not 0
    // without texts.
    std::map<std::uint32_t, std::uint64_t> counts{{0, texts.size() + 1}};
    for (const std::string& text : texts) {
        for (char c : text) {
            ++counts[static_cast<std::uint8_t>(c)];
        }
    }
    CodeTable_t table = SymbolCodeTable(counts, lookup_bits);
    table.symbol_width = 8;
    return table;
}

}  // namespace mpl::test
