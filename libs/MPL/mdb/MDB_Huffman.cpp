// Canonical Huffman codes: the code table block and its parsed form, the
// symbol look-up, the text decoder with its bit source and symbol sink, and
// the readers of coded records. A table comes from a file, so every step
// stays inside the block it was parsed from.

#include "MDB_Bits.h"
#include "MDB_Reads.h"

#include <algorithm>
#include <cstring>

using namespace mdb::detail;

namespace {

// Bytes p to p + n lie inside the table's block.
bool Inside(const MDB_huff_table_type* table, const std::uint8_t* p, std::uint64_t n) {
    // Compares lengths instead of forming p + n, which could overflow. The test of p against end
    // comes first, so that the difference is not negative when cast.
    return p <= table->end && n <= std::uint64_t(table->end - p);
}

// Symbol index of the table's symbol table.
int SymbolAt(const MDB_huff_table_type* table, std::uint64_t index, std::uint32_t* symbol) {
    if (table->symbol_mode == 8) {
        // In this mode symbols are whole little-endian bytes; in the other they are packed without
        // gaps, lowest bit first.
        const std::uint64_t offset = index * table->symbol_bytes;
        if (!Inside(table, table->symbols, offset + table->symbol_bytes)) {
            return MDB_FAIL;
        }
        *symbol = MDB_read_le(table->symbols + offset, table->symbol_bytes);
        return MDB_OK;
    }
    const std::uint64_t bit = index * table->symbol_width;
    const std::uint64_t first = bit / 8;
    const std::uint32_t shift = static_cast<std::uint32_t>(bit % 8);
    // A 32-bit symbol that starts at bit 7 touches five bytes, hence the 64-bit accumulator.
    // Symbol 3 of width 5 starts at bit 15: first is 1, shift 7 and count 2.
    const std::uint32_t count = (shift + table->symbol_width + 7) / 8;
    if (!Inside(table, table->symbols, first + count)) {
        return MDB_FAIL;
    }
    std::uint64_t bits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        bits |= std::uint64_t(table->symbols[first + i]) << (8 * i);
    }
    *symbol = static_cast<std::uint32_t>((bits >> shift) & Mask(table->symbol_width));
    return MDB_OK;
}

}  // namespace

std::uint32_t MDB_size_field_length(std::uint8_t first) {
    // The position of the lowest set bit gives the length: xx1 is one byte, x10 two, 100 three and
    // 000 four. MDB_bits_read_varnum follows the same rule.
    static const std::uint8_t lengths[8] = {4, 1, 2, 1, 3, 1, 2, 1};
    return lengths[first & 7];
}

std::uint32_t MDB_read_le(const std::uint8_t* bytes, std::uint32_t count) { return Le(bytes, count); }

int MDB_huff_parse_table(const std::uint8_t* block, std::uint32_t size, MDB_huff_table_type* table) {
    *table = MDB_huff_table_type();
    if (block == nullptr || size == 0) {
        return MDB_FAIL;
    }
    const std::uint64_t header = MDB_size_field_length(block[0]);
    // The size field is followed by four parameter bytes and h[4], the first byte of another size
    // field, and all of them are read below.
    if (header + 5 > size) {
        return MDB_FAIL;
    }
    const std::uint8_t* h = block + header;
    table->lookup_bits = h[0] & 0x0F;
    table->symbol_mode = (h[0] & 0x10) != 0 ? 1 : 8;
    table->code_width = h[1];
    table->range_count = h[2];
    table->symbol_width = h[3];
    table->index_width = MDB_size_field_length(h[4]);
    // Codes fill a 32-bit window and symbols a 32-bit value.
    if (table->code_width == 0 || table->code_width > 32 || table->symbol_width == 0 || table->symbol_width > 32 ||
        table->lookup_bits > table->code_width) {
        *table = MDB_huff_table_type();
        return MDB_FAIL;
    }
    table->code_bytes = (table->code_width + 7) / 8;
    table->symbol_bytes = (table->symbol_width + 7) / 8;
    // A range entry holds its first code, one byte of code length and the index of its first
    // symbol. A 12-bit code with a two-byte index takes 2 + 1 + 2 = 5 bytes.
    table->range_entry_size = table->code_bytes + table->index_width + 1;
    table->lookup_entry_size = table->symbol_bytes + 1;
    const std::uint64_t ranges = header + 4 + table->index_width;
    const std::uint64_t lookup = ranges + std::uint64_t(table->range_count) * table->range_entry_size;
    const std::uint64_t symbols =
        lookup + (table->lookup_bits == 0 ? 0 : (std::uint64_t(1) << table->lookup_bits) * table->lookup_entry_size);
    // This one test covers the ranges and the look-up entries, which MDB_huff_lookup then reads
    // without further checks. The symbols have no declared length, so SymbolAt tests each access
    // against end.
    if (symbols > size) {
        *table = MDB_huff_table_type();
        return MDB_FAIL;
    }
    table->range_position = static_cast<std::uint32_t>(ranges);
    table->ranges = block + ranges;
    table->lookup = block + lookup;
    table->symbols = block + symbols;
    // Set only once everything has been accepted; MDB_huff_lookup refuses a table whose end is
    // null.
    table->end = block + size;
    return MDB_OK;
}

int MDB_huff_lookup(const MDB_huff_table_type* table, std::uint32_t window, std::uint32_t* symbol,
                    std::uint32_t* code_length) {
    *symbol = 0;
    *code_length = 0;
    if (table == nullptr || table->end == nullptr) {
        return MDB_FAIL;
    }
    // Without look-up entries the search covers all ranges; otherwise the entry for the window's
    // top bits either gives the symbol or narrows the search.
    std::uint32_t lo = 0;
    std::uint32_t hi = table->range_count == 0 ? 0 : table->range_count - 1;
    if (table->lookup_bits > 0) {
        const std::uint8_t* entry =
            table->lookup + std::uint64_t(Top(window, table->lookup_bits)) * table->lookup_entry_size;
        // Bit 0 marks a direct hit, with the code length in bits 1 to 5 and the symbol in the
        // bytes after it. If it is clear, the same bits hold the first range to search and the
        // next byte holds the last.
        if ((entry[0] & 1) != 0) {
            *code_length = (entry[0] >> 1) & 0x1F;
            *symbol = MDB_read_le(entry + 1, table->symbol_bytes);
            // A length of zero would use up no input, so the decoder could repeat the same symbol
            // until its output is full.
            return *code_length == 0 || *code_length > table->code_width ? MDB_FAIL : MDB_OK;
        }
        lo = (entry[0] >> 1) & 0x1F;
        hi = entry[1];
    }
    // The bounds may come from the file, so they are checked before any range entry is read.
    if (table->range_count == 0 || lo > hi || hi >= table->range_count) {
        return MDB_FAIL;
    }
    const std::uint32_t g = table->code_width;
    const std::uint32_t v = Top(window, g);
    const auto codeAt = [table](std::uint32_t i) {
        return MDB_read_le(table->ranges + std::uint64_t(i) * table->range_entry_size, table->code_bytes);
    };
    // The last entry whose first code is not above the window's.
    while (lo < hi) {
        // Rounding up is needed because lo moves to mid: with hi one above lo, rounding down would
        // give lo again and the loop would not end.
        const std::uint32_t mid = lo + (hi - lo + 1) / 2;
        const std::uint32_t code = codeAt(mid);
        if (code < v) {
            lo = mid;
        } else if (code == v) {
            lo = hi = mid;
        } else {
            hi = mid - 1;
        }
    }
    const std::uint8_t* entry = table->ranges + std::uint64_t(lo) * table->range_entry_size;
    const std::uint32_t code = MDB_read_le(entry, table->code_bytes);
    const std::uint32_t length = entry[table->code_bytes];
    const std::uint32_t first = MDB_read_le(entry + table->code_bytes + 1, table->index_width);
    // The search never compares the entry at lo when it starts there, so its code can still lie
    // above v, and v - code would wrap.
    if (length == 0 || length > g || code > v) {
        return MDB_FAIL;
    }
    // Codes of one length follow each other, so dropping the unused low bits gives the distance
    // from the first. With g 8, code 0x40, length 3, first 5 and v 0x75, the difference 0x35 >> 5
    // is 1 and the index is 6.
    const std::uint64_t index = std::uint64_t(first) + ((v - code) >> (g - length));
    if (SymbolAt(table, index, symbol) != MDB_OK) {
        return MDB_FAIL;
    }
    *code_length = length;
    return MDB_OK;
}

// ------------------------------------------------------------- bit source

void MDB_bits_source_open(MDB_bits_source_type* source, const std::uint8_t* bytes, std::uint32_t count) {
    *source = MDB_bits_source_type();
    // The source only points into the caller's bytes, which must stay in place while it is read.
    source->next = bytes;
    source->remaining = count;
}

std::uint32_t MDB_bits_take_msb(MDB_bits_source_type* source, std::uint32_t n) {
    if (n == 0 || n > 32) {
        return 0;
    }
    if (n <= source->left) {
        const std::uint32_t value = Top(source->word, n);
        source->word = ShiftLeft(source->word, n);
        source->left -= n;
        return value;
    }
    // The next word, its first byte most significant.
    std::uint32_t word = 0;
    // Past the end the missing bytes read as zero bits and no error is reported, so callers have
    // to count the bits they really have.
    const std::uint32_t count = std::min<std::uint32_t>(4, source->remaining);
    for (std::uint32_t i = 0; i < count; ++i) {
        word |= std::uint32_t(source->next[i]) << (24 - 8 * i);
    }
    source->next += count;
    source->remaining -= count;
    const std::uint32_t rest = n - source->left;
    // The old word's last bits go on top and the new word fills the rest: with 3 bits left and n
    // 8, rest is 5 and 27 bits stay. Counts of 0 and 32 occur here, for which a bare 32-bit shift
    // is not defined in every case.
    const std::uint32_t value = ShiftLeft(Top(source->word, source->left), rest) | Top(word, rest);
    source->word = ShiftLeft(word, rest);
    source->left = 32 - rest;
    return value;
}

// -------------------------------------------------------------- symbol sink

namespace {

// Writes a finished byte: false when the sink stops after it.
bool PutByte(MDB_bits_sink_type* sink, std::uint8_t byte) {
    *sink->output++ = byte;
    --sink->remaining;
    // The ending zero has been stored and counted by the time the sink stops.
    return sink->remaining != 0 && !(sink->stop_at_zero && byte == 0);
}

}  // namespace

int MDB_bits_put(MDB_bits_sink_type* sink, std::uint32_t value, std::uint32_t n) {
    // Without this test PutByte would write past a full output and wrap its count.
    if (sink->remaining == 0) {
        return 0;
    }
    // Whole bytes go out directly, lowest first, past the pending byte. That holds only while one
    // sink gets symbols of a single width, as in the text decoder; mixed widths would put bytes
    // out of order.
    if (n % 8 == 0) {
        for (std::uint32_t i = 0; i < n / 8; ++i) {
            if (!PutByte(sink, static_cast<std::uint8_t>(value >> (8 * i)))) {
                return 0;
            }
        }
        return 1;
    }
    // Bits fill each byte from the bottom. With 6-bit symbols and an empty byte, the first leaves
    // 2 bits free; the second puts its low 2 bits there, the byte is written, and its other 4 bits
    // start the next.
    while (n >= sink->free_bits) {
        const std::uint32_t take = sink->free_bits;
        const auto byte =
            static_cast<std::uint8_t>(sink->pending | ((value & Mask(take)) << (8 - take)));
        value = take >= 32 ? 0 : value >> take;
        n -= take;
        sink->pending = 0;
        sink->free_bits = 8;
        if (!PutByte(sink, byte)) {
            return 0;
        }
    }
    if (n > 0) {
        sink->pending = static_cast<std::uint8_t>(sink->pending | ((value & Mask(n)) << (8 - sink->free_bits)));
        sink->free_bits -= n;
    }
    return 1;
}

// ------------------------------------------------------------ text decoder

std::uint32_t MDB_huff_decode_text(std::uint8_t* output, std::int32_t limit, const std::uint8_t* table_block,
                                   std::uint32_t table_size, const std::uint8_t* input, std::uint32_t input_bytes,
                                   std::uint32_t* resume_bits, std::uint32_t* resume_count,
                                   std::uint32_t* consumed_bits) {
    const bool resume = resume_bits != nullptr && resume_count != nullptr;
    std::uint32_t window = 0;
    std::uint32_t held = 0;
    if (resume) {
        // Bits below the held ones are cleared, because new input is merged into the window with
        // OR and stale bits would corrupt it.
        held = std::min<std::uint32_t>(*resume_count, 32);
        window = held == 0 ? 0 : *resume_bits & ~Mask(32 - held);
        *resume_bits = 0;
        *resume_count = 0;
    }
    if (consumed_bits != nullptr) {
        *consumed_bits = 0;
    }
    MDB_huff_table_type table;
    if (output == nullptr || MDB_huff_parse_table(table_block, table_size, &table) != MDB_OK) {
        return 0;
    }
    MDB_bits_sink_type sink;
    sink.output = output;
    // A negative limit means text that ends at its zero byte, with the magnitude as capacity. The
    // negation is done in 64 bits because INT32_MIN has no positive 32-bit counterpart.
    sink.stop_at_zero = limit < 0;
    sink.remaining = static_cast<std::uint32_t>(limit < 0 ? -std::int64_t(limit) : std::int64_t(limit));
    const std::uint32_t units = sink.remaining;
    MDB_bits_source_type source;
    MDB_bits_source_open(&source, input, input == nullptr ? 0 : input_bytes);
    // Counts real input bits, since the source itself goes on giving zeros after its end.
    std::uint64_t left = input == nullptr ? 0 : std::uint64_t(input_bytes) * 8;
    const std::uint32_t symbolBits = table.symbol_mode == 1 ? table.symbol_width : 8 * table.symbol_bytes;
    std::uint32_t consumed = 0;
    bool ranOut = false;

    for (;;) {
        if (held < table.code_width) {
            const std::uint32_t need = table.code_width - held;
            const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(need, left));
            if (take > 0) {
                window |= ShiftLeft(MDB_bits_take_msb(&source, take), 32 - held - take);
                held += take;
                left -= take;
            }
            // A caller that can resume gets the short window back at once, as the next piece of
            // input may complete the code. Otherwise decoding goes on with zeros below the held
            // bits.
            if (take < need) {
                ranOut = true;
                if (resume) {
                    break;
                }
            }
        }
        std::uint32_t symbol = 0;
        std::uint32_t length = 0;
        // A code longer than the held bits would be made partly of padding, so it is not accepted
        // as a symbol.
        if (held == 0 || MDB_huff_lookup(&table, window, &symbol, &length) != MDB_OK || length > held) {
            break;
        }
        window = ShiftLeft(window, length);
        held -= length;
        consumed += length;
        if (MDB_bits_put(&sink, symbol, symbolBits) == 0) {
            ranOut = false;
            break;
        }
    }
    // Bits are handed back only when the input ran out. After a full sink or a failed look-up both
    // values stay 0, as set at the start.
    if (resume && ranOut) {
        *resume_bits = window;
        *resume_count = held;
    }
    if (consumed_bits != nullptr) {
        *consumed_bits = consumed;
    }
    return units - sink.remaining;
}

// ------------------------------------------------------------ coded records

namespace {

// Fills the reader's window from its bit buffer, up to 32 bits and never
// past the bits the record has.
void Refill(MDB_coded_reader_type* reader) {
    while (reader->window_bits < 32 && reader->consumed < reader->allowed) {
        // Here consumed counts bits moved into the window, not bits decoded, so it can run up to
        // 32 bits ahead of the symbols.
        const std::uint32_t n = std::min(32 - reader->window_bits, reader->allowed - reader->consumed);
        std::uint32_t value = 0;
        if (MDB_bitbuf_read_bits_msb(&reader->bits, &value, n) != MDB_OK) {
            // The buffer's data ended; a record that claims more ends here.
            reader->allowed = reader->consumed;
            break;
        }
        reader->window |= ShiftLeft(value, 32 - reader->window_bits - n);
        reader->window_bits += n;
        reader->consumed += n;
    }
}

int TakeBits(MDB_coded_reader_type* reader, std::uint32_t n, std::uint32_t* value) {
    *value = 0;
    Refill(reader);
    // On a shortage the bits already in the window stay there, and ended tells the caller that the
    // record is used up.
    if (reader->window_bits < n) {
        reader->ended = true;
        return MDB_FAIL;
    }
    *value = Top(reader->window, n);
    reader->window = ShiftLeft(reader->window, n);
    reader->window_bits -= n;
    return MDB_OK;
}

}  // namespace

int MDB_huff_read_symbol(MDB_coded_reader_type* reader, std::uint32_t* symbol) {
    *symbol = 0;
    if (reader == nullptr || reader->table == nullptr) {
        return MDB_FAIL;
    }
    Refill(reader);
    std::uint32_t length = 0;
    // The look-up sees zeros below the last real bit, so a match counts only if its whole length
    // is in the window. An invalid code ends the record in the same way.
    if (reader->window_bits == 0 || MDB_huff_lookup(reader->table, reader->window, symbol, &length) != MDB_OK ||
        length > reader->window_bits) {
        reader->ended = true;
        *symbol = 0;
        return MDB_FAIL;
    }
    reader->window = ShiftLeft(reader->window, length);
    reader->window_bits -= length;
    return MDB_OK;
}

int MDB_bits_read_sign(MDB_coded_reader_type* reader, std::int32_t* sign) {
    *sign = 0;
    std::uint32_t bit = 0;
    // A 0 bit means zero; 10 gives 1 and 11 gives -1. If the second bit is missing, the sign stays
    // 0 and the call fails.
    int rc = TakeBits(reader, 1, &bit);
    if (rc != MDB_OK || bit == 0) {
        return rc;
    }
    rc = TakeBits(reader, 1, &bit);
    if (rc == MDB_OK) {
        *sign = bit == 0 ? 1 : -1;
    }
    return rc;
}

int MDB_bits_read_varnum(MDB_coded_reader_type* reader, std::uint32_t* value) {
    *value = 0;
    std::uint32_t first = 0;
    if (TakeBits(reader, 8, &first) != MDB_OK) {
        return MDB_FAIL;
    }
    std::uint32_t more = 0;
    std::uint32_t shift = 0;
    if ((first & 1) != 0) {
        *value = first >> 1;
        return MDB_OK;
    }
    // The lowest bits of the first byte tell how many bytes follow, and what remains above them is
    // the low part of the value. A first byte of 0x06 followed by 0x03 gives 1 + (3 << 6) = 193.
    if ((first & 2) != 0) {
        more = 1;
        shift = 6;
        *value = first >> 2;
    } else {
        // Two or three bytes follow, for values of up to 21 or 29 bits; both forms drop three
        // marker bits.
        more = (first & 4) != 0 ? 2 : 3;
        shift = 5;
        *value = first >> 3;
    }
    std::uint32_t following = 0;
    if (TakeBits(reader, 8 * more, &following) != MDB_OK) {
        *value = 0;
        return MDB_FAIL;
    }
    *value += following << shift;
    return MDB_OK;
}

int MDB_coded_read_bits(MDB_coded_reader_type* reader, std::uint32_t n, std::uint32_t* value) {
    // A field without a usable width takes no bits and reads as 0 without an error.
    if (n == 0 || n > 32) {
        *value = 0;
        return MDB_OK;
    }
    return TakeBits(reader, n, value);
}
