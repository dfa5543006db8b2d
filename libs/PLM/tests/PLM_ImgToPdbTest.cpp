// The image wrapped into a Palm database: the worked sizes and offsets, the
// record edges, the name limit and dates, the refusals before anything is
// written, and an outside check of each database by a script written from the
// public layout description (xxd, tail, cmp, date).
#include "GLO_Exception.h"
#include "PLM_ImgToPdb.h"
#include "WIN_Error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads four bytes, highest first: 00 01 00 64 gives 65636. Each shifted byte is widened to 32
// bits beforehand, as a byte promoted to int could reach the sign bit when moved by 24. The caller
// keeps at + 3 inside b.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

class PlmImgToPdb : public ::testing::Test {
protected:
    PlmImgToPdb() {
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/plm_pdb.XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    ~PlmImgToPdb() override { fs::remove_all(folder); }

    // The file is named after its size, so a second image of the same size overwrites the first.
    fs::path Image(std::size_t size) {
        const fs::path path = folder / ("image" + std::to_string(size));
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            // The i / 251 term breaks the 256-byte cycle of i * 7, so that swapped or shifted
            // records show up: byte 0 is 0, byte 256 is 1, and byte 32768, the first of the second
            // image record, is 130.
            out.put(static_cast<char>((i * 7 + i / 251) & 0xFF));
        }
        return path;
    }
    // A file that cannot be opened reads as empty, so a missing database shows up in the size
    // checks.
    static Bytes Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The outside check: exit status 0 when the database holds.
    int Check(const fs::path& pdb, const fs::path& image, const std::string& name) const {
        // The single quotes let paths and names hold spaces, but not a single quote.
        const std::string command = std::string("bash ") + SKYFERRY_PLM_TEST_DIR + "/check_pdb.sh '" +
                                    pdb.string() + "' '" + image.string() + "' '" + name + "' >/dev/null";
        return std::system(command.c_str());
    }

    fs::path folder;
};

TEST_F(PlmImgToPdb, RecordGeometryByImageSize) {
    struct Case_t {
        std::size_t size;
        std::size_t records;
        std::vector<std::uint32_t> offsets;
        std::size_t fileSize;
    };
    // The record count is 1 plus the image size divided by 32768, rounded up, and record 0 starts
    // right behind the list at 78 + 8 * records. For 100000 bytes that is 1 + 4 = 5 records,
    // record 0 at 118, the image from 118 + 6 = 124, and an end at 124 + 100000 = 100124. An exact
    // 32768 adds no empty record.
    const Case_t cases[] = {
        {0, 1, {86}, 92},
        {32768, 2, {94, 100}, 32768 + 100},
        {32769, 3, {102, 108, 32876}, 32769 + 108},
        {100000, 5, {118, 124, 32892, 65660, 98428}, 100124},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path image = Image(c.size);
        const fs::path pdb = folder / "VMAPSUPP.PDB";
        plm::ImgToPdb(image.wstring(), pdb.wstring(), L"VMAPSUPP");
        const Bytes out = Read(pdb);
        ASSERT_EQ(out.size(), c.fileSize);
        EXPECT_EQ(plm::PdbRecordCount(c.size), c.records);
        EXPECT_EQ(out[76] << 8 | out[77], static_cast<int>(c.records));
        for (std::size_t k = 0; k < c.records; ++k) {
            // A list entry is eight bytes: the offset, one byte of flags, then a three-byte
            // number. The mask below drops the flags so that the number can be compared with k.
            EXPECT_EQ(U32(out, 78 + 8 * k), c.offsets[k]);
            EXPECT_EQ(out[78 + 8 * k + 4], 0x40);
            EXPECT_EQ(U32(out, 78 + 8 * k + 4) & 0xFFFFFF, k);
        }
        const std::size_t record0 = 78 + 8 * c.records;
        EXPECT_EQ(U32(out, record0), c.size);
        EXPECT_EQ(out[record0 + 4], 0x0F);
        EXPECT_EQ(out[record0 + 5], 0x00);
        // The image must follow the six bytes of record 0 without gaps between its records, so one
        // comparison covers them all.
        EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(record0 + 6), out.end()), Read(image));
        EXPECT_EQ(Check(pdb, image, "VMAPSUPP"), 0);
    }
}

TEST_F(PlmImgToPdb, HeaderNameDatesAndCodes) {
    const std::wstring longName(40, L'N');
    // Taken before the database is written, so the date in the file can only be the same or later;
    // the check further down allows 60 seconds.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr)) + plm::PdbEpochOffset;
    const plm::PdbHeader_t header(longName, plm::PdbTypeData, 1000);
    const auto& bytes = header.GetBytes();
    // The name field has 32 bytes and the last stays zero, so 31 of the 40 letters survive.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 31), std::string(31, 'N'));
    EXPECT_EQ(bytes[31], 0);
    EXPECT_EQ(U32(Bytes(bytes.begin(), bytes.end()), 36), 1000u + 2082844800u);
    EXPECT_EQ(U32(Bytes(bytes.begin(), bytes.end()), 40), 1000u + 2082844800u);
    EXPECT_EQ(bytes[32] << 8 | bytes[33], 0);
    EXPECT_EQ(plm::PdbHeader_t(L"S", plm::PdbTypeStream, 0).GetBytes()[32], 0x00);
    EXPECT_EQ(plm::PdbHeader_t(L"S", plm::PdbTypeStream, 0).GetBytes()[33], 0x80);

    const fs::path image = Image(10);
    const fs::path pdb = folder / "long.pdb";
    plm::ImgToPdb(image.wstring(), pdb.wstring(), longName);
    const Bytes out = Read(pdb);
    EXPECT_EQ(out[31], 0);
    // Both dates must be equal, which two separate clock readings would not ensure.
    EXPECT_EQ(U32(out, 36), U32(out, 40));
    EXPECT_GE(U32(out, 36), before);
    EXPECT_LE(U32(out, 36), before + 60);
    EXPECT_EQ(std::string(out.begin() + 60, out.begin() + 68), "dataVRLX");
    EXPECT_EQ(Check(pdb, image, std::string(31, 'N')), 0);

    // A name beyond ASCII (two bytes a character in UTF-8) is cut before the
    // character that would not fit whole: 15 of them, 30 bytes.
    const plm::PdbHeader_t wide(std::wstring(20, L'\u00e9'), plm::PdbTypeData, 0);
    std::string expected;
    for (int i = 0; i < 15; ++i) {
        expected += "\xc3\xa9";
    }
    // The sixteenth character would need bytes 30 and 31, so byte 30 stays zero.
    EXPECT_EQ(std::string(wide.GetBytes().begin(), wide.GetBytes().begin() + 31), expected + '\0');
    // The single-byte A moves the cut: 1 + 15 * 2 = 31 bytes fill the name exactly.
    const plm::PdbHeader_t mixed(L"A" + std::wstring(20, L'\u00e9'), plm::PdbTypeData, 0);
    EXPECT_EQ(std::string(mixed.GetBytes().begin(), mixed.GetBytes().begin() + 31), "A" + expected);
}

TEST_F(PlmImgToPdb, RefusalsLeaveNoDatabase) {
    const fs::path pdb = folder / "VMAPSUPP.PDB";
    // 65535 full records and record 0 are one record too many; a sparse
    // image costs no disk.
    const fs::path huge = folder / "huge";
    { std::ofstream(huge).put('x'); }
    // 65535 * 32768 bytes make 65535 image records; with record 0 that is 65536, which the
    // two-byte count cannot hold.
    fs::resize_file(huge, std::uint64_t{65535} * 32768);
    EXPECT_THROW(plm::ImgToPdb(huge.wstring(), pdb.wstring(), L"VMAPSUPP"), glo::OutOfRange_t);
    // 4 GiB is 2^32, which becomes 0 in 32 bits, so this size is refused only if it is checked
    // before any narrowing.
    fs::resize_file(huge, std::uint64_t{4} << 30);
    EXPECT_THROW(plm::ImgToPdb(huge.wstring(), pdb.wstring(), L"VMAPSUPP"), glo::OutOfRange_t);
    EXPECT_THROW(plm::ImgToPdb((folder / "missing").wstring(), pdb.wstring(), L"VMAPSUPP"), win::FileError_t);
    // A database that cannot be created fails and leaves nothing.
    EXPECT_THROW(plm::ImgToPdb(Image(5).wstring(), (folder / "no" / "x.pdb").wstring(), L"VMAPSUPP"),
                 win::Error_t);
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++left;
    }
    EXPECT_EQ(left, 2u);  // the two images, no temporary file
    EXPECT_FALSE(fs::exists(pdb));
}

// The first database has 4 records and 70116 bytes, the second 2 records and 94 + 6 + 3 = 103
// bytes; any tail left from the first would show in the size.
TEST_F(PlmImgToPdb, AnOldDatabaseIsReplacedWhole) {
    const fs::path pdb = folder / "VMAPSUPP.PDB";
    plm::ImgToPdb(Image(70000).wstring(), pdb.wstring(), L"VMAPSUPP");
    const fs::path small = Image(3);
    plm::ImgToPdb(small.wstring(), pdb.wstring(), L"VMAPSUPP");
    EXPECT_EQ(fs::file_size(pdb), 84u + 16u + 3u);
    EXPECT_EQ(Check(pdb, small, "VMAPSUPP"), 0);
}

}  // namespace
