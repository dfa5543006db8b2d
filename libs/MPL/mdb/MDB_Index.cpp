// The index subfile of a map set: its header, with every section's
// descriptor as far as the header length reaches, the widths derived from
// them, and the set's sort subfile.

#include "MDB_Reads.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace mdb::detail;

namespace {

// How a header field is laid out; SizeOf gives the bytes it takes and ReadDescriptor the meaning
// of those bytes for sections.
enum class Form_t { Standard, Short, String, Long, Wide, Word, Filter, Extension };

// One entry of the header layout. Positive section numbers index the state's sections, and
// negative ones from the enumeration below mark the remaining fields.
struct Field_t {
    // A section number, or for the other fields 0.
    int section;
    std::uint32_t offset;
    Form_t form;
};

// These sizes decide whether a field is reached by the header, so they must cover the bytes read
// for each form: a standard descriptor is 4 + 4 + 2 + 4 = 14.
std::uint32_t SizeOf(Form_t form) {
    switch (form) {
    case Form_t::Standard: return 14;
    case Form_t::Short: return 12;
    case Form_t::String: return 9;
    case Form_t::Long: return 22;
    case Form_t::Wide: return 16;
    case Form_t::Word: return 4;
    case Form_t::Filter: return 12;
    case Form_t::Extension: return 8;
    }
    return 0;
}

// The fields from offset 29 on, in header order; the words are values A, B
// and C and the delimiter text's offset.
enum : int { kValueA = -1, kValueB = -2, kValueC = -3, kExtension = -4, kFilter1 = -5, kDelimiter = -8 };

// Offsets must stay in ascending order, because the first pass of MDB_mdr_read_header stops at the
// first field from 620 on. Each field starts where the one before it ends: 29 + 14 = 43.
constexpr Field_t kFields[] = {
    {1, 29, Form_t::Standard},    {2, 43, Form_t::Standard},    {3, 57, Form_t::Standard},
    {4, 71, Form_t::Standard},    {5, 85, Form_t::Standard},    {6, 99, Form_t::Standard},
    {7, 113, Form_t::Standard},   {8, 127, Form_t::Standard},   {9, 141, Form_t::Standard},
    {10, 155, Form_t::Short},     {11, 167, Form_t::Standard},  {12, 181, Form_t::Standard},
    {13, 195, Form_t::Standard},  {14, 209, Form_t::Standard},  {15, 223, Form_t::String},
    {16, 232, Form_t::Standard},  {17, 246, Form_t::Short},     {18, 258, Form_t::Standard},
    {19, 272, Form_t::Standard},  {20, 286, Form_t::Standard},  {21, 300, Form_t::Standard},
    {22, 314, Form_t::Standard},  {23, 328, Form_t::Standard},  {24, 342, Form_t::Standard},
    {25, 356, Form_t::Standard},  {26, 370, Form_t::Standard},  {27, 384, Form_t::Standard},
    {28, 398, Form_t::Standard},  {29, 412, Form_t::Standard},  {30, 426, Form_t::Long},
    {31, 448, Form_t::Long},      {32, 470, Form_t::Standard},  {33, 484, Form_t::Standard},
    {34, 498, Form_t::Standard},  {35, 512, Form_t::Standard},  {36, 526, Form_t::Standard},
    {37, 540, Form_t::Standard},  {38, 554, Form_t::Standard},  {39, 568, Form_t::Wide},
    {40, 584, Form_t::Wide},      {41, 600, Form_t::Wide},      {kValueA, 616, Form_t::Word},
    // Not read from a header of exactly 700 bytes:
    {kValueB, 620, Form_t::Word}, {42, 624, Form_t::Wide},      {kValueC, 640, Form_t::Word},
    {43, 644, Form_t::Wide},      {kExtension, 660, Form_t::Extension},
    {kFilter1, 668, Form_t::Filter}, {kFilter1 - 1, 680, Form_t::Filter}, {kFilter1 - 2, 692, Form_t::Filter},
    {kDelimiter, 704, Form_t::Word},
};

constexpr std::uint32_t kShortHeaderEnd = 620;
// The end of the last field, 704 + 4, and the size of the header buffer; a new field at the end
// has to raise it.
constexpr std::uint32_t kHeaderEnd = 708;
constexpr std::uint32_t kExtensionBytes = 80;
constexpr std::uint32_t kDescriptorSize = 14;
constexpr std::uint32_t kScanChunk = 64;

// Forms without records have size 0 here, which must not reach the division. Bytes that do not
// fill a whole record are not counted.
std::uint32_t CountOf(std::uint32_t size, std::uint32_t record_size) {
    return record_size == 0 ? 0 : size / record_size;
}

void ReadStandard(const std::uint8_t* bytes, MDB_mdr_section_type* section) {
    section->offset = MDB_get_u32(bytes);
    section->size = MDB_get_u32(bytes + 4);
    section->record_size = MDB_get_u16(bytes + 8);
    // The flags start at byte 10, right after the 16-bit record size, without padding.
    section->flags = MDB_get_u32(bytes + 10);
    section->count = CountOf(section->size, section->record_size);
}

void ReadDescriptor(int number, Form_t form, const std::uint8_t* bytes, MDB_mdr_section_type* section) {
    *section = MDB_mdr_section_type();
    switch (form) {
    case Form_t::Standard:
        ReadStandard(bytes, section);
        break;
    case Form_t::Short:
        section->offset = MDB_get_u32(bytes);
        section->size = MDB_get_u32(bytes + 4);
        // Short and string descriptors carry no record size, so no count is derived for them.
        section->third = MDB_get_u32(bytes + 8);
        break;
    case Form_t::String:
        section->offset = MDB_get_u32(bytes);
        section->size = MDB_get_u32(bytes + 4);
        section->encoding = bytes[8];
        break;
    case Form_t::Long:
        ReadStandard(bytes, section);
        section->companion_offset = MDB_get_u32(bytes + 14);
        section->companion_size = MDB_get_u32(bytes + 18);
        break;
    // Only section descriptors are passed in, so this case is the wide form with its 32-bit record
    // size.
    default:  // wide
        section->offset = MDB_get_u32(bytes);
        section->size = MDB_get_u32(bytes + 4);
        section->record_size = MDB_get_u32(bytes + 8);
        section->flags = MDB_get_u32(bytes + 12);
        section->count = CountOf(section->size, section->record_size);
        break;
    }
    if (number == 39 && section->record_size != 0) {
        // Entries of record-size bits.
        const std::uint64_t rs = section->record_size;
        // Equals size * 8 / rs, worked out in two parts: size 10 with 3-bit entries gives 3 * 8 +
        // 8 / 3 = 26. One-bit entries can exceed 32 bits, and the count is then held at the
        // maximum.
        const std::uint64_t entries = (section->size / rs) * 8 + ((section->size % rs) * 8) / rs;
        section->count = static_cast<std::uint32_t>(std::min<std::uint64_t>(entries, 0xFFFFFFFFu));
    }
    if (number == 2 || number == 3 || number == 4 || number == 32 || number == 33) {
        // Type tables: kept with a 16-bit count.
        section->count &= 0xFFFF;
        section->size = 0;
        section->flags = 0;
    }
}

// Reads the text at the offset up to and including its zero into an
// allocated block: 0, 1 when the file ends first, 2 without a block.
int ReadDelimiter(MDB_mdr_type* state, std::uint32_t offset) {
    // The length is not stored in the file, so a first pass looks for the zero in chunks and a
    // second reads the text into a block of just that size.
    std::uint32_t length = 0;
    for (bool found = false; !found;) {
        std::uint8_t chunk[kScanChunk];
        std::uint32_t got = 0;
        std::uint32_t at = 0;
        if (!Position(offset, 1, length, &at) ||
            ReadUpTo(state->file, state->file_size, at, chunk, sizeof chunk, &got) != MDB_OK || got == 0) {
            return MDB_FAIL;
        }
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(chunk, 0, got));
        found = zero != nullptr;
        // A zero at index 5 of the second chunk gives 64 + 5 + 1 = 70 bytes, the zero included.
        length += found ? std::uint32_t(zero - chunk) + 1 : got;
    }
    if (MDB_alloc(length, &state->delimiter) == nullptr) {
        return MDB_INCOMPLETE;
    }
    // If this read fails the block stays in the state, and MDB_mdr_open releases it through
    // MDB_mdr_close.
    return MDB_read_at(state->file, offset, state->delimiter, length);
}

int ReadExtensionTable(MDB_mdr_type* state, const std::uint8_t* bytes) {
    const std::uint32_t offset = MDB_get_u32(bytes);
    const std::uint32_t size = MDB_get_u32(bytes + 4);
    // The size serves only to tell whether there is a table; how much is read comes from the
    // length stored in front of it.
    if (size == 0) {
        return MDB_OK;
    }
    std::uint16_t length = 0;
    int rc = ReadU16Within(state->file, state->file_size, offset, &length);
    if (rc != MDB_OK) {
        return rc;
    }
    // Room for five descriptors is all there is: a longer block is read up
    // to 80 bytes and what follows the fifth descriptor is left.
    std::uint8_t table[kExtensionBytes] = {};
    std::uint32_t at = 0;
    if (!Position(offset, 1, 2, &at)) {
        return MDB_FAIL;
    }
    // The stored length includes its own two bytes, so 72 leaves 70, which is five descriptors. A
    // length below 2 wraps to a large 16-bit value and is cut to 80. After a shorter block the
    // remaining descriptors are read from zeros.
    rc = ReadWithin(state->file, state->file_size, at, table,
                    std::min<std::uint32_t>(static_cast<std::uint16_t>(length - 2), kExtensionBytes));
    if (rc != MDB_OK) {
        return rc;
    }
    for (int i = 0; i < 5; ++i) {
        ReadStandard(table + kDescriptorSize * i, &state->extensions[i]);
    }
    return MDB_OK;
}

}  // namespace

int MDB_bytes_for_value(std::uint32_t value, std::uint32_t* width) {
    *width = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFF ? 3 : 4;
    return MDB_OK;
}

// Pointers are set to null without being freed, so anything the state owns must be released by
// MDB_mdr_close first. The open file, the image and the code page are left as they are.
void mpl::MdbClearIndexState(MDB_mdr_type* state) {
    std::memset(state->index_name, 0, sizeof state->index_name);
    std::memset(state->sort_name, 0, sizeof state->sort_name);
    state->file_size = 0;
    state->header_length = 0;
    state->sort_id = 0;
    state->sort_version = 0;
    for (MDB_mdr_section_type& section : state->sections) {
        section = MDB_mdr_section_type();
    }
    state->r_width = 0;
    state->value_a = state->value_b = state->value_c = 0;
    for (MDB_mdr_section_type& section : state->extensions) {
        section = MDB_mdr_section_type();
    }
    for (MDB_mdr_cached_table_type& slot : state->cached_tables) {
        slot = MDB_mdr_cached_table_type();
    }
    state->delimiter = nullptr;
    std::memset(state->filters, 0, sizeof state->filters);
    state->map_width = 0;
    state->string_width = 0;
    mpl::MdbClearSortRecord(&state->sort);
    state->section16 = nullptr;
    state->open_map = nullptr;
    std::memset(state->words, 0, sizeof state->words);
}

int MDB_mdr_open_named_subfile(const char* extension, fil::FilePtr_t* file, const char* name,
                               mpl::MapImageRef_t image) {
    char base[11];
    CopyName(base, name);
    std::string subfile(base);
    // At most four characters of the extension are used, the dot included, and a null extension
    // adds nothing.
    subfile.append(extension == nullptr ? "" : extension, extension == nullptr ? 0 : strnlen(extension, 4));
    return mpl::MdbOpenSubfile(image, file, subfile.c_str());
}

// Expects index_name and image to be set. Fields are read in two passes, with the widths worked
// out in between. A failure leaves the file open for MDB_mdr_close.
int MDB_mdr_read_header(MDB_mdr_type* state) {
    int rc = MDB_mdr_open_named_subfile(".MDR", &state->file, state->index_name, state->image);
    if (rc != MDB_OK) {
        return rc;
    }
    state->file_size = FileSize(state->file);
    std::uint8_t start[14] = {};
    if (ReadWithin(state->file, state->file_size, 0, start, sizeof start) != MDB_OK) {
        return MDB_FAIL;
    }
    MDB_common_header_type common;
    MDB_decode_common_header(start, sizeof start, &common);
    if (MDB_check_common_header(&common, "VORLIX MDR", false) != MDB_OK) {
        return MDB_FAIL;
    }
    state->header_length = common.header_length;
    // The length is taken as signed, so 0x8000 and above turn negative and reach no field at all.
    const std::int32_t hl = static_cast<std::int16_t>(common.header_length);
    const bool shortHeader = hl == 700;

    // The fields the header reaches, read in one piece.
    std::uint8_t header[kHeaderEnd] = {};
    // Only fields that the header holds completely count. A length of 50 covers section 1, which
    // ends at 43, but not section 2, which ends at 57, so 22 bytes are read from offset 21. Longer
    // headers are read only up to 708.
    std::uint32_t end = hl >= 29 ? 29 : 0;
    for (const Field_t& field : kFields) {
        const std::uint32_t fieldEnd = field.offset + SizeOf(field.form);
        if (hl >= std::int32_t(fieldEnd) && !(shortHeader && field.offset >= kShortHeaderEnd)) {
            end = std::max(end, fieldEnd);
        }
    }
    if (end > 0) {
        rc = ReadWithin(state->file, state->file_size, 21, header + 21, end - 21);
        if (rc != MDB_OK) {
            return rc;
        }
        state->code_page = MDB_get_u16(header + 21);
        state->sort_id = MDB_get_u16(header + 23);
        state->sort_version = MDB_get_u16(header + 25);
    }
    const auto reaches = [hl](const Field_t& field) { return hl >= std::int32_t(field.offset + SizeOf(field.form)); };
    for (const Field_t& field : kFields) {
        if (field.offset >= kShortHeaderEnd) {
            break;
        }
        // A field that is not reached keeps the cleared state it had before.
        if (!reaches(field)) {
            continue;
        }
        if (field.section > 0) {
            ReadDescriptor(field.section, field.form, header + field.offset, &state->sections[field.section]);
        } else {
            // Value A is the only field below 620 that is not a section.
            state->value_a = MDB_get_u32(header + field.offset);
        }
    }

    // The widths records are read with.
    state->map_width = static_cast<std::uint8_t>(BytesFor(state->sections[1].count));
    // Doubled in 64 bits, so that a count above 0x7FFFFFFF is refused instead of wrapping to a
    // width that is too small.
    const std::uint64_t twice = 2 * std::uint64_t(state->sections[11].count);
    if (twice > 0xFFFFFFFFu) {
        return MDB_FAIL;
    }
    state->r_width = static_cast<std::uint16_t>(BytesFor(static_cast<std::uint32_t>(twice)) + 1);
    // Three bytes can address offsets up to 0xFFFFFF; a larger section 15 needs four.
    state->string_width = state->sections[15].size > 0xFFFFFF ? 4 : 3;
    MDB_mdr_section_type* sections = state->sections;
    // This has to wait until the first pass is over, because sections 20 to 22 come after section
    // 7 in the header.
    if ((sections[7].flags & 0x4000) != 0 &&
        ((sections[20].flags | sections[21].flags | sections[22].flags) & 0x38) != 0) {
        sections[7].flags &= ~0x4000u;
    }
    // For a header of 700 bytes the later values, sections, filters and the delimiter stay
    // cleared.
    if (shortHeader) {
        return MDB_OK;
    }

    std::uint32_t delimiter = 0;
    // Tells a delimiter at offset 0 from a header that does not reach the field.
    bool hasDelimiter = false;
    for (const Field_t& field : kFields) {
        if (field.offset < kShortHeaderEnd || !reaches(field)) {
            continue;
        }
        const std::uint8_t* bytes = header + field.offset;
        if (field.section > 0) {
            ReadDescriptor(field.section, field.form, bytes, &sections[field.section]);
        } else if (field.section == kValueB) {
            state->value_b = MDB_get_u32(bytes);
        } else if (field.section == kValueC) {
            state->value_c = MDB_get_u32(bytes);
        } else if (field.section == kExtension) {
            rc = ReadExtensionTable(state, bytes);
            if (rc != MDB_OK) {
                return rc;
            }
        } else if (field.section == kDelimiter) {
            delimiter = MDB_get_u32(bytes);
            hasDelimiter = true;
        } else {
            // The filter numbers run downwards from -5, so -5, -6 and -7 give the indexes 0, 1 and
            // 2.
            const int filter = kFilter1 - field.section;
            for (int i = 0; i < 3; ++i) {
                state->filters[filter][i] = MDB_get_u32(bytes + 4 * i);
            }
        }
    }
    return hasDelimiter ? ReadDelimiter(state, delimiter) : MDB_OK;
}

void MDB_mdr_free_table(MDB_mdr_cached_table_type* slots, int which) {
    if (which < 0 || which > 2) {
        return;
    }
    MDB_free(slots[which].block);
    // The null pointer keeps a second call, such as the one from MDB_mdr_close, from freeing the
    // same block again.
    slots[which].block = nullptr;
}

// Serves as the normal close and as the clean-up when opening fails. It does not free section16,
// so that block stays with whoever supplied it.
void MDB_mdr_close(MDB_mdr_type* state) {
    mpl::MdbFileClose(&state->file);
    mpl::MdbFileClose(&state->sort.file);
    for (int which = 0; which < 3; ++which) {
        MDB_mdr_free_table(state->cached_tables, which);
    }
    MDB_free(state->delimiter);
    for (MDB_mdr_cached_table_type& slot : state->cached_tables) {
        slot = MDB_mdr_cached_table_type();
    }
    state->delimiter = nullptr;
    std::memset(state->filters, 0, sizeof state->filters);
}

int MDB_mdr_open_sort_subfile(MDB_mdr_type* state, const char* subfile_name) {
    mpl::MdbClearSortRecord(&state->sort);
    int rc = mpl::MdbOpenSubfile(state->image, &state->sort.file, subfile_name);
    if (rc != MDB_OK) {
        return rc;
    }
    // Needs the header to have been read, as that supplies the identifier and version. The
    // version's top bit is masked off, so 0x8001 selects version 1. If no match is accepted, the
    // file is closed again.
    rc = MDB_srt_select(&state->sort, state->sort_id, state->sort_version & 0x7FFF);
    if (rc != MDB_OK) {
        mpl::MdbFileClose(&state->sort.file);
    }
    return rc;
}

int MDB_mdr_open_sort(MDB_mdr_type* state) {
    // The sort subfile is optional: without a name, opening succeeds and no sort file is opened.
    if (state->sort_name[0] == '\0') {
        return MDB_OK;
    }
    return MDB_mdr_open_sort_subfile(state, (std::string(state->sort_name) + ".SRT").c_str());
}

int MDB_mdr_open(MDB_mdr_type* state, const char* index_name, const char* sort_name, mpl::MapImageRef_t image) {
    if (state == nullptr) {
        return MDB_FAIL;
    }
    // A state in use is closed before it is cleared, since clearing first would lose the pointers
    // to its blocks.
    if (mpl::MdbFileIsOpen(state->file)) {
        MDB_mdr_close(state);
    }
    mpl::MdbClearIndexState(state);
    // The names are copied after the clearing, so they must not point into the state's own name
    // fields, which are empty by then.
    CopyName(state->index_name, index_name);
    CopyName(state->sort_name, sort_name);
    state->image = image;
    int rc = MDB_mdr_read_header(state);
    if (rc == MDB_OK) {
        rc = MDB_mdr_open_sort(state);
    }
    // A failure at either step releases both files and the blocks, so the caller has nothing to
    // close.
    if (rc != MDB_OK) {
        MDB_mdr_close(state);
    }
    return rc;
}

std::uint32_t MDB_mdr16_size(const MDB_mdr_type* state) {
    const MDB_mdr_section_type& section = state->sections[16];
    // Counts whole records only: a section of 103 bytes with 10-byte records gives 100.
    const std::uint64_t size = std::uint64_t(section.record_size) * section.count;
    // Testing the size against the file first keeps the subtraction from wrapping.
    if (size == 0 || size > state->file_size || section.offset > state->file_size - size) {
        return 0;
    }
    return static_cast<std::uint32_t>(size);
}

int MDB_mdr16_load(MDB_mdr_type* state) {
    const MDB_mdr_section_type& section = state->sections[16];
    // An empty section is a success and needs no buffer. From here on a size of 0 can only mean
    // that the section does not fit the file.
    if (section.count == 0 || section.record_size == 0) {
        return MDB_OK;
    }
    // Read whole: the section can be longer than 65535 bytes.
    const std::uint32_t size = MDB_mdr16_size(state);
    // The caller provides section16 beforehand, with at least the number of bytes MDB_mdr16_size
    // returns; the size of that block is not checked here.
    if (size == 0 || state->section16 == nullptr) {
        return MDB_FAIL;
    }
    return MDB_read_at(state->file, section.offset, state->section16, size);
}

int MDB_mdr1_read_map_id(const MDB_mdr_type* state, std::uint32_t n, std::uint32_t* id) {
    *id = 0;
    const MDB_mdr_section_type& section = state->sections[1];
    std::uint32_t position = 0;
    // Maps are numbered from 1, so map 1 is the record at the section's own offset, and 0 is
    // refused before n - 1 can wrap.
    if (n == 0 || n > section.count || !Position(section.offset, n - 1, section.record_size, &position)) {
        return MDB_FAIL;
    }
    std::uint8_t bytes[4] = {};
    // The identifier is the first four bytes of the record, whatever the record size is.
    const int rc = ReadWithin(state->file, state->file_size, position, bytes, sizeof bytes);
    *id = rc == MDB_OK ? MDB_get_u32(bytes) : 0;
    return rc;
}

void MDB_fill_map_filter(mpl::MapFilter_t* filter, const std::uint16_t* keys, const std::uint32_t* values,
                         std::uint32_t count) {
    // Earlier entries are dropped, so the filter holds just this list; a count of 0 leaves an
    // including filter to which nothing was added.
    filter->Clear();
    filter->SetMode(mpl::MapFilter_t::Include);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Keys and values run in parallel and need count entries each. Without values, every key
        // is added with all 32 bits set.
        filter->Add(keys[i], values != nullptr ? values[i] : 0xFFFFFFFFu);
    }
}
