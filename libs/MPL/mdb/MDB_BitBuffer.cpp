// The bit buffer: 32-bit words loaded straight from the file's read window,
// which may hold any number of bytes; a window that ends inside a word is
// followed by a refill, as often as it takes.

#include "MDB_Bits.h"
#include "MDB_pub_lib_eplt.h"

#include <cstring>
#include <limits>

namespace {

// Kept unsigned, so the test in SeekToPosition compares unsigned with unsigned and a position
// above 0x7FFFFFFF cannot turn negative first.
constexpr std::uint32_t kLargestPosition = std::numeric_limits<std::int32_t>::max();

// The low n bits (n from 0 to 32).
std::uint32_t Low(std::uint32_t value, std::uint32_t n) {
    // A shift of a 32-bit value by 32 is undefined, so a full-width request returns the value
    // itself. Low(0xABCD, 8) gives 0xCD.
    return n >= 32 ? value : value & ((1u << n) - 1u);
}

using mdb::detail::Top;

// Swaps the byte order: 0x11223344 becomes 0x44332211. LoadWord puts the first stream byte lowest;
// after the swap it is on top, where ReadTopBits looks first.
std::uint32_t Reversed(std::uint32_t word) {
    return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

// Seeks the buffer's file to its position; false when the file cannot stand
// there (a position beyond the hook's signed range included).
bool SeekToPosition(MDB_bit_buffer_type* buffer) {
    // Tested before the cast below, which would turn a larger position into a negative seek
    // target.
    if (buffer->position > kLargestPosition) {
        return false;
    }
    const auto target = static_cast<std::int32_t>(buffer->position);
    // The seek counts as done when it reports the exact target; a file that stops short gives
    // false.
    return mpl::MdbFileSeek(buffer->file, target, 0) == target;
}

// Runs the buffer's own hook and judges it by the cursor alone: a hook reports the end of the data
// or an error by leaving cursor null. A buffer without a hook ends with its present window.
bool Refill(MDB_bit_buffer_type* buffer) {
    if (buffer->refill == nullptr) {
        buffer->cursor = nullptr;
        return false;
    }
    buffer->refill(buffer);
    return buffer->cursor != nullptr;
}

// Forward: the next 4 bytes, the first one lowest. Fails only when the data
// had already ended; bytes missing at the end of the data read as 0.
int LoadWord(MDB_bit_buffer_type* buffer, std::uint32_t* word) {
    if (buffer->cursor == nullptr) {
        return MDB_FAIL;
    }
    // Quick path for a word that lies wholly in the window. For forward reading limit is the
    // position just after the window, so the difference is the number of bytes left.
    if (buffer->limit - buffer->position >= 4) {
        *word = MDB_get_u32(buffer->cursor);
        buffer->cursor += 4;
        buffer->position += 4;
        return MDB_OK;
    }
    std::uint32_t value = 0;
    // Slow path, a byte at a time, so that a word may span several windows. With 3 bytes left in
    // one window, the fourth comes from the next.
    for (std::uint32_t i = 0; i < 4; ++i) {
        // The refill waits until another byte is really needed. If it fails the cursor is null and
        // the bytes gathered so far are still returned; the next load is the one that fails.
        if (buffer->limit == buffer->position && !Refill(buffer)) {
            break;
        }
        value |= std::uint32_t(*buffer->cursor) << (8 * i);
        ++buffer->cursor;
        ++buffer->position;
    }
    *word = value;
    return MDB_OK;
}

// Takes the byte at the cursor going down. The cursor moves only while bytes
// remain below it, so it never points before the window.
std::uint8_t TakeBackward(MDB_bit_buffer_type* buffer) {
    // Going down, position is that of the byte at the cursor and limit is one below the window's
    // lowest byte. From position 10 with limit 7, bytes 10, 9 and 8 are taken; after the third,
    // position equals limit and the cursor stays on byte 8.
    const std::uint8_t byte = *buffer->cursor;
    --buffer->position;
    if (buffer->position != buffer->limit) {
        --buffer->cursor;
    }
    return byte;
}

// Backward: the 4 bytes ending at the cursor, the highest one most
// significant.
int LoadWordBackward(MDB_bit_buffer_type* buffer, std::uint32_t* word) {
    if (buffer->cursor == nullptr) {
        return MDB_FAIL;
    }
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Equality is the test here, not less-than, because limit wraps to 0xFFFFFFFF when the
        // window reaches down to position 0.
        if (buffer->position == buffer->limit && !Refill(buffer)) {
            break;
        }
        // The first byte taken fills bits 24 to 31 and the fourth bits 0 to 7, so ReadTopBits can
        // use the word without reversing it.
        value |= std::uint32_t(TakeBackward(buffer)) << (24 - 8 * i);
    }
    *word = value;
    return MDB_OK;
}

// Most significant first over words whose first stream bit is bit 31; the
// bit count counts the bits taken.
template <typename Load_t>
int ReadTopBits(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t n, Load_t load) {
    // A count outside 1 to 32 yields 0 with success and takes nothing from the stream.
    if (n == 0 || n > 32) {
        *value = 0;
        return MDB_OK;
    }
    // Here bit_count is the number of bits used up, the opposite of MDB_bitbuf_read_bits. The
    // clamp keeps the subtraction from wrapping.
    const std::uint32_t left = 32 - (buffer->bit_count > 32 ? 32 : buffer->bit_count);
    // As n is at least 1, bit_count is at most 31 in this branch and the shift is defined. With 5
    // bits taken and n = 3, the result is bits 26 to 24.
    if (left >= n) {
        *value = Top(buffer->word << buffer->bit_count, n);
        buffer->bit_count += n;
        return MDB_OK;
    }
    const std::uint32_t high = Low(buffer->word, left);
    std::uint32_t word = 0;
    // The buffer's word and count are replaced after the load succeeds, so a failed load leaves
    // both as they were.
    if (load(buffer, &word) != MDB_OK) {
        return MDB_FAIL;
    }
    // The old word's remainder forms the high part. With 4 bits left and n = 10, they move up by 6
    // and the new word's top 6 bits fill the gap. With none left, rest can be 32, hence the
    // separate case for a shift by that much.
    const std::uint32_t rest = n - left;
    buffer->word = word;
    buffer->bit_count = rest;
    *value = (left == 0 ? 0 : high << rest) | Top(word, rest);
    return MDB_OK;
}

int LoadReversed(MDB_bit_buffer_type* buffer, std::uint32_t* word) {
    const int rc = LoadWord(buffer, word);
    *word = Reversed(*word);
    return rc;
}

// The prefix-length number; First_t reads the first byte, Extra_t the rest.
template <typename First_t, typename Extra_t>
int ReadVarnum(std::uint32_t* value, First_t first, Extra_t extra) {
    // The lowest set bit of the first byte gives the length: bit 0 means one byte with 7 value
    // bits, bit 1 two bytes with 14, bit 2 three bytes with 21, none of them four bytes with 29.
    // The bytes 0x06, 0x01 give 1 + (1 << 6) = 65.
    std::uint32_t b = 0;
    *value = 0;
    if (first(&b) != MDB_OK) {
        return MDB_FAIL;
    }
    if (b & 1) {
        *value = b >> 1;
        return MDB_OK;
    }
    std::uint32_t more = 0;
    int rc = MDB_OK;
    if (b & 2) {
        rc = extra(&more, 1);
        *value = (b >> 2) + (more << 6);
    } else if (b & 4) {
        rc = extra(&more, 2);
        *value = (b >> 3) + (more << 5);
    } else {
        rc = extra(&more, 3);
        *value = (b >> 3) + (more << 5);
    }
    // When the later bytes cannot be read, value already holds a partial number, so callers have
    // to look at the result first.
    return rc;
}

// The pair header from its bytes, read one after the other by Read_t.
template <typename Read_t>
int ReadPair(std::uint32_t* value, std::uint32_t* kind, std::uint32_t* kind_width, Read_t read) {
    // Three sizes, chosen by the low two bits of the first byte: 2 bits of kind with 5 of value, 6
    // with 8, or 10 with 12. kind_width tells the caller how many bits of kind were present, and
    // so also the header's size.
    std::uint8_t f = 0;
    int rc = read(&f, 1);
    if (rc != MDB_OK || (f & 1) == 0) {
        *kind = (f >> 1) & 3;
        *value = f >> 3;
        *kind_width = 2;
        return rc;
    }
    if ((f & 2) == 0) {
        std::uint8_t v = 0;
        rc = read(&v, 1);
        *kind = f >> 2;
        *value = v;
        *kind_width = 6;
        return rc;
    }
    // Three-byte form: the low 4 bits of the 16-bit word extend the kind and the other 12 are the
    // value. With f = 0x07 and the word 0x0421, the kind is 1 + 64 = 65 and the value 0x42.
    std::uint8_t w[2] = {};
    rc = read(w, 2);
    const std::uint32_t word = MDB_get_u16(w);
    *kind = (f >> 2) + (word & 0xF) * 64;
    *value = word >> 4;
    *kind_width = 10;
    return rc;
}

}  // namespace

// ------------------------------------------------------------------ refills

void MDB_bitbuf_file_refill(MDB_bit_buffer_type* buffer) {
    // Cleared first, so that each early return below is seen by Refill as the end of the data.
    buffer->cursor = nullptr;
    if (!SeekToPosition(buffer)) {
        return;
    }
    const std::uint8_t* window = nullptr;
    const int n = mpl::MdbFilePeek(buffer->file, &window, nullptr);
    if (n <= 0 || window == nullptr) {
        return;
    }
    // A window cannot reach beyond the positions of a 32-bit file.
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    // Without this test limit could wrap below position, and the remaining-byte subtraction in the
    // readers would be wrong.
    if (count > std::numeric_limits<std::uint32_t>::max() - buffer->position) {
        return;
    }
    buffer->cursor = window;
    buffer->limit = buffer->position + count;
}

void MDB_bitbuf_back_file_refill(MDB_bit_buffer_type* buffer) {
    buffer->cursor = nullptr;
    if (!SeekToPosition(buffer)) {
        return;
    }
    const std::uint8_t* window = nullptr;
    std::uint32_t below = 0;
    const int n = mpl::MdbFilePeek(buffer->file, &window, &below);
    // The count below includes the byte at position itself, so position + 1 is the most there can
    // be; the sum is made in 64 bits so it cannot wrap.
    if (n <= 0 || window == nullptr || below == 0 || below > std::uint64_t(buffer->position) + 1) {
        return;
    }
    buffer->cursor = window;
    // With position 9 and 4 bytes, the window holds bytes 9 to 6 and limit is 5. After byte 0 is
    // taken, position wraps to the same 0xFFFFFFFF, and the next refill fails in SeekToPosition.
    buffer->limit = buffer->position - below;  // wraps to 0xFFFFFFFF below position 0
}

// ---------------------------------------------- forward, least significant

int MDB_bitbuf_open_with(const fil::FilePtr_t& file, std::uint32_t position, std::uint32_t skip_bits,
                         MDB_bitbuf_refill_type refill, std::uintptr_t context, MDB_bit_buffer_type* buffer) {
    // For this reader bit_count is the number of unread bits, held at the top of word; 0 makes the
    // first read load a word.
    buffer->bit_count = 0;
    buffer->word = 0;
    buffer->position = position;
    buffer->file = file;
    buffer->refill = refill;
    buffer->context = context;
    buffer->cursor = nullptr;
    buffer->limit = position;
    // The first window is fetched at once, so a bad position is reported by the open call. The
    // hook gets this same buffer, so file, position and context have to be set before it runs.
    if (!Refill(buffer)) {
        return MDB_FAIL;
    }
    std::uint32_t skipped = 0;
    return skip_bits == 0 ? MDB_OK : MDB_bitbuf_read_bits(buffer, &skipped, skip_bits);
}

int MDB_bitbuf_open(const fil::FilePtr_t& file, std::uint32_t position, std::uint32_t skip_bits,
                    MDB_bit_buffer_type* buffer) {
    return MDB_bitbuf_open_with(file, position, skip_bits, MDB_bitbuf_file_refill, 0, buffer);
}

int MDB_bitbuf_read_bits(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t n) {
    if (n == 0 || n > 32) {
        *value = 0;
        return MDB_OK;
    }
    // Unread bits sit at the top of the word, the next one lowest. From a full word, n = 8 leaves
    // 24, and shifting left by 24 and then down by 24 gives the lowest byte.
    const std::uint32_t held = buffer->bit_count > 32 ? 32 : buffer->bit_count;
    if (held >= n) {
        buffer->bit_count = held - n;
        *value = Top(buffer->word << buffer->bit_count, n);
        return MDB_OK;
    }
    const std::uint32_t low = Top(buffer->word, held);
    std::uint32_t word = 0;
    if (LoadWord(buffer, &word) != MDB_OK) {
        return MDB_FAIL;
    }
    // The old bits become the low part of the result. With 5 held and n = 12, the new word's low 7
    // bits go in at bit 5, and 25 bits remain.
    const std::uint32_t rest = n - held;
    buffer->word = word;
    buffer->bit_count = 32 - rest;
    *value = low | (rest == 32 ? word : Low(word, rest) << held);
    return MDB_OK;
}

int MDB_bitbuf_read_bytes(MDB_bit_buffer_type* buffer, void* destination, std::uint32_t length) {
    auto* out = static_cast<std::uint8_t*>(destination);
    // Whole bytes still in the word come before those at the cursor, so they go out first. A
    // remainder under 8 bits stays in the word, so the bytes follow on without a gap just when the
    // reader stands on a byte boundary.
    while (length > 0 && buffer->bit_count >= 8 && buffer->bit_count <= 32) {
        *out++ = static_cast<std::uint8_t>(buffer->word >> (32 - buffer->bit_count));
        buffer->bit_count -= 8;
        --length;
    }
    while (length > 0) {
        if (buffer->cursor == nullptr || buffer->limit == buffer->position) {
            if (!Refill(buffer)) {
                return MDB_FAIL;
            }
        }
        // Copies what the window offers and goes around again: 10 bytes from a window of 4 take 4,
        // refill, then go on. If a refill fails, the part already copied stays in the destination.
        const std::uint32_t available = buffer->limit - buffer->position;
        const std::uint32_t n = available < length ? available : length;
        std::memcpy(out, buffer->cursor, n);
        out += n;
        buffer->cursor += n;
        buffer->position += n;
        length -= n;
    }
    return MDB_OK;
}

int MDB_bitbuf_push_back(MDB_bit_buffer_type* buffer, std::uint32_t value, std::uint32_t n) {
    if (n == 0 || n > 32) {
        return MDB_OK;
    }
    // Unread whole bytes go back to the file by moving position down, because the word is about to
    // be overwritten. With 20 bits held, 2 bytes go back and the 4 loose bits are replaced by the
    // pushed ones.
    const std::uint32_t wholeBytes = (buffer->bit_count > 32 ? 32 : buffer->bit_count) / 8;
    if (wholeBytes > 0) {
        buffer->position -= wholeBytes;
        // The cursor still points to the old place, so the window must be fetched anew for the
        // lowered position.
        if (!Refill(buffer)) {
            return MDB_FAIL;
        }
    }
    buffer->bit_count = n;
    // The pushed bits go to the top of the word, where MDB_bitbuf_read_bits expects unread bits.
    buffer->word = n == 32 ? value : value << (32 - n);
    return MDB_OK;
}

int MDB_bitbuf_read_varnum(MDB_bit_buffer_type* buffer, std::uint32_t* value) {
    return ReadVarnum(
        value, [buffer](std::uint32_t* b) { return MDB_bitbuf_read_bits(buffer, b, 8); },
        [buffer](std::uint32_t* more, std::uint32_t bytes) { return MDB_bitbuf_read_bits(buffer, more, 8 * bytes); });
}

int MDB_bitbuf_read_pair(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t* kind,
                         std::uint32_t* kind_width) {
    return ReadPair(value, kind, kind_width, [buffer](std::uint8_t* bytes, std::uint32_t count) {
        // Straight from the window when no bits are buffered.
        if (buffer->bit_count == 0 && buffer->cursor != nullptr && buffer->limit - buffer->position >= count) {
            std::memcpy(bytes, buffer->cursor, count);
            buffer->cursor += count;
            buffer->position += count;
            return int(MDB_OK);
        }
        return MDB_bitbuf_read_bytes(buffer, bytes, count);
    });
}

// ----------------------------------------------- forward, most significant

void MDB_bitbuf_to_msb(MDB_bit_buffer_type* buffer) {
    // Turns the count of unread bits into one of taken bits and puts the first stream byte on top.
    // An unused buffer goes from 0 unread to 32 taken, so the next read loads. Convert once, on a
    // byte boundary, and then read with MDB_bitbuf_read_bits_msb.
    buffer->bit_count = 32 - (buffer->bit_count > 32 ? 32 : buffer->bit_count);
    buffer->word = Reversed(buffer->word);
}

int MDB_bitbuf_read_bits_msb(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t n) {
    return ReadTopBits(buffer, value, n, LoadReversed);
}

// ------------------------------------------------------------------ backward

int MDB_bitbuf_back_open(const fil::FilePtr_t& file, std::uint32_t position, std::uint32_t skip_bits,
                         MDB_bit_buffer_type* buffer) {
    // 32 bits taken means an empty word, as ReadTopBits counts them; 0 would hand out the zero
    // word as data.
    buffer->bit_count = 32;
    buffer->word = 0;
    buffer->position = position;
    buffer->file = file;
    buffer->refill = MDB_bitbuf_back_file_refill;
    buffer->context = 0;
    buffer->cursor = nullptr;
    buffer->limit = position;
    if (!Refill(buffer)) {
        return MDB_FAIL;
    }
    std::uint32_t skipped = 0;
    return skip_bits == 0 ? MDB_OK : MDB_bitbuf_back_read_bits(buffer, &skipped, skip_bits);
}

int MDB_bitbuf_back_read_bits(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t n) {
    return ReadTopBits(buffer, value, n, LoadWordBackward);
}

int MDB_bitbuf_back_read_bytes(MDB_bit_buffer_type* buffer, void* destination, std::uint32_t length) {
    auto* out = static_cast<std::uint8_t*>(destination);
    // At most 24 bits taken leaves at least one whole byte. With 8 taken, the shift by 16 brings
    // bits 16 to 23 down.
    while (length > 0 && buffer->bit_count <= 24) {
        *out++ = static_cast<std::uint8_t>(buffer->word >> (24 - buffer->bit_count));
        buffer->bit_count += 8;
        --length;
    }
    while (length > 0) {
        if (buffer->cursor == nullptr || buffer->position == buffer->limit) {
            if (!Refill(buffer)) {
                return MDB_FAIL;
            }
        }
        *out++ = TakeBackward(buffer);
        --length;
    }
    return MDB_OK;
}

int MDB_bitbuf_back_read_varnum(MDB_bit_buffer_type* buffer, std::uint32_t* value) {
    return ReadVarnum(
        value,
        [buffer](std::uint32_t* b) {
            std::uint8_t byte = 0;
            const int rc = MDB_bitbuf_back_read_bytes(buffer, &byte, 1);
            *b = byte;
            return rc;
        },
        [buffer](std::uint32_t* more, std::uint32_t bytes) {
            // Zeroed because one, two or three bytes are read while the conversion takes three;
            // the bytes not read must count as 0.
            std::uint8_t read[3] = {};
            const int rc = MDB_bitbuf_back_read_bytes(buffer, read, bytes);
            *more = MDB_get_u24(read);
            return rc;
        });
}

int MDB_bitbuf_back_read_pair(MDB_bit_buffer_type* buffer, std::uint32_t* value, std::uint32_t* kind,
                              std::uint32_t* kind_width) {
    // Same header layout as forward, but its bytes are met going down: the first header byte is
    // the one at the highest position.
    return ReadPair(value, kind, kind_width, [buffer](std::uint8_t* bytes, std::uint32_t count) {
        return MDB_bitbuf_back_read_bytes(buffer, bytes, count);
    });
}
