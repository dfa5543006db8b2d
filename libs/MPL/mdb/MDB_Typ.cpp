// The type subfile: its header, the sorted indexes of point, line, area and
// extended styles, the style records read through a forward bit buffer, and
// the name lists of the styles.

#include "MDB_Reads.h"

#include <algorithm>

using namespace mdb::detail;

namespace {

// The last header field read is the two-byte value at 154, which ends at 156. The shortest header
// ends after the ten-byte descriptor at 81, so what starts at 91 is optional.
constexpr std::uint32_t kHeaderRead = 156;
constexpr std::uint32_t kShortestHeader = 91;

// The number of binary digits of a value; 1 for 0 and 1.
std::uint32_t TypDigits(std::uint32_t value) {
    // The value 5 goes to 2 and then 1, giving 3 digits.
    std::uint32_t digits = 1;
    while (value > 1) {
        value >>= 1;
        ++digits;
    }
    return digits;
}

// The bytes needed for an offset into data of this size: 255 has 8 digits and takes 1 byte, 256
// has 9 and takes 2. Size 0 still gives 1, and the result is at most 4.
std::uint32_t OffsetWidth(std::uint32_t data_size) { return (TypDigits(data_size) + 7) / 8; }

// Decodes a ten-byte descriptor: position, record size, size in bytes. The count leaves out a
// partial last record, and is 0 for record size 0 so that a zeroed descriptor reads as an empty
// index.
MDB_typ_index_type IndexAt(const std::uint8_t* h) {
    MDB_typ_index_type index;
    index.position = MDB_get_u32(h);
    index.record_size = MDB_get_u16(h + 4);
    index.size = MDB_get_u32(h + 6);
    index.count = index.record_size == 0 ? 0 : index.size / index.record_size;
    return index;
}

MDB_typ_table_type TableAt(const std::uint8_t* h) {
    MDB_typ_table_type table;
    table.record_size = MDB_get_u32(h);
    table.values[0] = MDB_get_u32(h + 4);
    table.values[1] = MDB_get_u32(h + 8);
    table.size = MDB_get_u32(h + 12);
    table.count = table.record_size == 0 ? 0 : table.size / table.record_size;
    return table;
}

// Reads up to byte 155 without looking at the header's length, so the caller must pass kHeaderRead
// bytes with zeros where the header ends early.
void DecodeHeader(const std::uint8_t* h, MDB_typ_type* typ) {
    typ->code_page = MDB_get_u16(h + 21);
    typ->point_data_position = MDB_get_u32(h + 23);
    typ->point_data_size = MDB_get_u32(h + 27);
    typ->line_data_position = MDB_get_u32(h + 31);
    typ->line_data_size = MDB_get_u32(h + 35);
    typ->area_data_position = MDB_get_u32(h + 39);
    typ->area_data_size = MDB_get_u32(h + 43);
    typ->identifier = MDB_get_u16(h + 47);
    typ->identifier8 = h[49];
    typ->point_index = IndexAt(h + 51);
    typ->line_index = IndexAt(h + 61);
    typ->area_index = IndexAt(h + 71);
    typ->table81 = IndexAt(h + 81);
    // The descriptor's position and sizes are kept, but its count is held at 0.
    typ->table81.count = 0;
    typ->extended_index = IndexAt(h + 91);
    // Five bits keep the value within 0 to 31, which bounds the key width in MDB_typ_find to 4
    // bytes.
    typ->extended_key_bits = h[101] & 0x1F;
    typ->extended_data_position = MDB_get_u32(h + 102);
    typ->extended_data_size = MDB_get_u32(h + 106);
    for (int i = 0; i < 3; ++i) {
        typ->values110[i] = MDB_get_u32(h + 110 + 4 * i);
    }
    typ->table122 = TableAt(h + 122);
    typ->table138 = TableAt(h + 138);
    typ->value154 = MDB_get_u16(h + 154);
}

// The file position of the next unread byte of a buffer read in whole bytes.
std::uint32_t NextByte(const MDB_bit_buffer_type& bits) {
    // The position already counts the bytes taken into the window, so the unread ones are
    // subtracted: position 108 with 24 unread bits gives 105.
    return bits.position - std::min<std::uint32_t>(bits.bit_count, 32) / 8;
}

// Moves past count bytes: inside the window when they lie in it, else
// through a refill at the position after them.
int Skip(MDB_bit_buffer_type* bits, std::uint32_t count) {
    // Window bytes are dropped by lowering the bit count; cursor and position stay, since they are
    // already past these bytes.
    while (count > 0 && bits->bit_count >= 8 && bits->bit_count <= 32) {
        bits->bit_count -= 8;
        --count;
    }
    if (count == 0) {
        return MDB_OK;
    }
    // The target lies in the buffered bytes, so cursor and position move by the same count and
    // stay in step.
    if (bits->cursor != nullptr && bits->limit - bits->position >= count) {
        bits->cursor += count;
        bits->position += count;
        return MDB_OK;
    }
    // Refuses a skip that would carry the 32-bit position round to the start of the file.
    if (count > 0xFFFFFFFFu - bits->position) {
        return MDB_FAIL;
    }
    // A refill that finds nothing leaves the cursor null: the next read fails.
    bits->position += count;
    // Limit equal to position leaves no buffered bytes, so nothing from before the skip can be
    // read as if it lay after it.
    bits->cursor = nullptr;
    bits->limit = bits->position;
    if (bits->position >= FileSize(bits->file)) {
        // Past the file's end: the data has ended, without asking the file.
        bits->refill = nullptr;
    } else if (bits->refill != nullptr) {
        bits->refill(bits);
    }
    return MDB_OK;
}

int ReadU8(MDB_bit_buffer_type* bits, std::uint32_t* value) {
    std::uint8_t b = 0;
    const int rc = MDB_bitbuf_read_bytes(bits, &b, 1);
    *value = b;
    return rc;
}

int ReadU16(MDB_bit_buffer_type* bits, std::uint32_t* value) {
    std::uint8_t b[2] = {};
    const int rc = MDB_bitbuf_read_bytes(bits, b, 2);
    *value = MDB_get_u16(b);
    return rc;
}

int ReadColour(MDB_bit_buffer_type* bits, std::uint32_t* value) {
    std::uint8_t b[3] = {};
    const int rc = MDB_bitbuf_read_bytes(bits, b, 3);
    *value = MDB_get_u24(b);
    return rc;
}

// Takes the name list's position and moves past it.
int SkipNames(MDB_bit_buffer_type* bits, std::uint32_t* name_position) {
    *name_position = NextByte(*bits);
    // The position was taken before the length is read, so it points at the length itself, which
    // is where MDB_typ_read_label begins. The length counts the bytes of the whole list after it.
    std::uint32_t length = 0;
    const int rc = MDB_bitbuf_read_varnum(bits, &length);
    return rc != MDB_OK ? rc : Skip(bits, length);
}

// Opens the buffer at an offset of a kind's data: 1 for none or one beyond.
int OpenStyle(const MDB_typ_type* typ, std::uint32_t data_position, std::uint32_t data_size, std::uint32_t offset,
              MDB_bit_buffer_type* bits) {
    // An offset must lie inside the kind's data, and the resulting position inside the file,
    // before a buffer is opened there.
    std::uint32_t position = 0;
    if (offset == MDB_TYP_NONE || offset >= data_size || !Position(data_position, 1, offset, &position) ||
        position >= FileSize(typ->file)) {
        return MDB_FAIL;
    }
    return MDB_bitbuf_open(typ->file, position, 0, bits);
}

// One palette and its image: colours, colour bits, pixel bits and the image
// bytes that follow the palette.
struct Palette_t {
    // Includes the transparent colour, which has no entry in the palette.
    std::uint32_t colours = 0;
    std::uint8_t colour_bits = 0;
    std::uint8_t pixel_bits = 0;
    bool transparent = false;
    std::uint32_t palette_bytes = 0;
    std::uint64_t image_bytes = 0;
};

// Rounds a bit depth up to 1, 2, 4, 8 or 16. The largest input comes from 4096 colours, which have
// 13 digits, so the result fits in a byte.
std::uint8_t PowerOfTwoAtLeast(std::uint32_t value) {
    std::uint32_t power = 1;
    while (power < value) {
        power <<= 1;
    }
    return static_cast<std::uint8_t>(power);
}

// The low 12 bits of the word are the colour count and the next two the mode. For 0x1003 and a 10
// by 8 image: 3 colours plus a transparent one make 4, 4 has 3 digits, so pixels take 4 bits; the
// palette takes 9 bytes, and 8 rows of 5 bytes make 40.
Palette_t PaletteOf(std::uint32_t word, std::uint32_t width, std::uint32_t height) {
    static const std::uint8_t kColourBits[4] = {24, 24, 28, 32};
    Palette_t p;
    const std::uint32_t count = word & 0xFFF;
    const std::uint32_t mode = (word >> 12) & 3;
    p.transparent = mode == 1;
    p.colours = count + (p.transparent ? 1 : 0);
    p.colour_bits = kColourBits[mode];
    if (count > 0) {
        p.pixel_bits = PowerOfTwoAtLeast(TypDigits(p.colours));
        // Palette entries are packed without gaps and the total is rounded up: 3 colours of 28
        // bits are 84 bits, or 11 bytes.
        p.palette_bytes = (count * p.colour_bits + 7) / 8;
        // Rows start on whole bytes here, so the rounding is done per row, before multiplying by
        // the height.
        p.image_bytes = std::uint64_t(height) * ((std::uint64_t(width) * p.pixel_bits + 7) / 8);
    } else {
        // With no palette the pixels hold the colours themselves, packed without padding between
        // rows, and mode 1 adds one more pixel's worth of bits. A 16 by 16 image of 24 bits takes
        // 768 bytes, or 771 with the transparent colour.
        p.pixel_bits = p.colour_bits;
        p.colour_bits = 0;
        p.image_bytes = ((std::uint64_t(width) * height + (p.transparent ? 1 : 0)) * p.pixel_bits + 7) / 8;
    }
    return p;
}

// Refuses a count above 32 bits, which the cast would otherwise cut to a wrong, shorter skip.
int SkipBytes(MDB_bit_buffer_type* bits, std::uint64_t count) {
    return count > 0xFFFFFFFFu ? MDB_FAIL : Skip(bits, static_cast<std::uint32_t>(count));
}

// Flag bits 1 and 2 announce images, 4 names and 8 a font. Images are measured and skipped, not
// read, but their sizes must be exact because the names and font are found just by walking past
// them.
int ReadPointBody(MDB_bit_buffer_type* bits, std::uint32_t flags, MDB_typ_cpnt_info_type* style) {
    int rc = MDB_OK;
    if ((flags & 3) != 0) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t word = 0;
        if ((rc = ReadU8(bits, &width)) != MDB_OK || (rc = ReadU8(bits, &height)) != MDB_OK ||
            (rc = ReadU16(bits, &word)) != MDB_OK) {
            return rc;
        }
        style->width = static_cast<std::uint8_t>(width);
        style->height = static_cast<std::uint8_t>(height);
        // Points at the first palette byte, or at the pixels if there is no palette; size and
        // palette word are already read.
        style->image_position = NextByte(*bits);
        const Palette_t day = PaletteOf(word, width, height);
        style->day_colours = day.colours;
        style->day_colour_bits = day.colour_bits;
        style->day_pixel_bits = day.pixel_bits;
        // Bit 0 of the style flags marks day transparency and bit 1 night transparency; the font
        // style goes in from bit 2.
        style->style_flags |= day.transparent ? 1 : 0;
        if ((rc = SkipBytes(bits, std::uint64_t(day.palette_bytes) + day.image_bytes)) != MDB_OK) {
            return rc;
        }
        if ((flags & 2) != 0) {
            if ((rc = ReadU16(bits, &word)) != MDB_OK) {
                return rc;
            }
            const Palette_t night = PaletteOf(word, width, height);
            style->night_colours = night.colours;
            style->night_colour_bits = night.colour_bits;
            style->night_pixel_bits = night.pixel_bits;
            style->style_flags |= night.transparent ? 2 : 0;
            // Night pixels follow the night palette when both image bits are set. With bit 2 alone
            // there is a night palette word and palette but no second image to skip.
            const std::uint64_t image = (flags & 3) == 3 ? night.image_bytes : 0;
            if ((rc = SkipBytes(bits, night.palette_bytes + image)) != MDB_OK) {
                return rc;
            }
        }
    }
    if ((flags & 4) != 0 && (rc = SkipNames(bits, &style->name_position)) != MDB_OK) {
        return rc;
    }
    if ((flags & 8) != 0) {
        std::uint8_t font = 0;
        rc = MDB_typ_read_font(bits, &font, &style->day_font_colour, &style->night_font_colour);
        style->style_flags |= static_cast<std::uint8_t>(font << 2);
    }
    return rc;
}

// Day colours, then the night ones or copies of the day ones.
int ReadColours(MDB_bit_buffer_type* bits, std::uint32_t flags, std::uint32_t* day, std::uint32_t* night) {
    // Bit 2 leaves out the second day colour, bit 1 announces night colours, and bit 4 leaves out
    // the second night colour. Flags 0 read two colours, 6 bytes, and copy them to night; flags 3
    // read one day and two night colours, 9 bytes.
    int rc = ReadColour(bits, &day[0]);
    if (rc != MDB_OK) {
        return rc;
    }
    day[1] = MDB_TYP_NO_COLOUR;
    if ((flags & 2) == 0 && (rc = ReadColour(bits, &day[1])) != MDB_OK) {
        return rc;
    }
    if ((flags & 1) == 0) {
        night[0] = day[0];
        night[1] = day[1];
        return MDB_OK;
    }
    if ((rc = ReadColour(bits, &night[0])) != MDB_OK) {
        return rc;
    }
    night[1] = MDB_TYP_NO_COLOUR;
    return (flags & 4) == 0 ? ReadColour(bits, &night[1]) : MDB_OK;
}

// The low three flag bits go to ReadColours, the next five are the pattern rows, and 0x100, 0x200
// and 0x400 stand for names, a style flag and a font. Flags 0x118 mean two day colours, 3 pattern
// rows and names.
int ReadLineBody(MDB_bit_buffer_type* bits, MDB_typ_cline_type* style) {
    std::uint32_t flags = 0;
    int rc = ReadU16(bits, &flags);
    if (rc != MDB_OK || (rc = ReadColours(bits, flags, style->day_colour, style->night_colour)) != MDB_OK) {
        return rc;
    }
    style->style_flags = (flags >> 9) & 1;
    style->pattern_rows = static_cast<std::uint8_t>((flags >> 3) & 0x1F);
    if (style->pattern_rows != 0) {
        // A row is 4 bytes and there are at most 31 rows, so the style's pattern must have room
        // for 124 bytes. A patterned line stores no widths.
        rc = MDB_bitbuf_read_bytes(bits, style->pattern, 4u * style->pattern_rows);
    } else {
        std::uint32_t width = 0;
        rc = ReadU8(bits, &width);
        style->line_width = static_cast<std::uint8_t>(width);
        // With both second colours left out, the record holds no border width, and reading one
        // would swallow the first byte of the next field.
        if (rc == MDB_OK && (flags & 6) != 6) {
            rc = ReadU8(bits, &width);
            style->border_width = static_cast<std::uint8_t>(width);
        }
    }
    if (rc == MDB_OK && (flags & 0x100) != 0) {
        rc = SkipNames(bits, &style->name_position);
    }
    if (rc == MDB_OK && (flags & 0x400) != 0) {
        std::uint8_t font = 0;
        rc = MDB_typ_read_font(bits, &font, &style->day_font_colour, &style->night_font_colour);
        // Bit 0 is taken by the flag from bit 9, so the font style starts at bit 1 here, not at
        // bit 2 as for points and areas.
        style->style_flags |= static_cast<std::uint8_t>(font << 1);
    }
    return rc;
}

// The flags are one byte: the low three bits for ReadColours, 8 for a pattern, 0x10 for names and
// 0x20 for a font. The parts follow in that order.
int ReadAreaBody(MDB_bit_buffer_type* bits, MDB_typ_carea_type* style) {
    std::uint32_t flags = 0;
    int rc = ReadU8(bits, &flags);
    if (rc != MDB_OK || (rc = ReadColours(bits, flags, style->day_colour, style->night_colour)) != MDB_OK) {
        return rc;
    }
    // The low two bits hold 2 for a patterned area and 1 for a plain one; the font style is added
    // above them.
    style->style_flags = (flags & 8) != 0 ? 2 : 1;
    if ((flags & 8) != 0 && (rc = MDB_bitbuf_read_bytes(bits, style->pattern, MDB_TYP_PATTERN_BYTES)) != MDB_OK) {
        return rc;
    }
    if ((flags & 0x10) != 0 && (rc = SkipNames(bits, &style->name_position)) != MDB_OK) {
        return rc;
    }
    if ((flags & 0x20) != 0) {
        std::uint8_t font = 0;
        rc = MDB_typ_read_font(bits, &font, &style->day_font_colour, &style->night_font_colour);
        style->style_flags |= static_cast<std::uint8_t>(font << 2);
    }
    return rc;
}

}  // namespace

// Closes whatever the handle holds first, so a handle can be opened again without a separate
// close.
int MDB_typ_open(MDB_typ_type* typ, const char* file_name, mpl::MapImageRef_t image) {
    MDB_typ_close(typ);
    if (mpl::MdbOpenPlainFile(image, &typ->file, file_name) != 0) {
        return MDB_FAIL;
    }
    std::uint8_t h[kHeaderRead] = {};
    std::uint32_t got = 0;
    // The array starts zeroed and got tells how much the file really gave, so a file shorter than
    // 156 bytes can still be judged by its own header length.
    int rc = ReadUpTo(typ->file, FileSize(typ->file), 0, h, sizeof h, &got);
    if (rc != MDB_OK) {
        return rc;
    }
    MDB_common_header_type header;
    MDB_decode_common_header(h, got, &header);
    if (MDB_check_common_header(&header, "VORLIX TYP", false) != MDB_OK || header.header_length < kShortestHeader) {
        return MDB_FAIL;
    }
    // Fields past the header's length are not the header's.
    std::fill(h + std::min<std::uint32_t>(header.header_length, kHeaderRead), h + kHeaderRead, std::uint8_t(0));
    typ->header_length = header.header_length;
    // With a header length of 91 the bytes from 91 on are zero, so the extended index has no
    // records and searches in it find nothing.
    DecodeHeader(h, typ);
    return MDB_OK;
}

int MDB_typ_close(MDB_typ_type* typ) {
    // The result is kept because the handle is cleared next, even when closing fails.
    const int rc = mpl::MdbFileClose(&typ->file);
    *typ = MDB_typ_type();
    return rc;
}

// Builds the number the indexes are sorted by, with the subtype in the low 5 bits. The area, line
// and point keys stay below 16384, so they fit the 2 key bytes MDB_typ_find reads; other kinds use
// the caller's extended key.
std::uint32_t MDB_typ_key(const MDB_typ_key_type* key) {
    const auto t = static_cast<std::uint32_t>(key->type);
    const auto s = static_cast<std::uint32_t>(key->subtype) & 0x1F;
    switch (key->kind) {
    case MDB_TYP_AREA:
        // Types from 128 on restart at 0 with bit 8 set: type 130 with subtype 3 gives (2 + 256) *
        // 32 + 3 = 8259. Lines do the same from 64.
        return ((t < 128 ? t : (((t - 128) & 0xFF) | 0x100)) << 5) | s;
    case MDB_TYP_LINE:
        return ((t < 64 ? t : (((t - 64) & 0xFF) | 0x100)) << 5) | s;
    case MDB_TYP_POINT:
        // Bit 13 tells that the type is above 255, and the type's low 8 bits go to bits 5 to 12.
        // Type 258 with subtype 1 gives 8192 + 64 + 1 = 8257.
        return (std::uint32_t(t > 255) << 13) | ((t << 5) & 0x1FFF) | s;
    default:
        return key->extended_key;
    }
}

// A binary search in the index on file, which must be sorted by ascending key. A key that isn't
// there is no error: the result is MDB_OK with the offset left at MDB_TYP_NONE, so callers must
// check both.
int MDB_typ_find(const MDB_typ_type* typ, const MDB_typ_key_type* key, std::uint32_t* offset) {
    *offset = MDB_TYP_NONE;
    const MDB_typ_index_type* index = nullptr;
    std::uint32_t dataSize = 0;
    std::uint32_t keyWidth = 2;
    switch (key->kind) {
    case MDB_TYP_AREA:
        index = &typ->area_index;
        dataSize = typ->area_data_size;
        break;
    case MDB_TYP_LINE:
        index = &typ->line_index;
        dataSize = typ->line_data_size;
        break;
    case MDB_TYP_POINT:
        index = &typ->point_index;
        dataSize = typ->point_data_size;
        break;
    case MDB_TYP_EXTENDED:
        index = &typ->extended_index;
        dataSize = typ->extended_data_size;
        // Key bits 7 give 1 byte, 8 to 15 give 2, and the largest value, 31, gives 4.
        keyWidth = (typ->extended_key_bits + 8u) / 8;
        break;
    default:
        return MDB_FAIL;
    }
    const std::uint32_t wanted = MDB_typ_key(key);
    const std::uint32_t offsetWidth = OffsetWidth(dataSize);
    std::uint32_t low = 0;
    std::uint32_t high = index->count;
    // If the key is present it lies from low up to, but not including, high. Both branches shrink
    // that range, so the loop ends; among equal keys the first one probed wins.
    while (low < high) {
        const std::uint32_t probe = low + (high - low) / 2;
        std::uint32_t at = 0;
        if (!Position(index->position, probe, index->record_size, &at)) {
            return MDB_FAIL;
        }
        // Key and offset take at most 4 bytes each, so 8 bytes hold both; the rest of a longer
        // record isn't read.
        std::uint8_t record[8] = {};
        const int rc = ReadWithin(typ->file, FileSize(typ->file), at, record, keyWidth + offsetWidth);
        if (rc != MDB_OK) {
            return rc;
        }
        const std::uint32_t found = Le(record, keyWidth);
        if (found > wanted) {
            high = probe;
        } else if (found < wanted) {
            low = probe + 1;
        } else {
            *offset = Le(record + keyWidth, offsetWidth);
            return MDB_OK;
        }
    }
    return MDB_OK;
}

namespace {

// Joins search and read for one kind. The kind, data size and read function must belong together,
// as an offset has meaning only in its own kind's data.
template <typename Style_t>
int GetStyle(const MDB_typ_type* typ, std::uint8_t kind, std::int32_t type, std::int32_t subtype,
             std::uint32_t data_size, Style_t* style, int (*read)(const MDB_typ_type*, std::uint32_t, Style_t*)) {
    *style = Style_t();
    const MDB_typ_key_type key{type, subtype, kind, 0};
    std::uint32_t offset = MDB_TYP_NONE;
    const int rc = MDB_typ_find(typ, &key, &offset);
    if (rc != MDB_OK) {
        return rc;
    }
    // A missing style and an offset beyond the data both give MDB_NONE, so MDB_FAIL is left for
    // real read errors; the read function itself would fail on such an offset.
    if (offset == MDB_TYP_NONE || offset >= data_size) {
        return MDB_NONE;
    }
    return read(typ, offset, style);
}

}  // namespace

int MDB_typ_get_point(const MDB_typ_type* typ, std::int32_t type, std::int32_t subtype,
                      MDB_typ_cpnt_info_type* style) {
    return GetStyle(typ, MDB_TYP_POINT, type, subtype, typ->point_data_size, style, MDB_typ_read_point);
}

int MDB_typ_get_line(const MDB_typ_type* typ, std::int32_t type, std::int32_t subtype, MDB_typ_cline_type* style) {
    return GetStyle(typ, MDB_TYP_LINE, type, subtype, typ->line_data_size, style, MDB_typ_read_line);
}

int MDB_typ_get_area(const MDB_typ_type* typ, std::int32_t type, std::int32_t subtype, MDB_typ_carea_type* style) {
    return GetStyle(typ, MDB_TYP_AREA, type, subtype, typ->area_data_size, style, MDB_typ_read_area);
}

// Takes an offset such as MDB_typ_find returns. The flags byte is read here and handed on, while
// the line and area bodies read their own flags. After a failure the style may be partly filled.
int MDB_typ_read_point(const MDB_typ_type* typ, std::uint32_t offset, MDB_typ_cpnt_info_type* style) {
    *style = MDB_typ_cpnt_info_type();
    MDB_bit_buffer_type bits;
    int rc = OpenStyle(typ, typ->point_data_position, typ->point_data_size, offset, &bits);
    std::uint32_t flags = 0;
    if (rc == MDB_OK) rc = ReadU8(&bits, &flags);
    return rc == MDB_OK ? ReadPointBody(&bits, flags, style) : rc;
}

int MDB_typ_read_line(const MDB_typ_type* typ, std::uint32_t offset, MDB_typ_cline_type* style) {
    *style = MDB_typ_cline_type();
    MDB_bit_buffer_type bits;
    const int rc = OpenStyle(typ, typ->line_data_position, typ->line_data_size, offset, &bits);
    return rc == MDB_OK ? ReadLineBody(&bits, style) : rc;
}

int MDB_typ_read_area(const MDB_typ_type* typ, std::uint32_t offset, MDB_typ_carea_type* style) {
    *style = MDB_typ_carea_type();
    MDB_bit_buffer_type bits;
    const int rc = OpenStyle(typ, typ->area_data_position, typ->area_data_size, offset, &bits);
    return rc == MDB_OK ? ReadAreaBody(&bits, style) : rc;
}

// The low three bits are the font style, with 5 to 7 taken as 0; bit 8 announces a day colour and
// 0x10 a night colour. The byte 0x1A gives style 2 and both colours, 7 bytes in all. A colour not
// announced leaves the caller's value alone.
int MDB_typ_read_font(MDB_bit_buffer_type* bits, std::uint8_t* font_style, std::uint32_t* day_colour,
                      std::uint32_t* night_colour) {
    std::uint32_t f = 0;
    int rc = ReadU8(bits, &f);
    if (rc != MDB_OK) {
        return rc;
    }
    *font_style = (f & 7) > 4 ? 0 : static_cast<std::uint8_t>(f & 7);
    if ((f & 8) != 0 && (rc = ReadColour(bits, day_colour)) != MDB_OK) {
        return rc;
    }
    return (f & 0x10) != 0 ? ReadColour(bits, night_colour) : MDB_OK;
}

// Picks one text from a list whose entries are a language byte and a text ending in zero. For
// language 2, the entries 1 "Wald", 0 "Wood" and 2 "Bois" are copied in turn, each over the last,
// and "Bois" stays.
int MDB_typ_read_label(const MDB_typ_type* typ, std::uint32_t name_position, std::uint8_t language, char* buffer,
                       std::uint32_t size) {
    // Zeroed first, so an early return leaves an empty string; size 0 means the buffer isn't
    // touched.
    if (size > 0) {
        std::fill(buffer, buffer + size, '\0');
    }
    if (name_position == MDB_TYP_NONE) {
        return MDB_NONE;
    }
    if (name_position >= FileSize(typ->file)) {
        return MDB_FAIL;
    }
    MDB_bit_buffer_type bits;
    int rc = MDB_bitbuf_open(typ->file, name_position, 0, &bits);
    std::uint32_t length = 0;
    if (rc == MDB_OK) rc = MDB_bitbuf_read_varnum(&bits, &length);
    if (rc != MDB_OK) {
        return rc;
    }
    // Turns true once a text byte is read, even just an ending zero. A list without one gives
    // MDB_NONE.
    bool met = false;
    std::uint32_t walked = 0;
    while (walked < length) {
        std::uint32_t entryLanguage = 0;
        if ((rc = ReadU8(&bits, &entryLanguage)) != MDB_OK) {
            return rc;
        }
        ++walked;
        // The first text always, a later one in the language or neutral.
        const bool copy = !met || entryLanguage == language || entryLanguage == 0;
        std::uint32_t at = 0;
        // Starts as non-zero so that the loop runs; a text ends at its zero byte or where the list
        // does.
        std::uint32_t byte = 1;
        while (walked < length && byte != 0) {
            if ((rc = ReadU8(&bits, &byte)) != MDB_OK) {
                return rc;
            }
            ++walked;
            met = true;
            // Leaves the last byte for the ending zero, so long texts are cut. Bytes that aren't
            // copied are still read, to reach the next entry.
            if (copy && at + 1 < size) {
                buffer[at++] = static_cast<char>(byte);
            }
        }
        if (copy && size > 0) {
            // Wipes what a longer earlier text left behind and ends a cut text, where at equals
            // size - 1.
            std::fill(buffer + std::min(at, size - 1), buffer + size, '\0');
        }
        // An exact match ends the search, while a neutral text doesn't, as the wanted language may
        // still follow.
        if (met && entryLanguage == language) {
            break;
        }
    }
    return met ? MDB_OK : MDB_NONE;
}
