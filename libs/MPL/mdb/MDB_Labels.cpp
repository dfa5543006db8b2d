// Label texts: a label reference located in the label (or region) subfile,
// its bytes read window by window through the peek hook, decoded from one of
// the stored encodings, and formatted for the caller. Every decoder keeps its
// state across windows, so a label that runs over a window's end reads the
// same as one inside it.
//
// Control bytes other than the markers become blanks while decoding, so no
// control byte of a map reaches a display or a log. References that the
// format does not bound (a label in the region subfile, a word of the word
// table, a byte of an attached text) are checked against the file, section
// or table they point into.

#include "MDB_ObjectReads.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

using namespace mdb::detail;

namespace {

// kEscape announces extra bytes stored behind a label. The other values mark the parts of a text:
// hidden, leading, trailing, and a second name behind the separator. They lie above 26, so
// IsBanned lets them through to the formatting step.
constexpr std::uint8_t kEscape = 0x07;
constexpr std::uint8_t kHiddenEnd = 0x1B;
constexpr std::uint8_t kHiddenStart = 0x1C;
constexpr std::uint8_t kSeparator = 0x1D;
constexpr std::uint8_t kLeadingEnd = 0x1E;
constexpr std::uint8_t kTrailingStart = 0x1F;

// Large enough for any label whose end must be found (the attached text
// follows it); a longer one answers 2.
constexpr std::uint32_t kMeasureSize = 1024;
// The attached text's decoded bytes.
constexpr std::uint32_t kAttachedScratch = 151;
// At most this many coded bytes can make the scratch's symbols.
constexpr std::uint32_t kAttachedCoded = 1024;

// ------------------------------------------------------------- characters

// The three 6-bit character sets; 0xFF marks the shift codes of set 0.
constexpr std::uint8_t kShift = 0xFF;

// Set 0 is the normal one; sets 1 and 2 apply to a single character after a shift code. Codes from
// 48 on mean the end of the text and have to be caught by the caller before this point.
std::uint8_t SixBitChar(int set, std::uint32_t code) {
    switch (set) {
    case 0:
        if (code == 0) return ' ';
        if (code <= 26) return static_cast<std::uint8_t>('A' + code - 1);
        if (code == 27 || code == 28) return kShift;
        // Codes 29 to 31 give the separator and the two part markers 0x1E and 0x1F, and codes 42
        // to 47 below give the shield codes 1 to 6. Code 32 is the digit 0 and code 41 the digit
        // 9.
        if (code <= 31) return static_cast<std::uint8_t>(0x1D + code - 29);
        if (code <= 41) return static_cast<std::uint8_t>('0' + code - 32);
        return static_cast<std::uint8_t>(0x01 + code - 42);
    case 1:
        if (code == 0) return '`';
        if (code <= 26) return static_cast<std::uint8_t>('a' + code - 1);
        if (code <= 30) return static_cast<std::uint8_t>('{' + code - 27);
        if (code == 43) return kHiddenEnd;
        if (code == 44) return kHiddenStart;
        return ' ';
    default:
        if (code == 0) return 0x40;
        if (code <= 15) return static_cast<std::uint8_t>(0x21 + code - 1);
        if (code <= 25) return ' ';
        if (code <= 31) return static_cast<std::uint8_t>(':' + code - 26);
        if (code == 32) return 0xB0;
        if (code <= 42) return ' ';
        return static_cast<std::uint8_t>('[' + code - 43);
    }
}

// Bytes that may not stand in a text.
bool IsBanned(std::uint8_t c, std::uint8_t first) { return (c >= first && c <= 26) || c == 127; }

// Tells whether a byte starts a two-byte character. In page 932 the range 0xA0 to 0xDF is left out
// because half-width characters there take a single byte.
bool IsLeadByte(std::uint32_t code_page, std::uint8_t b) {
    switch (code_page) {
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    default: return false;
    }
}

// 0x81 is a lead byte in each of the four pages handled above, so one probe is enough to tell them
// from the single-byte pages.
bool IsDoubleByte(std::uint32_t code_page) { return IsLeadByte(code_page, 0x81); }

// ---------------------------------------------------------------- output

// A zero-terminated text growing in a buffer of size bytes (size >= 1).
struct Output_t {
    // The buffer belongs to the caller. A terminator follows the text after every change, so the
    // text can be used at any moment, also after an early return.
    char* text;
    std::uint32_t size;
    std::uint32_t length = 0;
    bool full = false;

    // Cuts whatever text stood from start on. The start has to lie inside the buffer, as the
    // terminator is written there straight away.
    Output_t(char* buffer, std::uint32_t buffer_size, std::uint32_t start = 0)
        : text(buffer), size(buffer_size), length(start) {
        text[length] = '\0';
    }
    std::uint32_t Room() const { return size - 1 - length; }
    // Adds a byte; false (and full set) when only the terminator's byte is
    // left.
    bool Put(std::uint8_t c) {
        // One byte stays reserved for the terminator: a buffer of 4 takes three characters, and
        // the fourth call sets full and changes nothing.
        if (length + 1 >= size) {
            full = true;
            return false;
        }
        text[length++] = static_cast<char>(c);
        text[length] = '\0';
        return true;
    }
    std::uint8_t Last() const { return length == 0 ? 0 : static_cast<std::uint8_t>(text[length - 1]); }
};

// ---------------------------------------------------------------- windows

// The file's read windows from an offset on.
class Windows_t {
public:
    Windows_t(const fil::FilePtr_t& file, std::uint32_t offset) : m_file(file), m_next(offset) {}

    // 0 with the next window and its first byte's position, or 1.
    int Next(const std::uint8_t** bytes, std::uint32_t* count, std::uint32_t* position) {
        // The seek takes a signed 32-bit position, so offsets of 2 GiB and more fail here and
        // don't turn negative.
        if (m_next > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
            mpl::MdbFileSeek(m_file, static_cast<std::int32_t>(m_next), 0) < 0) {
            return MDB_FAIL;
        }
        const int n = mpl::MdbFilePeek(m_file, bytes, nullptr);
        // An empty window is an error. That is what ends the decoders' endless loops when a label
        // has no end before the end of the file.
        if (n <= 0 || *bytes == nullptr) {
            return MDB_FAIL;
        }
        *count = static_cast<std::uint32_t>(n);
        *position = m_next;
        m_next += *count;
        return MDB_OK;
    }

private:
    const fil::FilePtr_t& m_file;
    std::uint32_t m_next;
};

// What a decoder found: the label's end (just past its bytes and the escape
// blocks behind them), known unless the output filled up first.
struct Decoded_t {
    // Held in 64 bits so that adding escape blocks can't wrap; the reader of the attached text
    // tests it against 32 bits before using it. After a full output it isn't set.
    std::uint64_t end = 0;
    bool full = false;
};

// ---------------------------------------------------------- encoding 6

int DecodeSixBit(const fil::FilePtr_t& file, std::uint32_t start, Output_t& out, Decoded_t* decoded) {
    Windows_t windows(file, start);
    // The unread bits, their number, the shift and the code count live outside the window loop, so
    // a code split between two windows is put together as if there were no break.
    std::uint32_t bits = 0;
    std::uint32_t held = 0;
    int shift = 0;
    std::uint64_t codes = 0;
    for (;;) {
        const std::uint8_t* bytes = nullptr;
        std::uint32_t count = 0;
        std::uint32_t position = 0;
        if (windows.Next(&bytes, &count, &position) != MDB_OK) {
            return MDB_FAIL;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // At most 5 bits are left over from before, so 13 bits are the most in use and the
            // 16-bit mask loses none of them.
            bits = ((bits << 8) | bytes[i]) & 0xFFFF;
            held += 8;
            while (held >= 6) {
                const std::uint32_t code = (bits >> (held - 6)) & 63;
                held -= 6;
                ++codes;
                // Tested before the shift is applied, so an end code directly behind a shift still
                // ends the text. The count includes the end code: three codes take 18 bits, and
                // the label ends after 3 bytes.
                if (code >= 48) {
                    decoded->end = start + (codes * 6 + 7) / 8;
                    return MDB_OK;
                }
                std::uint8_t c = 0;
                if (shift != 0) {
                    c = SixBitChar(shift, code);
                    shift = 0;
                } else {
                    c = SixBitChar(0, code);
                    if (c == kShift) {
                        // Nothing is written for a shift code; it only picks the set for the one
                        // character that follows.
                        shift = code == 27 ? 1 : 2;
                        continue;
                    }
                }
                if (!out.Put(c)) {
                    decoded->full = true;
                    return MDB_OK;
                }
            }
            // The next code's two leading bits both set: the text ends.
            if (held >= 2 && ((bits >> (held - 2)) & 3) == 3) {
                decoded->end = start + (codes * 6 + 7) / 8;
                return MDB_OK;
            }
        }
    }
}

// ---------------------------------------------------------- encoding 7

int DecodeSevenBit(const fil::FilePtr_t& file, std::uint32_t start, Output_t& out, Decoded_t* decoded) {
    Windows_t windows(file, start);
    for (;;) {
        const std::uint8_t* bytes = nullptr;
        std::uint32_t count = 0;
        std::uint32_t position = 0;
        if (windows.Next(&bytes, &count, &position) != MDB_OK) {
            return MDB_FAIL;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // The high bit marks the last character, which still belongs to the text: 0x41 and
            // 0xC2 read as AB. That is why the character is stored before the end is tested.
            std::uint8_t c = bytes[i] & 0x7F;
            // This encoding has no escapes, so byte 7 is blanked along with the other control
            // bytes.
            if (IsBanned(c, 7)) {
                c = ' ';
            }
            if (!out.Put(c)) {
                decoded->full = true;
                return MDB_OK;
            }
            if ((bytes[i] & 0x80) != 0) {
                decoded->end = std::uint64_t(position) + i + 1;
                return MDB_OK;
            }
        }
    }
}

// ------------------------------------------------------ encodings 9, 10

struct EightBitMode_t {
    // No escapes and no replacement.
    bool raw = false;
    // No escapes, replacement kept.
    bool no_escapes = false;
    // Read only when double_byte is set; otherwise each byte is judged alone.
    std::uint32_t code_page = 0;
    bool double_byte = false;
    // One more escape than this makes DecodeEightBit answer MDB_INCOMPLETE. Coded texts have their
    // own limit in CleanUp.
    std::uint32_t max_escapes = 2;
};

int DecodeEightBit(const fil::FilePtr_t& file, std::uint32_t start, const EightBitMode_t& mode, Output_t& out,
                   Decoded_t* decoded) {
    Windows_t windows(file, start);
    std::uint32_t escapes = 0;
    // Blocks announced by escapes are stored behind the terminator and not inside the text, so
    // their lengths are added up and put on the end position at the close.
    std::uint64_t blocks = 0;
    // 1: the escape's kind byte is next, 2: its length byte.
    int pending = 0;
    bool trail = false;
    for (;;) {
        const std::uint8_t* bytes = nullptr;
        std::uint32_t count = 0;
        std::uint32_t position = 0;
        if (windows.Next(&bytes, &count, &position) != MDB_OK) {
            return MDB_FAIL;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t b = bytes[i];
            // The second byte of a two-byte character is taken as it is. It must not be tested for
            // zero, escape or control values, because there it is only half of a character.
            if (trail) {
                trail = false;
            } else if (pending == 1) {
                // A kind byte of 64 or more holds the block length in its top two bits, so 0x80
                // means 2 bytes. A smaller kind is followed by a length byte: 0x05 and 0x0C
                // announce 12 bytes.
                pending = b >= 64 ? 0 : 2;
                blocks += b >= 64 ? b >> 6 : 0;
                continue;
            } else if (pending == 2) {
                pending = 0;
                blocks += b;
                continue;
            } else if (b == 0) {
                decoded->end = std::uint64_t(position) + i + 1 + blocks;
                return MDB_OK;
            } else if (b == kEscape && !mode.raw && !mode.no_escapes) {
                if (++escapes > mode.max_escapes) {
                    return MDB_INCOMPLETE;
                }
                pending = 1;
                continue;
            } else if (mode.double_byte && IsLeadByte(mode.code_page, b)) {
                // Remembered across windows, so a character cut by a window's end keeps its second
                // byte unchanged.
                trail = true;
            } else if (!mode.raw && IsBanned(b, mode.no_escapes ? kEscape : 8)) {
                b = ' ';
            }
            if (!out.Put(b)) {
                decoded->full = true;
                return MDB_OK;
            }
        }
    }
}

// ------------------------------------------------------ encodings 11, 12

// A code table blob of the region subfile, freed with its holder when the
// map does not keep it.
class Blob_t {
public:
    Blob_t() = default;
    // Copying is ruled out because two holders of one uncached block would both free it.
    Blob_t(const Blob_t&) = delete;
    Blob_t& operator=(const Blob_t&) = delete;
    ~Blob_t() {
        if (m_cached == 0) {
            MDB_free(m_block);
        }
    }

    int Load(MDB_work_area_tag_type* work_area, std::uint32_t n) {
        const int rc = MDB_rgn_table_get(work_area, n, &m_cached, &m_block);
        // A null table with a good result is turned into a failure, since the decoder calls take
        // the block without looking at it again.
        if (rc == MDB_OK && m_block == nullptr) {
            return MDB_FAIL;
        }
        return rc;
    }
    const std::uint8_t* Block() const { return m_block; }
    std::uint32_t Size() const { return MDB_rgn_blob_size(m_block); }

private:
    std::uint8_t* m_block = nullptr;
    // Starts as cached so that a holder that was never loaded frees nothing.
    int m_cached = 1;
};

// Decodes the coded text at the start into the output from its current
// length on; the label's end from the bits the codes took.
int DecodeCodedText(const fil::FilePtr_t& file, std::uint32_t start, const Blob_t& table, Output_t& out,
                    Decoded_t* decoded) {
    Windows_t windows(file, start);
    // The bits of an unfinished code are carried from one call of the decoder to the next, which
    // lets a code run over a window's end.
    std::uint32_t resumeBits = 0;
    std::uint32_t resumeCount = 0;
    std::uint64_t consumed = 0;
    // The output's bytes including its terminator's.
    const std::uint32_t room = out.size - out.length;
    std::uint32_t written = 0;
    // Writing starts on the current terminator, so the new text continues the old one. The count
    // of written bytes includes the new text's own terminator.
    auto* base = reinterpret_cast<std::uint8_t*>(out.text + out.length);
    for (;;) {
        const std::uint8_t* bytes = nullptr;
        std::uint32_t count = 0;
        std::uint32_t position = 0;
        if (windows.Next(&bytes, &count, &position) != MDB_OK) {
            return MDB_FAIL;
        }
        std::uint32_t used = 0;
        written += MDB_huff_decode_text(base + written, -static_cast<std::int32_t>(room - written), table.Block(),
                                        table.Size(), bytes, count, &resumeBits, &resumeCount, &used);
        consumed += used;
        if (written >= room) {
            break;
        }
        // The text is complete when no bits of a code are pending and the last byte written is
        // zero. Otherwise the next window is read.
        if (resumeCount == 0 && (written == 0 || base[written - 1] == 0)) {
            break;
        }
    }
    // Not even a terminator came out, so there is no text to report.
    if (written == 0) {
        return MDB_FAIL;
    }
    // In this case the buffer has no terminator. Each caller has to set one: AppendCodedLabel cuts
    // the text there, and MDB_lbl_read_text closes the buffer on its error path.
    if (base[written - 1] != 0) {
        // Every byte of the buffer holds a character: no room for the end.
        return MDB_INCOMPLETE;
    }
    out.length += written - 1;
    // The codes end at any bit, but the bytes behind a label start on a byte boundary, so 21 bits
    // count as 3 bytes.
    decoded->end = start + (consumed + 7) / 8;
    return MDB_OK;
}

// ------------------------------------------------------------- locating

// The file and byte offset of a label: 3 for a number beyond the label data
// or an offset beyond the region subfile.
int Locate(MDB_work_area_tag_type* work_area, std::uint32_t label, const fil::FilePtr_t** file,
           std::uint32_t* offset) {
    // With the region bit set, the rest of the number is a plain byte offset into the region
    // subfile. Without it the number counts units of the label data, whose size is a power of two.
    if ((label & MDB_LABEL_IN_RGN) != 0) {
        *file = &work_area->rgn.file;
        *offset = label & ~MDB_LABEL_IN_RGN;
        return *offset < FileSize(work_area->rgn.file) ? MDB_OK : MDB_NONE;
    }
    const MDB_lbl_info_type& lbl = work_area->lbl;
    const std::uint64_t end = std::uint64_t(lbl.data_position) + lbl.data_size;
    // With a shift of 1 and data at 0x200, label 0x10 lies at 0x20 + 0x200 = 0x220. A shift over
    // 31 can't be a real unit, so any label but zero is sent past the end and answered with
    // MDB_NONE.
    const std::uint64_t scaled = lbl.offset_shift > 31 ? (label == 0 ? 0 : end) : std::uint64_t(label) << lbl.offset_shift;
    const std::uint64_t at = scaled + lbl.data_position;
    if (at >= end || at > 0xFFFFFFFFu) {
        return MDB_NONE;
    }
    *file = &work_area->lbl.file;
    *offset = static_cast<std::uint32_t>(at);
    return MDB_OK;
}

// A table of the label header (0 the word table of section 20, 1 the
// attached-text table of section 19), read once and kept with the map; at
// most limit bytes of it are ever looked at.
int LoadTable(MDB_work_area_tag_type* work_area, int which, std::uint32_t limit, const std::uint8_t** table,
              std::uint32_t* size) {
    MDB_lbl_info_type& lbl = work_area->lbl;
    *table = lbl.cache[which];
    *size = lbl.cache_size[which];
    // The limit counts only on the first load. That works because both callers derive it from the
    // section's own record size, so it is the same each time for one map.
    if (lbl.cache[which] != nullptr) {
        return MDB_OK;
    }
    const MDB_lbl_section_type& section = lbl.sections[which == 0 ? 20 : 19];
    const std::uint32_t n = std::min(section.size, limit);
    // An absent table isn't an error. Both callers compare an entry's end with the returned size
    // before they touch the table.
    if (n == 0) {
        return MDB_OK;
    }
    std::uint8_t* block = nullptr;
    const std::uint32_t fileSize = FileSize(lbl.file);
    // Checked before allocating, and with the position first, so that the subtraction can't wrap.
    if (section.position > fileSize || n > fileSize - section.position) {
        return MDB_FAIL;
    }
    if (MDB_alloc(n, &block) == nullptr) {
        return MDB_FAIL;
    }
    const int rc = MDB_read_at(lbl.file, section.position, block, n);
    if (rc != MDB_OK) {
        // The block isn't in the cache yet, so nobody else would free it.
        MDB_free(block);
        return rc;
    }
    // From here on the map's cache owns the block; callers borrow the pointer and must not free
    // it.
    lbl.cache[which] = block;
    lbl.cache_size[which] = n;
    *table = block;
    *size = n;
    return MDB_OK;
}

// ------------------------------------------------------------ the decoder

class Decoder_t {
public:
    explicit Decoder_t(MDB_work_area_tag_type* work_area) : m_area(work_area), m_lbl(work_area->lbl) {}

    // Steps 2 to 6: the label at the offset of the file into the output.
    int Decode(const fil::FilePtr_t& file, std::uint32_t offset, Output_t& out, Decoded_t* decoded) {
        switch (m_lbl.encoding) {
        case MDB_ENC_6BIT: return DecodeSixBit(file, offset, out, decoded);
        case MDB_ENC_7BIT: return DecodeSevenBit(file, offset, out, decoded);
        case MDB_ENC_8BIT:
        case MDB_ENC_8BIT_DOUBLE: {
            EightBitMode_t mode;
            mode.code_page = m_lbl.code_page;
            // Both conditions are needed: the encoding has to say double-byte, and the code page
            // has to be one whose lead bytes are known.
            mode.double_byte = m_lbl.encoding == MDB_ENC_8BIT_DOUBLE && IsDoubleByte(m_lbl.code_page);
            return DecodeEightBit(file, offset, mode, out, decoded);
        }
        case MDB_ENC_CODED:
        case MDB_ENC_CODED_DOUBLE: return DecodeCoded(file, offset, out, decoded);
        default:
            // Not readable: an empty text.
            decoded->end = offset;
            return MDB_OK;
        }
    }

    // The text of a label number in the coded form (a word, or an attached
    // text's label), appended to the output.
    int AppendCodedLabel(std::uint32_t label, const Blob_t& table, Output_t& out) {
        // The table comes from the caller because words use the label's own table while attached
        // texts may choose another. The region bit is stripped, so these labels are looked up in
        // the label subfile only.
        const fil::FilePtr_t* file = nullptr;
        std::uint32_t offset = 0;
        int rc = Locate(m_area, label & ~MDB_LABEL_IN_RGN, &file, &offset);
        if (rc != MDB_OK) {
            return rc;
        }
        Decoded_t decoded;
        rc = DecodeCodedText(*file, offset, table, out, &decoded);
        if (rc == MDB_INCOMPLETE) {
            // The buffer is full: the text stops there.
            out.length = out.size - 1;
            out.text[out.length] = '\0';
            out.full = true;
            return MDB_OK;
        }
        return rc;
    }

private:
    int DecodeCoded(const fil::FilePtr_t& file, std::uint32_t offset, Output_t& out, Decoded_t* decoded) {
        Blob_t table;
        int rc = table.Load(m_area, 0);
        if (rc != MDB_OK) {
            return rc;
        }
        rc = DecodeCodedText(file, offset, table, out, decoded);
        if (rc != MDB_OK) {
            return rc;
        }
        // The order is fixed. Words are expanded first, since each raw byte is an index into the
        // word table; escapes pass through that step whole, and CleanUp then removes them and
        // counts their blocks.
        if (m_lbl.sections[20].size != 0) {
            rc = ExpandWords(table, out);
            if (rc != MDB_OK) {
                return rc;
            }
        }
        std::uint64_t blocks = 0;
        rc = CleanUp(out, &blocks);
        // The escape blocks lie behind the coded bits, so the label's true end is known only after
        // the clean-up.
        decoded->end += blocks;
        return rc;
    }

    // Each decoded byte names a word of the word table or stands for itself.
    int ExpandWords(const Blob_t& table, Output_t& out) {
        const std::uint32_t entrySize = m_lbl.sections[20].record_size;
        // An entry has to fit the 32-bit value it is read into, and a size of zero would make each
        // byte point at the same place.
        if (entrySize < 1 || entrySize > 4) {
            return MDB_FAIL;
        }
        const std::uint8_t* words = nullptr;
        std::uint32_t wordsSize = 0;
        int rc = LoadTable(m_area, 0, 256 * entrySize, &words, &wordsSize);
        if (rc != MDB_OK) {
            return rc;
        }
        const std::uint32_t length = MDB_text_byte_length(&m_area->srt, out.text, out.length);
        // The expansion writes into the same buffer from its start, and a word is often longer
        // than the byte that names it. Without this copy it would overwrite codes not yet read.
        std::uint8_t* codes = nullptr;
        if (MDB_alloc(length + 1, &codes) == nullptr) {
            return MDB_FAIL;
        }
        std::memcpy(codes, out.text, length);
        codes[length] = 0;
        // This empties the buffer, so it must come after the copy above.
        Output_t expanded(out.text, out.size);
        rc = Expand(codes, length, words, wordsSize, entrySize, table, expanded);
        MDB_free(codes);
        out.length = expanded.length;
        out.full = expanded.full;
        return rc;
    }

    int Expand(const std::uint8_t* codes, std::uint32_t length, const std::uint8_t* words, std::uint32_t wordsSize,
               std::uint32_t entrySize, const Blob_t& table, Output_t& out) {
        // Set when the previous word asked for blanks around it. The blank is held back until the
        // next item is known, because some items must not have one before them.
        bool spaceNext = false;
        for (std::uint32_t i = 0; i < length && !out.full; ++i) {
            const std::uint8_t b = codes[i];
            if (b == kEscape) {
                // The escape and its one or two bytes pass unchanged.
                std::uint32_t n = 2;
                // A kind byte below 64 is followed by a length byte, which makes the escape three
                // bytes long. None of them may be looked up as a word.
                if (i + 1 < length && codes[i + 1] < 64) {
                    n = 3;
                }
                for (std::uint32_t j = 0; j < n && i + j < length; ++j) {
                    out.Put(codes[i + j]);
                }
                i += n - 1;
                spaceNext = false;
                continue;
            }
            // With 3-byte entries, byte 0x41 uses table bytes 195 to 197. An entry that isn't
            // wholly inside the loaded table ends the label with MDB_NONE.
            const std::uint32_t at = std::uint32_t(b) * entrySize;
            if (at + entrySize > wordsSize) {
                return MDB_NONE;
            }
            const std::uint32_t entry = Le(words + at, entrySize);
            // A zero entry means the byte stands for itself. The pending blank is left out before
            // a blank or the start of a hidden or trailing part, and right after the end of a
            // leading or hidden part.
            if (entry == 0) {
                if (spaceNext && b != kHiddenStart && b != kTrailingStart && b != ' ' && out.Last() != kLeadingEnd &&
                    out.Last() != kHiddenEnd) {
                    out.Put(' ');
                }
                spaceNext = false;
                out.Put(b);
                continue;
            }
            // Bit 23 asks for blanks around the word and the lower 23 bits are its label, so
            // 0x800012 is label 0x12 with blanks. Entries of one or two bytes can't have that bit.
            const bool spaced = (entry & 0x800000u) != 0;
            if (spaced && out.length != 0 && out.Last() != kHiddenEnd && out.Last() != kLeadingEnd &&
                out.Last() != ' ') {
                out.Put(' ');
            }
            // A word is decoded but its own bytes aren't expanded again, so a word table that
            // refers to itself can't cause endless recursion.
            const int rc = AppendCodedLabel(entry & 0x7FFFFFu, table, out);
            if (rc != MDB_OK) {
                return rc;
            }
            spaceNext = spaced;
        }
        if (out.full) {
            out.text[out.size - 1] = '\0';
        }
        return MDB_OK;
    }

    // Takes the escapes out, checks double-byte characters and blanks the
    // control bytes.
    int CleanUp(Output_t& out, std::uint64_t* blocks) {
        const bool doubleByte = m_lbl.encoding == MDB_ENC_CODED_DOUBLE && IsDoubleByte(m_lbl.code_page);
        auto* t = reinterpret_cast<std::uint8_t*>(out.text);
        std::uint32_t escapes = 0;
        // The text is packed in place. The write index never passes the read index, because each
        // step writes at most as many bytes as it reads.
        std::uint32_t w = 0;
        std::uint32_t r = 0;
        while (r < out.length && t[r] != 0) {
            const std::uint8_t b = t[r];
            if (doubleByte && IsLeadByte(m_lbl.code_page, b)) {
                // A lead byte without its second half makes the label fail, since no valid
                // character could be passed on.
                if (r + 1 >= out.length || t[r + 1] == 0) {
                    return MDB_FAIL;
                }
                t[w++] = b;
                t[w++] = t[r + 1];
                r += 2;
                continue;
            }
            if (b == kEscape) {
                if (++escapes > 4) {
                    return MDB_INCOMPLETE;
                }
                // An escape at the very end has no kind byte; the text then ends before it. The
                // same holds below for a length of zero.
                const std::uint8_t x = r + 1 < out.length ? t[r + 1] : 0;
                if (x == 0) {
                    break;
                }
                if (x >= 64) {
                    *blocks += x >> 6;
                    r += 2;
                } else {
                    const std::uint8_t n = r + 2 < out.length ? t[r + 2] : 0;
                    *blocks += n;
                    if (n == 0) {
                        break;
                    }
                    r += 3;
                }
                continue;
            }
            // Byte 7 has been dealt with above, so the banned range starts at 8.
            t[w++] = IsBanned(b, 8) ? ' ' : b;
            ++r;
        }
        t[w] = 0;
        out.length = w;
        return MDB_OK;
    }

    MDB_work_area_tag_type* m_area;
    const MDB_lbl_info_type& m_lbl;
};

// ---------------------------------------------------------- attached text

class Attached_t {
public:
    Attached_t(MDB_work_area_tag_type* work_area, const fil::FilePtr_t& file, std::uint32_t options)
        : m_area(work_area), m_file(file), m_options(options), m_flags(work_area->lbl.sections[19].flags) {}

    int Read(std::uint64_t end, Output_t& out) {
        // A map whose labels have no attached texts gives an empty result with success. With them,
        // an end beyond 32 bits is an error.
        if ((m_flags & 1) == 0 || end > 0xFFFFFFFFu) {
            return (m_flags & 1) == 0 ? MDB_OK : MDB_FAIL;
        }
        const std::uint32_t fileSize = FileSize(m_file);
        std::uint32_t position = static_cast<std::uint32_t>(end);
        std::uint32_t length = 0;
        // The stored length covers the header as well as the coded bytes. A length of zero means
        // that this label has nothing attached.
        int rc = ReadVarintWithin(m_file, fileSize, &position, &length);
        if (rc != MDB_OK || length == 0) {
            return rc;
        }
        const std::uint32_t headerLength = (m_flags >> 2) & 3;
        std::uint8_t first = 0;
        if (headerLength != 0) {
            // Keeps the subtraction below from wrapping round to a huge length.
            if (length < headerLength) {
                return MDB_FAIL;
            }
            // Only the first header byte is evaluated; any others are stepped over by the
            // position.
            rc = ReadWithin(m_file, fileSize, position, &first, 1);
            if (rc != MDB_OK) {
                return rc;
            }
            position += headerLength;
            length -= headerLength;
        }
        // One byte more than is ever decoded and zero throughout, so the loop over the symbols
        // finds its end even when the block has none.
        std::uint8_t scratch[kAttachedScratch + 1] = {};
        rc = (m_flags & 2) != 0 ? DecodeBlockCoded(fileSize, position, length, first, scratch)
                                : DecodeBlockPlain(fileSize, position, length, first, scratch);
        if (rc != MDB_OK) {
            return rc;
        }
        // The kind has seven bits, taken from the header byte above its lowest bit, or from bits 8
        // to 14 of the section flags when there is no header.
        const std::uint32_t kind = headerLength != 0 ? first >> 1 : (m_flags >> 8) & 0x7F;
        // Kind 0x2B splits into 2, 1 and 3, which gives 8 * (2 + 1) + 3 = 27. The unit has to be
        // written first, since AppendRecords measures from its end.
        rc = PutKindUnit(8 * (((kind >> 4) & 7) + ((kind >> 3) & 1)) + (kind & 7), out);
        if (rc != MDB_OK) {
            return rc;
        }
        return AppendRecords(scratch, out);
    }

private:
    int DecodeBlockCoded(std::uint32_t fileSize, std::uint32_t position, std::uint32_t length, std::uint8_t first,
                         std::uint8_t* scratch) {
        if ((first & 1) != 0) {
            return MDB_FAIL;
        }
        // The table is kept in the object and not in this method, because the labels named by the
        // records are decoded with it too.
        int rc = m_table.Load(m_area, (m_flags >> 4) & 15);
        if (rc != MDB_OK) {
            return rc;
        }
        std::uint8_t coded[kAttachedCoded];
        // Three bounds apply: the stored length, the scratch space and the bytes left in the file.
        // A position past the end gives zero and not a wrapped difference.
        const std::uint32_t n = std::min({length, kAttachedCoded, position < fileSize ? fileSize - position : 0});
        rc = ReadWithin(m_file, fileSize, position, coded, n);
        if (rc != MDB_OK) {
            return rc;
        }
        MDB_huff_decode_text(scratch, -static_cast<std::int32_t>(kAttachedScratch), m_table.Block(), m_table.Size(),
                             coded, n, nullptr, nullptr, nullptr);
        return MDB_OK;
    }

    int DecodeBlockPlain(std::uint32_t fileSize, std::uint32_t position, std::uint32_t length, std::uint8_t first,
                         std::uint8_t* scratch) {
        const std::uint32_t available = position < fileSize ? fileSize - position : 0;
        std::uint32_t n = std::min(kAttachedScratch, available);
        // With the header's lowest bit set the stored length doesn't limit the read. The block
        // then ends at its first zero byte, or after the scratch's 151 bytes.
        if ((first & 1) == 0) {
            n = std::min(n, length);
        }
        const int rc = ReadWithin(m_file, fileSize, position, scratch, n);
        scratch[kAttachedScratch] = 0;
        return rc;
    }

    int PutKindUnit(std::uint32_t unit, Output_t& out) {
        const std::uint32_t width = (m_options & MDB_LBL_NARROW) != 0 ? 1u : static_cast<std::uint32_t>(mpl::MdbCharSize());
        // Also keeps the shift below under 32 bits.
        if (width > 4 || width == 0) {
            return MDB_FAIL;
        }
        // Lowest byte first, so a two-byte unit of 27 is written as 0x1B and 0x00.
        for (std::uint32_t i = 0; i < width; ++i) {
            out.Put(static_cast<std::uint8_t>(unit >> (8 * i)));
        }
        m_kindEnd = out.length;
        return MDB_OK;
    }

    int AppendRecords(const std::uint8_t* scratch, Output_t& out) {
        const MDB_lbl_section_type& section = m_area->lbl.sections[19];
        const std::uint32_t recordSize = section.record_size;
        const std::uint8_t* table = nullptr;
        std::uint32_t tableSize = 0;
        // Symbols run from 1 to 255, so the last record starts at 254 times the record size, and
        // three bytes of it are read.
        int rc = LoadTable(m_area, 1, 254 * recordSize + 3, &table, &tableSize);
        if (rc != MDB_OK) {
            return rc;
        }
        for (std::uint32_t i = 0; i < kAttachedScratch && scratch[i] != 0 && !out.full; ++i) {
            const std::uint64_t at = std::uint64_t(scratch[i] - 1) * recordSize;
            if (at + 3 > tableSize) {
                return MDB_NONE;
            }
            // Bit 23 separates the two forms. 0x000041 is the character A; 0xC00010 is label 0x10
            // with a blank before it, as bit 22 is set too.
            const std::uint32_t record = MDB_get_u24(table + at);
            if ((record & 0x800000u) == 0) {
                out.Put(static_cast<std::uint8_t>(record));
                continue;
            }
            // No blank is put directly behind the kind unit, so the attached text doesn't begin
            // with one.
            if ((record & 0x400000u) != 0 && out.length > m_kindEnd) {
                out.Put(' ');
            }
            rc = AppendLabel(record & 0x3FFFFFu, out);
            if (rc != MDB_OK) {
                return rc;
            }
        }
        return MDB_OK;
    }

    int AppendLabel(std::uint32_t label, Output_t& out) {
        // The label is decoded in the form of the block it came from, so the coded branch reuses
        // the table that DecodeBlockCoded loaded.
        if ((m_flags & 2) != 0) {
            return Decoder_t(m_area).AppendCodedLabel(label, m_table, out);
        }
        const fil::FilePtr_t* file = nullptr;
        std::uint32_t offset = 0;
        const int rc = Locate(m_area, label, &file, &offset);
        if (rc != MDB_OK) {
            return rc;
        }
        EightBitMode_t mode;
        // Escapes have no meaning in these labels, so byte 7 becomes a blank. The label's end
        // isn't needed, as nothing is read behind it.
        mode.no_escapes = true;
        Decoded_t decoded;
        return DecodeEightBit(*file, offset, mode, out, &decoded);
    }

    MDB_work_area_tag_type* m_area;
    const fil::FilePtr_t& m_file;
    std::uint32_t m_options;
    std::uint32_t m_flags;
    Blob_t m_table;
    std::uint32_t m_kindEnd = 0;
};

// ------------------------------------------------------------- formatting

bool IsShieldCode(std::uint8_t c) { return c >= 1 && c <= 6; }

// The first byte of the text that is one of the markers, or null; multi-byte
// characters are stepped over whole.
char* FindMarker(const MDB_srt_info_type* sort, char* text, const char* end, std::initializer_list<std::uint8_t> markers) {
    for (char* p = text; p < end && *p != '\0';) {
        for (std::uint8_t m : markers) {
            if (static_cast<std::uint8_t>(*p) == m) {
                return p;
            }
        }
        char* next = sort == nullptr ? p + 1 : const_cast<char*>(MDB_srt_next_element(sort, p, nullptr));
        // Moves at least one byte even if the sort table reports no progress, so the search can't
        // hang.
        p = next > p ? next : p + 1;
    }
    return nullptr;
}

std::uint32_t LabelTextLength(const char* text, std::uint32_t size) {
    return static_cast<std::uint32_t>(strnlen(text, size));
}

void Separator(const MDB_srt_info_type* sort, char* text, std::uint32_t size, std::uint32_t options) {
    const std::uint32_t length = LabelTextLength(text, size);
    char* separator = FindMarker(sort, text, text + length, {kSeparator});
    // A label without a separator has only a first name. SECOND then falls back to that name,
    // while SECOND_ONLY answers with an empty text.
    if (separator == nullptr) {
        if ((options & MDB_LBL_SECOND_ONLY) != 0) {
            text[0] = '\0';
        }
        return;
    }
    if ((options & (MDB_LBL_SECOND | MDB_LBL_SECOND_ONLY)) != 0) {
        // The count runs from the separator to the text's end, which is exactly the second name
        // plus its terminator.
        std::memmove(text, separator + 1, static_cast<std::size_t>(text + length - separator));
    } else {
        *separator = '\0';
    }
}

void Shield(char* text, std::uint32_t size, std::uint32_t options) {
    // A shield code can stand only in the first byte. It is replaced by a prefix text, or by a
    // blank when the leading part is going to be dropped anyway.
    const auto code = static_cast<std::uint8_t>(text[0]);
    if ((options & MDB_LBL_SHIELD) == 0 || !IsShieldCode(code)) {
        return;
    }
    const bool blank = (options & MDB_LBL_NO_LEADING) != 0;
    const char* prefix =
        blank ? " " : mpl::MdbGetShieldPrefix(static_cast<std::int8_t>(code), (options & MDB_LBL_SHIELD_PLAIN) == 0);
    // Without a prefix the code itself stays in the text.
    if (prefix == nullptr || prefix[0] == '\0') {
        return;
    }
    const std::uint32_t limit = size - 1;
    const std::uint32_t prefixLength = std::min(LabelTextLength(prefix, limit), limit);
    const std::uint32_t restLength = LabelTextLength(text + 1, size - 1);
    // The prefix has priority and the name is cut to the room left. In 8 bytes, a two-character
    // prefix and the name 95 give 2 + 2 characters out of 7.
    const std::uint32_t kept = std::min(restLength, limit - prefixLength);
    // The name has to move before the prefix is written, because a prefix longer than one byte
    // would overwrite its start.
    std::memmove(text + prefixLength, text + 1, kept);
    std::memcpy(text, prefix, prefixLength);
    text[prefixLength + kept] = '\0';
    const std::uint32_t length = prefixLength + kept;
    const bool marked = std::memchr(text, kLeadingEnd, length) != nullptr || std::memchr(text, kHiddenEnd, length) != nullptr;
    // A text that already marks the end of its leading part gets no second marker.
    if (marked) {
        return;
    }
    // Puts 0x1B between prefix and name, which is where NameFromMdr7 cuts. If the prefix fills the
    // buffer or no name follows, the marker replaces the prefix's last character; otherwise the
    // name moves up by one and may lose its last byte.
    if ((options & MDB_LBL_SHIELD_MARK) != 0) {
        if (prefixLength == limit) {
            if (size >= 2) {
                text[size - 2] = static_cast<char>(kHiddenEnd);
            }
            text[size - 1] = '\0';
        } else if (kept == 0) {
            text[prefixLength - 1] = static_cast<char>(kHiddenEnd);
        } else {
            const std::uint32_t moved = std::min(kept, limit - prefixLength - 1);
            std::memmove(text + prefixLength + 1, text + prefixLength, moved);
            text[prefixLength] = static_cast<char>(kHiddenEnd);
            text[prefixLength + 1 + moved] = '\0';
        }
    } else if (blank) {
        // The blank becomes an end-of-leading marker, which Markers removes next. Code 1 followed
        // by 95 so ends up as plain 95.
        text[prefixLength - 1] = static_cast<char>(kLeadingEnd);
    }
}

void Markers(const MDB_srt_info_type* sort, char* text, std::uint32_t size, std::uint32_t options) {
    const std::uint32_t length = LabelTextLength(text, size);
    char* end = text + length;
    if ((options & (MDB_LBL_KEEP_MARKERS | MDB_LBL_KEEP_MARKERS2)) != 0) {
        return;
    }
    if ((options & MDB_LBL_NO_LEADING) != 0) {
        char* marker = FindMarker(sort, text, end, {kHiddenEnd, kHiddenStart, kLeadingEnd, kTrailingStart});
        if (marker == nullptr) {
            return;
        }
        const auto m = static_cast<std::uint8_t>(*marker);
        // The first marker already starts a trailing or hidden part, so there is no leading part
        // to drop and the text is cut here.
        if (m == kHiddenStart || m == kTrailingStart) {
            *marker = '\0';
            return;
        }
        // Keeps what lies between the leading marker and the next trailing or hidden part: N,
        // 0x1E, Main, 0x1F, St becomes Main.
        char* from = marker + 1;
        char* stop = FindMarker(sort, from, end, {kTrailingStart, kHiddenStart});
        const std::size_t n = static_cast<std::size_t>((stop == nullptr ? end : stop) - from);
        // A shield code that is still in the first byte is kept in front of the remaining name.
        char* target = IsShieldCode(static_cast<std::uint8_t>(text[0])) && marker != text ? text + 1 : text;
        std::memmove(target, from, n);
        target[n] = '\0';
        return;
    }
    if ((options & MDB_LBL_TRAILING_ONLY) != 0) {
        char* marker = FindMarker(sort, text, end, {kTrailingStart, kHiddenStart});
        if (marker == nullptr) {
            text[0] = '\0';
            return;
        }
        char* from = marker + 1;
        // A trailing part keeps a blank in place of its marker, so Main, 0x1F, St gives St with a
        // blank before it. A hidden part starts right behind its marker.
        if (static_cast<std::uint8_t>(*marker) == kTrailingStart) {
            *marker = ' ';
            from = marker;
        }
        // The extra byte is the terminator.
        std::memmove(text, from, static_cast<std::size_t>(end - from) + 1);
        return;
    }
    if ((options & (MDB_LBL_LEADING_BLANK | MDB_LBL_LEADING_BLANK2)) != 0) {
        for (char* p = text; p < end; ++p) {
            if (static_cast<std::uint8_t>(*p) == kLeadingEnd) *p = ' ';
        }
        return;
    }
    if ((options & (MDB_LBL_RAW | MDB_LBL_SHIELD_MARK)) != 0) {
        return;
    }
    // By default hidden markers vanish and the leading and trailing markers become blanks: N,
    // 0x1E, Main, 0x1F, St reads N Main St. Packing in place works because nothing is ever written
    // longer than it was read.
    char* w = text;
    for (char* p = text; p < end;) {
        char* next = sort == nullptr ? p + 1 : const_cast<char*>(MDB_srt_next_element(sort, p, nullptr));
        // Clipped to the end, so a multi-byte character cut off by the buffer doesn't lead the
        // copy past the terminator.
        next = next > p ? std::min(next, end) : p + 1;
        const auto c = static_cast<std::uint8_t>(*p);
        if (c == kHiddenEnd || c == kHiddenStart) {
            p = next;
            continue;
        }
        if (c == kLeadingEnd || c == kTrailingStart) {
            *w++ = ' ';
            p = next;
            continue;
        }
        while (p < next) *w++ = *p++;
    }
    *w = '\0';
}

}  // namespace

// Reads a single code with no shift state, as the member codes of coded groups need it. Code 1 is
// A and code 33 is the digit 1; shift and end codes become blanks, and values over 63 fail.
int MDB_lbl_6bit_char(std::uint32_t code, char* character) {
    if (code > 63) {
        return MDB_FAIL;
    }
    const std::uint8_t c = code >= 48 ? ' ' : SixBitChar(0, code);
    *character = static_cast<char>(c == kShift ? ' ' : c);
    return MDB_OK;
}

// Works in place. The separator is settled first so that only the chosen name is handled further,
// and the shield comes before the markers because it may add a marker that the last step acts on.
int MDB_lbl_format_text(const MDB_srt_info_type* sort, char* buffer, std::uint32_t size, std::uint32_t options) {
    if (buffer == nullptr || size == 0) {
        return MDB_FAIL;
    }
    // Terminates the text before the steps below measure it. A text that filled the buffer loses
    // its last byte.
    buffer[size - 1] = '\0';
    if ((options & MDB_LBL_RAW) == 0) {
        Separator(sort, buffer, size, options);
    }
    Shield(buffer, size, options);
    Markers(sort, buffer, size, options);
    return MDB_OK;
}

int MDB_lbl_read_text(MDB_work_area_tag_type* work_area, std::uint32_t label, char* buffer, std::uint32_t size,
                      std::uint32_t options) {
    if (buffer == nullptr || size == 0) {
        return MDB_FAIL;
    }
    // Label zero stands for an empty text and succeeds; MDB_NO_LABEL gives the same empty buffer
    // but answers MDB_NONE.
    buffer[0] = '\0';
    if (label == 0) {
        return MDB_OK;
    }
    if (label == MDB_NO_LABEL) {
        return MDB_NONE;
    }
    if ((options & MDB_LBL_ATTACHED) != 0) {
        // The caller's other options are replaced. With RAW set, the final formatting leaves the
        // attached text's separators and markers alone.
        options = MDB_LBL_ATTACHED | MDB_LBL_RAW;
    }
    const fil::FilePtr_t* file = nullptr;
    std::uint32_t offset = 0;
    int rc = Locate(work_area, label, &file, &offset);
    if (rc != MDB_OK) {
        return rc;
    }
    Decoder_t decoder(work_area);
    Decoded_t decoded;
    if ((options & MDB_LBL_ATTACHED) == 0) {
        Output_t out(buffer, size);
        rc = decoder.Decode(*file, offset, out, &decoded);
    } else {
        // The label is decoded only to find where it ends.
        char measure[kMeasureSize];
        Output_t scratch(measure, sizeof measure);
        rc = decoder.Decode(*file, offset, scratch, &decoded);
        // A label that filled the scratch space has no known end, so the attached text behind it
        // can't be found.
        if (rc == MDB_OK && decoded.full) {
            rc = MDB_INCOMPLETE;
        }
        // For these encodings the decoder returns the label's start as its end, and reading from
        // there would take label bytes for an attached text. The answer is an empty text.
        if (rc == MDB_OK && (work_area->lbl.encoding < MDB_ENC_6BIT || work_area->lbl.encoding > MDB_ENC_CODED_DOUBLE ||
                             work_area->lbl.encoding == MDB_ENC_UNREADABLE)) {
            return MDB_OK;
        }
        if (rc == MDB_OK) {
            Output_t out(buffer, size);
            // The attached text lies directly behind the label, so it is read from the same
            // subfile that the label came from.
            rc = Attached_t(work_area, *file, options).Read(decoded.end, out);
        }
    }
    if (rc != MDB_OK) {
        // A coded text that filled every byte has no terminator of its own.
        buffer[size - 1] = '\0';
        return rc;
    }
    return MDB_lbl_format_text(&work_area->srt, buffer, size, options);
}
