// Map directories over index subfiles of the fixture builder: the sort
// subfile of the same name, the code page, the section table and its checks,
// and the per-thread cache.

#include "MPL_Exception.h"
#include "MPL_IndexFixture.h"
#include "MPL_MapDirectory.h"
#include "MPL_SortFixture.h"
#include "MPL_TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using mpl::test::Bytes_t;
using mpl::test::MapsDatabase_t;
using mpl::test::MapsDatabaseRef_t;

// Builds small index and sort subfiles in memory, puts them into a maps database and opens map
// directories over them. Sort and Index both carry sort id 7 and version 2, so the two belong
// together; a test then changes one property of the index or the name of the sort. When a test
// ends, the fixture checks that no in-memory file is still alive.
Bytes_t Sort() {
    mpl::test::Srt_t srt;
    srt.directory1 = {mpl::test::SimpleDescription(7, 2, {{'a', {10, 1, 1, 0, 0}}})};
    return mpl::test::BuildSrt(srt);
}

// The defaults for a good index; tests copy it and spoil one field. The six code table bytes are
// what GetSectionTable is later compared with.
mpl::test::Mdr_t Index() {
    mpl::test::Mdr_t mdr;
    mdr.sort_id = 7;
    mdr.sort_version = 2;
    mdr.maps = {0x10001, 0x10002};
    mdr.code_table = {1, 2, 3, 4, 5, 6};
    return mdr;
}

class MapDirectoryTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, when its directories and databases are destroyed, so
    // a count above zero means a reference was kept somewhere, for instance by an Open that threw.
    void TearDown() override { EXPECT_EQ(0, mpl::test::MemoryFile_t::LiveCount()) << "a file is still referenced"; }

    // The sort's name is a parameter so that a test can store it under one that doesn't match the
    // index.
    MapsDatabaseRef_t Database(const mpl::test::Mdr_t& mdr, const wchar_t* sortName = L"SET.SRT") {
        MapsDatabaseRef_t database(new MapsDatabase_t());
        database->Add(L"SET.MDR", mpl::test::BuildMdr(mdr));
        database->Add(sortName, Sort());
        return database;
    }
};

TEST_F(MapDirectoryTest, OpensTheIndexWithTheSortOfTheSameName) {
    mpl::test::Mdr_t mdr = Index();
    // Even with 0 stored here, the directory is expected to answer code page 1252 and locale 1033.
    mdr.code_page = 0;
    {
        mpl::MapDirectory_t directory(45, Database(mdr), L"SET");
        ASSERT_TRUE(directory.IsOpen());
        EXPECT_STREQ("SET", directory.index_name);
        EXPECT_STREQ("SET", directory.sort_name);
        EXPECT_FALSE(directory.sort.file.IsNull());
        EXPECT_EQ(45, directory.image.familyId);
        EXPECT_EQ(1252, directory.GetCodePage());
        ASSERT_TRUE(directory.GetLocale().IsSet());
        EXPECT_EQ(1033u, directory.GetLocale().Get());
        // Stops the test on null, because the comparison after it reads six bytes through the
        // pointer.
        ASSERT_NE(nullptr, directory.GetSectionTable());
        EXPECT_EQ(0, std::memcmp(directory.GetSectionTable(), mdr.code_table.data(), 6));
        std::uint32_t id = 0;
        // Map numbers start at 1, so 2 is the second of the maps, 0x10002.
        EXPECT_EQ(MDB_OK, MDB_mdr1_read_map_id(&directory, 2, &id));
        EXPECT_EQ(0x10002u, id);
        directory.Close();
        EXPECT_FALSE(directory.IsOpen());
        EXPECT_EQ(nullptr, directory.GetSectionTable());
    }
    // The sort must have exactly the index's name.
    mpl::MapDirectory_t other(45, Database(Index(), L"set.SRT"), L"SET");
    // A sort that isn't found is no error: the index opens without it, with an empty sort name and
    // no sort file.
    EXPECT_TRUE(other.IsOpen());
    EXPECT_STREQ("", other.sort_name);
    EXPECT_TRUE(other.sort.file.IsNull());
    EXPECT_EQ(1252, other.GetCodePage());
}

TEST_F(MapDirectoryTest, SectionTables) {
    mpl::test::Mdr_t empty = Index();
    empty.code_table.clear();
    const mpl::MapDirectory_t none(1, Database(empty), L"SET");
    EXPECT_TRUE(none.IsOpen());
    EXPECT_EQ(nullptr, none.GetSectionTable());

    // A section beyond the file: refused
    // before anything is allocated or read.
    for (std::uint32_t size : {0x100u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(size);
        mpl::test::Mdr_t damaged = Index();
        // Only the stored size is changed, not the data. 0x100 simply reaches past the end;
        // 0xFFFFFFF0 added to an offset of 16 or more wraps around in 32 bits and would look small
        // to a careless sum.
        damaged.overrides[16].size = size;
        // Created empty and opened separately, so that the object still exists after the exception
        // and can be asked whether it is open.
        mpl::MapDirectory_t directory;
        EXPECT_THROW(directory.Open(1, Database(damaged), L"SET"), mpl::MdbException_t);
        EXPECT_FALSE(directory.IsOpen());
    }
    // No index at all: the reader's code.
    MapsDatabaseRef_t nothing(new MapsDatabase_t());
    EXPECT_THROW(mpl::MapDirectory_t(1, nothing, L"SET"), mpl::MdbException_t);
}

TEST_F(MapDirectoryTest, FamilyZeroHasAnEmptyDirectoryPerThread) {
    mpl::MapDirectory_t* mine = mpl::GetMapDirectory(0);
    ASSERT_NE(nullptr, mine);
    EXPECT_FALSE(mine->IsOpen());
    EXPECT_EQ(mine, mpl::GetMapDirectory(0));
    // The map id 0x1234 leads to the directory of family zero, the very same object.
    EXPECT_EQ(mine, mpl::GetMapDirectoryOfMap(0x1234));
    // The first thread's directory still exists during the comparison, so a different address
    // really means a different object. The join keeps the captured pointer valid for the thread.
    std::thread([&] { EXPECT_NE(mine, mpl::GetMapDirectory(0)); }).join();
}

}  // namespace
