// A type subfile from outside: opened, every style its indexes list looked
// up by type and read (and a few offsets read straight), with the styles'
// names in a language the input picks. Input: the read window size
// (FUZZ_MdbWindows.h), the language byte, the type subfile (the rest).
//
// An exception, an answer outside the readers' result codes, a name left
// unterminated, or a file reference left behind is a finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Calls abort instead of using assert, so the checks also hold in builds with NDEBUG, and the
// fuzzer records a broken one as a crash.
void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE); }

// Bounds the work for one input, since a damaged index can claim a huge count.
constexpr std::uint32_t kStylesPerKind = 24;

// The reader is told of 11 bytes, so the twelfth must keep its 0x55. The fill is not zero, so a
// terminator found in the first 11 bytes was put there by the reader. This is required even when
// the label could not be read.
void Name(const MDB_typ_type& typ, std::uint32_t position, std::uint8_t language) {
    char buffer[12];
    std::memset(buffer, 0x55, sizeof buffer);
    RequireCode(MDB_typ_read_label(&typ, position, language, buffer, 11));
    Require(std::memchr(buffer, 0, 11) != nullptr && buffer[11] == 0x55);
}

// The keys the index lists, as the input holds them.
std::uint32_t KeyAt(const mpl::test::Bytes_t& file, const MDB_typ_index_type& index, std::uint32_t i,
                    std::uint32_t width) {
    // Computed in 64 bits so that a large record size times i does not wrap. Bytes past the end of
    // the file are left as 0 in the key.
    const std::uint64_t at = index.position + std::uint64_t(i) * index.record_size;
    std::uint32_t key = 0;
    for (std::uint32_t b = 0; b < width && at + b < file.size(); ++b) {
        key |= std::uint32_t(file[at + b]) << (8 * b);
    }
    return key;
}

void Styles(const MDB_typ_type& typ, const mpl::test::Bytes_t& file, std::uint8_t language) {
    for (std::uint32_t i = 0; i < std::min(typ.point_index.count, kStylesPerKind); ++i) {
        const std::uint32_t key = KeyAt(file, typ.point_index, i, 2);
        // Undoes the key's packing: 0x5E3 gives type 0x2F and subtype 3, and 0x2200 gives 0x10
        // plus the 0x100 from bit 13, which is type 0x110.
        const auto type = static_cast<std::int32_t>(((key >> 5) & 0xFF) | ((key & 0x2000) != 0 ? 0x100 : 0));
        MDB_typ_cpnt_info_type point;
        const int rc = MDB_typ_get_point(&typ, type, std::int32_t(key & 31), &point);
        RequireCode(rc);
        if (rc == MDB_OK) Name(typ, point.name_position, language);
    }
    for (std::uint32_t i = 0; i < std::min(typ.line_index.count, kStylesPerKind); ++i) {
        const std::uint32_t code = KeyAt(file, typ.line_index, i, 2) >> 5;
        MDB_typ_cline_type line;
        // Codes from 0x100 on are types from 64 on, so code 0x101 is asked for as type 65. Areas
        // below do the same from 128.
        const int rc = MDB_typ_get_line(&typ, std::int32_t(code < 0x100 ? code : code - 0x100 + 64), 0, &line);
        RequireCode(rc);
        // Checked before the result code is looked at, so the row count must be in range after a
        // failed lookup too.
        Require(line.pattern_rows <= 31);
        if (rc == MDB_OK) Name(typ, line.name_position, language);
    }
    for (std::uint32_t i = 0; i < std::min(typ.area_index.count, kStylesPerKind); ++i) {
        const std::uint32_t key = KeyAt(file, typ.area_index, i, 2);
        const std::uint32_t code = key >> 5;
        MDB_typ_carea_type area;
        const int rc =
            MDB_typ_get_area(&typ, std::int32_t(code < 0x100 ? code : code - 0x100 + 128), std::int32_t(key & 31), &area);
        RequireCode(rc);
        if (rc == MDB_OK) Name(typ, area.name_position, language);
    }
    for (std::uint32_t i = 0; i < std::min(typ.extended_index.count, kStylesPerKind); ++i) {
        // The key's byte count comes from the header: 15 bits give (15 + 8) / 8 = 2 bytes, 16 bits
        // give 3.
        const MDB_typ_key_type key{0, 0, MDB_TYP_EXTENDED,
                                   KeyAt(file, typ.extended_index, i, (typ.extended_key_bits + 8u) / 8)};
        std::uint32_t offset = 0;
        RequireCode(MDB_typ_find(&typ, &key, &offset));
    }
    // Offsets passed straight in reach the record readers without an index, in the middle of
    // records too.
    for (const std::uint32_t offset : {0u, 1u, 5u, MDB_TYP_NONE}) {
        MDB_typ_cpnt_info_type point;
        RequireCode(MDB_typ_read_point(&typ, offset, &point));
        MDB_typ_cline_type line;
        RequireCode(MDB_typ_read_line(&typ, offset, &line));
        MDB_typ_carea_type area;
        RequireCode(MDB_typ_read_area(&typ, offset, &area));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        const std::uint8_t language = input.Byte();
        const mpl::test::Bytes_t file = input.Rest();
        const mpl::test::MapsDatabaseRef_t folder(new mpl::test::MapsDatabase_t(false, window));
        folder->Add(L"STYLE.TYP", file);
        // Must come before the open, which finds the file through the path in the image reference,
        // as that reference has no database of its own.
        mpl::test::RegisterFolder(L"/typ/", folder);
        MDB_typ_type typ;
        const int rc = MDB_typ_open(&typ, "STYLE.TYP", mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), L"/typ/", 0));
        RequireCode(rc);
        if (rc == MDB_OK) {
            // The raw bytes go along so that the keys are taken from the input and not from the
            // reader under test.
            Styles(typ, file, language);
        }
        // Called after a failed open as well, so closing must cope with a partly opened subfile.
        RequireCode(MDB_typ_close(&typ));
        mpl::test::UnregisterFolders();
    }
    // Stands outside the block so that the folder and the type reader are gone by then; a file
    // still counted is a reference that was not given back.
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
