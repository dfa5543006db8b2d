// The ADM file frame: header, footer and checksum, list headers, descriptor
// tables and string widths as written, and the reader's checks, walk and
// rollback, with the test support's record families. Written files are real
// files whose checksum python confirms.
#include "ADM_Checksums.h"
#include "ADM_Exception.h"
#include "ADM_FileFooterRecord.h"
#include "ADM_FileReader.h"
#include "ADM_FileWriter.h"
#include "ADM_MemoryFile.h"
#include "ADM_TestFamilies.h"
#include "FIL_File.h"
#include "FIL_FileError.h"
#include "WDB_Database.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Texts of the string fields go through the user's code page: a UTF-8 one
// lets the tests see a character of two bytes.
[[maybe_unused]] const bool kLocalePinned = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;

using Bytes_t = std::vector<std::uint8_t>;
using adm::testsupport::GetTestFamilies;
using adm::testsupport::Point_t;

// The coordinates are plain integers, so a position can be compared exactly after it went through
// a file.
wdb::Waypoint_t At(std::int32_t latitude, std::int32_t longitude, const std::wstring& comment = L"") {
    wdb::Waypoint_t waypoint(geo::Position_t(latitude, longitude), L"", glo::Optional_t<double>(),
                             wdb::DisplaySymbolAndName, wdb::ColorDefault, wdb::SymbolFlagBlue, L"", L"", L"", 0,
                             glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
    waypoint.SetComment(comment);
    return waypoint;
}

std::uint32_t U32At(const Bytes_t& bytes, std::size_t offset) {
    // Only the top byte needs the cast: the others fit in an int after their shift, while a top
    // byte of 0x80 or more shifted by 24 would not.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

std::uint16_t U16At(const Bytes_t& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The tests get their bytes from WriteList or WriteDatabase, which go through a real file, change
// single bytes where a damaged file is wanted, and hand them to Read, which serves them from
// memory. Each test has its own database, folder and count of written files.
class AdmFile : public testing::Test {
protected:
    // db refers to what m_db holds, so m_db has to stay declared before it: members are
    // initialized in the order of their declaration.
    AdmFile() : m_db(new wdb::Database_t(L"", 20)), db(*m_db) {}

    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // The folder carries the test's name, so tests with different names do not disturb each
        // other. It is emptied first because an aborted run may have left files behind.
        m_folder = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_path = m_folder / "written.adm";
    }
    // Python confirms the checksums of every file the test wrote, in one run.
    void TearDown() override {
        // Tests that wrote no file skip the python run. The loop counts from 1, as Write numbers
        // its files, and the folder may go only after the check has read them.
        if (m_written > 0) {
            std::vector<std::filesystem::path> files;
            for (int i = 1; i <= m_written; ++i) {
                files.push_back(m_folder / ("file" + std::to_string(i) + ".adm"));
            }
            EXPECT_TRUE(adm::testsupport::PythonConfirmsChecksums(files)) << m_folder;
        }
        std::filesystem::remove_all(m_folder);
    }

    // Writes through a real file and answers its bytes; the file is kept for
    // the checksum check at the end of the test.
    Bytes_t Write(const std::function<void(fil::FileIntf_t&, thr::Progress_t&)>& write) {
        {
            // The block ends the file's use before the bytes are read back through a separate
            // stream, which might otherwise miss what is not yet written out.
            fil::File_t file(m_path.wstring(), 4, fil::File_t::ShareDenyNone);
            thr::Progress_t progress(0);
            write(file, progress);
            EXPECT_EQ(file.GetSize(), file.Tell());  // after the footer
            file.Close();
        }
        std::ifstream in(m_path, std::ios::binary);
        Bytes_t bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Moving the file away frees m_path for the next Write of the same test. The count rises
        // before it is used, so the first file is file1.adm.
        std::filesystem::rename(m_path, m_folder / ("file" + std::to_string(++m_written) + ".adm"));
        return bytes;
    }
    Bytes_t WriteList(adm::FileType_t type, const adm::ListContentIntf_t& content) {
        return Write([&](fil::FileIntf_t& file, thr::Progress_t& progress) {
            adm::FileWriter_t::WriteList(file, type, content, progress);
        });
    }
    Bytes_t WriteDatabase(adm::FileType_t type) {
        return Write([&](fil::FileIntf_t& file, thr::Progress_t& progress) {
            adm::FileWriter_t writer(db, GetTestFamilies());
            switch (type) {
                case adm::WaypointFile: writer.WriteWaypoints(file, progress); break;
                case adm::ProximityFile: writer.WriteProximityWaypoints(file, progress); break;
                case adm::RouteFile: writer.WriteRoutes(file, progress); break;
                case adm::TrackFile: writer.WriteTracks(file, progress); break;
            }
        });
    }

    // Reads the bytes into the database with the test families.
    void Read(const Bytes_t& bytes, adm::FileReader_t& reader) {
        adm::testsupport::MemoryFile_t file(bytes);
        thr::Progress_t progress(0);
        reader.Read(file, progress);
    }
    void Read(const Bytes_t& bytes) {
        // The reader is gone when this returns, so callers look at the database after its
        // destructor has run. The journal test keeps its own reader alive over two files instead.
        adm::FileReader_t reader(db, GetTestFamilies());
        Read(bytes, reader);
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_path;
    int m_written = 0;
    glo::SmartPtr_t<wdb::Database_t> m_db;
    wdb::Database_t& db;
};

}  // namespace

TEST(AdmTables, TheWritersSixTables) {
    const auto ids = [](std::uint32_t key) {
        std::vector<std::string> entries;
        for (const adm::Descriptor_t& d : adm::GetDescriptorTable(key)) {
            // Each descriptor becomes "id:length", so a failure shows the whole table. Lengths of
            // 0, as for 20 and 21, are string fields whose width is set when a list is written.
            entries.push_back(std::to_string(d.id) + ":" + std::to_string(d.length));
        }
        return entries;
    };
    using Entries_t = std::vector<std::string>;
    EXPECT_EQ((Entries_t{"0:1", "1:4", "2:4", "20:0", "21:0", "22:2", "23:1", "24:4", "25:4", "26:4"}), ids(0));
    const Entries_t proximity = ids(1);
    ASSERT_EQ(20u, proximity.size());
    EXPECT_EQ((Entries_t{"100:4", "25:4", "26:4"}), Entries_t(proximity.end() - 3, proximity.end()));
    Entries_t points = proximity;
    // The route points' table is the proximity table without field 100, the third from the end.
    // That leaves 19 descriptors, the number the route test finds in its list header.
    points.erase(points.end() - 3);
    EXPECT_EQ(points, ids(2));
    EXPECT_EQ((Entries_t{"200:0", "201:4", "202:4"}), ids(3));
    EXPECT_EQ((Entries_t{"300:0", "301:2", "302:1", "303:1", "304:4"}), ids(4));
    EXPECT_EQ((Entries_t{"500:4", "501:4", "502:4", "503:4", "504:1", "505:4"}), ids(5));
    EXPECT_THROW(adm::GetDescriptorTable(6), glo::Assert_t);
}

TEST_F(AdmFile, AWaypointFileAsWritten) {
    db.InsertWaypoint(wdb::WaypointId_t(L"Harbour"), At(100, -200, L"Pier"));
    db.InsertWaypoint(wdb::WaypointId_t(L"Gate"), At(300, 400));
    // This third waypoint must not reach the file: the record count below is 2, and the copy read
    // back holds two waypoints.
    db.InsertWaypoint(wdb::WaypointId_t(L"Beacon", wdb::WaypointType_t::Ndb, L"", 0, 0xFFFFFFFF,
                                        std::vector<std::uint8_t>(8, 0xFF), 0, 0xFFFFFFFF),
                      At(5, 5));
    const Bytes_t bytes = WriteDatabase(adm::WaypointFile);

    // File header: type 0, footer offset, content 0, list at 15, version 100.
    EXPECT_EQ(0, U16At(bytes, 0));
    // The file header takes 2 + 4 + 1 + 4 + 4 = 15 bytes, which is why the list starts at 15. The
    // offsets used below all count from the start of the file.
    const std::uint32_t footer = U32At(bytes, 2);
    EXPECT_EQ(0, bytes[6]);
    EXPECT_EQ(15u, U32At(bytes, 7));
    EXPECT_EQ(100u, U32At(bytes, 11));
    // List header of 22 bytes; the name field as wide as "Harbour", the
    // comment as "Pier".
    EXPECT_EQ(2, U16At(bytes, 15));
    // The table follows the list header at 15 + 22 = 37. Its 10 descriptors take 4 bytes each, a
    // 16-bit id and a 16-bit length, so the records start at 77.
    EXPECT_EQ(37u, U32At(bytes, 21));
    EXPECT_EQ(10u, U32At(bytes, 25));
    EXPECT_EQ(77u, U32At(bytes, 29));
    EXPECT_EQ(2u, U32At(bytes, 33));
    // Descriptor 3, counted from 0, lies at 37 + 12 = 49 with its length at 51; descriptor 4 has
    // its length at 55.
    EXPECT_EQ(20, U16At(bytes, 37 + 3 * 4));
    EXPECT_EQ(7, U16At(bytes, 37 + 3 * 4 + 2));
    EXPECT_EQ(4, U16At(bytes, 37 + 4 * 4 + 2));
    // The field lengths in table order, with 7 and 4 for the two texts: 35 bytes. Two records make
    // a list of 22 + 40 + 70 = 132 bytes and put the footer at 77 + 70 = 147.
    const std::uint32_t recordLength = 1 + 4 + 4 + 7 + 4 + 2 + 1 + 4 + 4 + 4;
    EXPECT_EQ(22u + 40u + 2 * recordLength, U32At(bytes, 17));
    EXPECT_EQ(77u + 2 * recordLength, footer);
    // "Harbour" fills its field: no terminating zero; "Gate" is padded.
    const std::size_t gateName = 77 + 9;
    EXPECT_EQ("Gate", std::string(bytes.begin() + gateName, bytes.begin() + gateName + 4));
    EXPECT_EQ(0, bytes[gateName + 4]);
    EXPECT_EQ("Harbour", std::string(bytes.begin() + gateName + recordLength,
                                     bytes.begin() + gateName + recordLength + 7));
    // Footer: type 1, length 10, the sum of the bytes before it.
    ASSERT_EQ(footer + 10u, bytes.size());
    EXPECT_EQ(1, U16At(bytes, footer));
    EXPECT_EQ(10u, U32At(bytes, footer + 2));

    wdb::Database_t copy(L"", 20);
    {
        adm::FileReader_t reader(copy, GetTestFamilies());
        adm::testsupport::MemoryFile_t file(bytes);
        thr::Progress_t progress(0);
        reader.Read(file, progress);
        // The total is the number of records, and the position has reached it once the list is
        // read.
        EXPECT_EQ(2u, progress.GetTotal());
        EXPECT_EQ(2u, progress.GetPosition());
    }
    ASSERT_EQ(2u, copy.GetWaypoints().size());
    EXPECT_EQ(L"Pier", copy.FindWaypoint(L"Harbour")->second.GetComment());
    EXPECT_EQ(geo::Position_t(100, -200), copy.FindWaypoint(L"Harbour")->second.GetPosition());
}

TEST_F(AdmFile, StringWidthsCountTheConvertedBytes) {
    // Pinning the locale only asks for UTF-8; a system without that locale gives another code
    // page, where the width checked below need not be 5.
    if (win::UserAnsiCodePage() != glo::Utf8CodePage) {
        GTEST_SKIP() << "no UTF-8 locale";
    }
    db.InsertWaypoint(wdb::WaypointId_t(L"Köln"), At(1, 1));
    const Bytes_t bytes = WriteDatabase(adm::WaypointFile);
    EXPECT_EQ(5, U16At(bytes, 37 + 3 * 4 + 2));  // four characters, five bytes
    wdb::Database_t copy(L"", 20);
    {
        adm::FileReader_t reader(copy, GetTestFamilies());
        adm::testsupport::MemoryFile_t file(bytes);
        thr::Progress_t progress(0);
        reader.Read(file, progress);
    }
    EXPECT_TRUE(copy.HasWaypoint(L"Köln"));
}

TEST_F(AdmFile, EmptyListsAndEmptyTexts) {
    // No waypoints: header, list header, table, footer.
    const Bytes_t empty = WriteDatabase(adm::WaypointFile);
    // The table is written in full even without records, so an empty list takes 87 bytes and its
    // string fields stay at width 0.
    EXPECT_EQ(15u + 22u + 40u + 10u, empty.size());
    Read(empty);
    EXPECT_TRUE(db.GetWaypoints().empty());

    // Texts all empty: string fields of no bytes, read back as empty texts.
    const adm::testsupport::WaypointContent_t unnamed(adm::GetDescriptorTable(adm::WaypointTable),
                                                      {Point_t{L"", L"", 7, 8}});
    const Bytes_t bytes = WriteList(adm::WaypointFile, unnamed);
    EXPECT_EQ(0, U16At(bytes, 37 + 3 * 4 + 2));
    EXPECT_EQ(0, U16At(bytes, 37 + 4 * 4 + 2));
    Read(bytes);
    ASSERT_EQ(1u, db.GetWaypoints().size());
    EXPECT_EQ(L"", db.GetWaypoints().begin()->first.GetName());
    EXPECT_EQ(geo::Position_t(7, 8), db.GetWaypoints().begin()->second.GetPosition());
}

TEST_F(AdmFile, VersionsAndTheChecksum) {
    db.InsertWaypoint(wdb::WaypointId_t(L"A"), At(1, 2));
    const Bytes_t bytes = WriteDatabase(adm::WaypointFile);
    const std::uint32_t footer = U32At(bytes, 2);

    // Versions up to 199 are read; 200 is refused before the footer is read
    // (here a footer that would fail).
    for (std::uint32_t version : {0u, 101u, 199u, 200u, 0xFFFFFFFFu}) {
        Bytes_t changed = bytes;
        // The checksum is a plain sum of bytes, so it can be kept right by taking out each old
        // byte and adding the new one. Going from version 100 to 101 raises it by 1; 0xFFFFFFFF
        // raises it by 4 * 255 - 100 = 920.
        std::uint32_t sum = U32At(changed, footer + 6);
        for (int i = 0; i < 4; ++i) {
            sum -= changed[11 + i];
            changed[11 + i] = static_cast<std::uint8_t>(version >> (8 * i));
            sum += changed[11 + i];
        }
        for (int i = 0; i < 4; ++i) {
            changed[footer + 6 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        }
        wdb::Database_t other(L"", 20);
        adm::FileReader_t reader(other, GetTestFamilies());
        adm::testsupport::MemoryFile_t file(changed);
        thr::Progress_t progress(0);
        if (version >= 200) {
            // The footer's type is spoiled after the first memory file was made, so a second one
            // is needed to carry the change. VersionMismatch_t then shows that the version was
            // judged before the footer.
            changed[footer] = 9;
            adm::testsupport::MemoryFile_t broken(changed);
            EXPECT_THROW(reader.Read(broken, progress), adm::VersionMismatch_t) << version;
        } else {
            EXPECT_NO_THROW(reader.Read(file, progress)) << version;
            EXPECT_EQ(1u, other.GetWaypoints().size()) << version;
        }
    }

    // Any byte changed before the footer fails the checksum, the file header
    // included; nothing reaches the database.
    for (std::size_t offset = 0; offset < footer; ++offset) {
        if (offset == 0 || (offset >= 2 && offset < 6) || (offset >= 11 && offset < 15)) {
            continue;  // record type, footer offset and version fail their own checks
        }
        Bytes_t changed = bytes;
        // A byte of 255 wraps to 0, which changes the sum by -255 instead of +1, so the checksum
        // differs in either case.
        ++changed[offset];
        wdb::Database_t other(L"", 20);
        adm::FileReader_t reader(other, GetTestFamilies());
        adm::testsupport::MemoryFile_t file(changed);
        thr::Progress_t progress(0);
        // The list offset in bytes 7 to 10 is among the changed bytes. A reader that followed it
        // before comparing the checksum would raise fil::BadFilePosition_t for some of them, so
        // this also fixes the order of the two steps.
        EXPECT_THROW(reader.Read(file, progress), adm::InvalidFileFormat_t) << offset;
        EXPECT_TRUE(other.GetWaypoints().empty()) << offset;
    }
    // Bytes after the footer are ignored.
    Bytes_t longer = bytes;
    longer.insert(longer.end(), {1, 2, 3});
    // Without this the read would meet its own waypoint in the database and fail with
    // wdb::KeyExists_t.
    db.EraseWaypoint(wdb::WaypointId_t(L"A"));
    Read(longer);
    EXPECT_TRUE(db.HasWaypoint(L"A"));

    // A checksum that counts the header: another record type or footer type.
    Bytes_t wrongType = bytes;
    wrongType[0] = 1;
    EXPECT_THROW(Read(wrongType), adm::InvalidFileFormat_t);
    Bytes_t wrongFooter = bytes;
    // The sum stops before the footer, so it still matches here and only the check of the footer's
    // type can refuse the file.
    wrongFooter[footer] = 2;
    EXPECT_THROW(Read(wrongFooter), adm::InvalidFileFormat_t);
    Bytes_t wrongList = bytes;
    wrongList[15] = 3;
    // The list's type went from 2 to 3, so the sum grows by 1. With the checksum right, the
    // refusal comes from the list header itself.
    std::uint32_t sum = U32At(wrongList, footer + 6) + 1;
    for (int i = 0; i < 4; ++i) {
        wrongList[footer + 6 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    EXPECT_THROW(Read(wrongList), adm::InvalidFileFormat_t);
}

TEST_F(AdmFile, UnknownFieldsAreSkippedAndKnownOnesMustHaveTheirLength) {
    adm::DescriptorTable_t table = adm::GetDescriptorTable(adm::WaypointTable);
    // The unknown field sits between the layout byte and the latitude, so a reader that skipped
    // the wrong number of bytes would get every later field wrong. Y is the second record, so its
    // position also shows that the record length counts the extra 6 bytes.
    table.insert(table.begin() + 1, adm::Descriptor_t{99, 6});
    const adm::testsupport::WaypointContent_t extra(table, {Point_t{L"X", L"c", 11, 12}, Point_t{L"Y", L"", 13, 14}},
                                                    {{99, 6}});
    Read(WriteList(adm::WaypointFile, extra));
    EXPECT_EQ(geo::Position_t(13, 14), db.FindWaypoint(L"Y")->second.GetPosition());

    // Field 1 given two bytes: the read fails and this file leaves nothing.
    const Bytes_t before = Bytes_t();
    adm::DescriptorTable_t shortLatitude = adm::GetDescriptorTable(adm::WaypointTable);
    shortLatitude[1].length = 2;
    // The content writes field 98 as two plain bytes, and the descriptor is renamed afterwards,
    // since the writer itself is not asked to produce a latitude of the wrong length.
    shortLatitude[1].id = 98;  // written as an extra field of 2 bytes, then named 1 in the file
    const adm::testsupport::WaypointContent_t wrong(shortLatitude, {Point_t{L"Z", L"", 1, 1}}, {{98, 2}});
    Bytes_t bytes = WriteList(adm::WaypointFile, wrong);
    // The second descriptor starts at 37 + 4 = 41. Its id drops from 98 to 1, so the sum below is
    // lowered by 97 to get past the checksum.
    bytes[37 + 4] = 1;  // the descriptor's id
    std::uint32_t sum = U32At(bytes, U32At(bytes, 2) + 6) - 97;
    for (int i = 0; i < 4; ++i) {
        bytes[U32At(bytes, 2) + 6 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    EXPECT_THROW(Read(bytes), adm::InvalidFileFormat_t);
    EXPECT_FALSE(db.HasWaypoint(L"Z"));
    // The two are X and Y from the file read before; the failed one neither added nor removed
    // anything.
    EXPECT_EQ(2u, db.GetWaypoints().size());
}

TEST_F(AdmFile, AFailedListIsRolledBackWithTheJournalAndBitsAsBefore) {
    db.InsertWaypoint(wdb::WaypointId_t(L"Old"), At(1, 1));
    // Old is completed before a journal is attached, so it is not part of what Undo can take back
    // at the end. Log is journalled as a transaction of its own.
    db.CompleteTransaction();
    jrnl::Journal_t journal;
    db.SetJournal(&journal);
    db.InsertTrack(wdb::TrackId_t(L"Log"), wdb::Track_t());
    db.CompleteTransaction();
    const std::size_t journalled = journal.GetSize();

    // A good file, then one whose third waypoint clashes with the database.
    const adm::testsupport::WaypointContent_t good(adm::GetDescriptorTable(adm::WaypointTable),
                                                   {Point_t{L"G1", L"", 1, 1}});
    // OLD clashes with Old because waypoint names are compared without regard to case. It comes
    // last so that N1 and N2 are already inserted when the read fails and have to be taken out
    // again.
    const adm::testsupport::WaypointContent_t clashing(
        adm::GetDescriptorTable(adm::WaypointTable),
        {Point_t{L"N1", L"", 1, 1}, Point_t{L"N2", L"", 2, 2}, Point_t{L"OLD", L"", 3, 3}});
    const Bytes_t first = WriteList(adm::WaypointFile, good);
    const Bytes_t second = WriteList(adm::WaypointFile, clashing);
    std::vector<std::string> heard;
    class Listener_t : public wdb::Listener_t {
    public:
        explicit Listener_t(std::vector<std::string>& lines) : m_lines(lines) {}
        // The name is narrowed character by character, which is enough for the plain ASCII names
        // used here.
        void WaypointErased(const wdb::WaypointId_t& key) override {
            m_lines.push_back("erased " + std::string(key.GetName().begin(), key.GetName().end()));
        }
        void TransactionCompleted(const std::uint32_t& bits) override {
            m_lines.push_back("completed " + std::to_string(bits));
        }

    private:
        std::vector<std::string>& m_lines;
    } listener(heard);
    {
        adm::FileReader_t reader(db, GetTestFamilies());
        Read(first, reader);
        EXPECT_EQ(0u, db.GetChangeBits());
        // The listener is attached only around the failing read, so the lines it hears come from
        // that read and its rollback, not from the good file.
        db.GetBroadcaster().AddListener(listener);
        EXPECT_THROW(Read(second, reader), wdb::KeyExists_t);
        db.GetBroadcaster().RemoveListener(listener);
        EXPECT_FALSE(db.HasWaypoint(L"N1"));
        EXPECT_FALSE(db.HasWaypoint(L"N2"));
        EXPECT_TRUE(db.HasWaypoint(L"G1"));  // the file before stays
        EXPECT_EQ(0u, db.GetChangeBits());
        // The rollback erases the newest waypoint first and completes its transaction before the
        // exception leaves Read, which is why the change bits are back at 0.
        EXPECT_EQ((std::vector<std::string>{"erased N2", "erased N1", "completed 1"}), heard);
    }
    // The good file reached the journal attached before as one transaction;
    // nothing of the failed one did.
    EXPECT_EQ(&journal, db.GetJournal());
    EXPECT_EQ(journalled + 3, journal.GetSize());
    db.SetJournal(nullptr);
    // Undo takes back the last transaction, which is the good file's: G1 goes, while Log from the
    // transaction before it stays. Had both shared one transaction, Log would be gone too.
    db.Undo(journal);
    EXPECT_FALSE(db.HasWaypoint(L"G1"));
    EXPECT_TRUE(db.HasWaypoint(L"Old"));
    EXPECT_TRUE(db.HasTrack(L"Log"));
}

TEST_F(AdmFile, OtherContentTypesAndOffsetsPastTheEnd) {
    db.InsertWaypoint(wdb::WaypointId_t(L"A"), At(1, 2));
    Bytes_t bytes = WriteDatabase(adm::WaypointFile);
    const std::uint32_t footer = U32At(bytes, 2);
    // The sum is rebuilt over the bytes before the footer, found at the offset taken from the
    // unchanged file. A changed file then passes the checksum and fails, or not, for the reason
    // under test.
    const auto resum = [&](Bytes_t& changed) {
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < footer; ++i) {
            sum += changed[i];
        }
        for (int i = 0; i < 4; ++i) {
            changed[footer + 6 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        }
    };

    // Content type 7 with its checksum right: read as nothing.
    Bytes_t seven = bytes;
    seven[6] = 7;
    resum(seven);
    wdb::Database_t other(L"", 20);
    {
        adm::FileReader_t reader(other, GetTestFamilies());
        adm::testsupport::MemoryFile_t file(seven);
        thr::Progress_t progress(0);
        EXPECT_NO_THROW(reader.Read(file, progress));
    }
    EXPECT_TRUE(other.GetWaypoints().empty());

    // A content type without a family (tracks here) is refused.
    Bytes_t three = bytes;
    three[6] = 3;
    resum(three);
    EXPECT_THROW(Read(three), adm::Exception_t);

    // Records of no bytes cannot be counted: a table of no descriptors.
    Bytes_t noTable = bytes;
    // The count was 10, so clearing its low byte makes it 0. The record count stays 1, which
    // leaves one record of length 0.
    noTable[25] = 0;
    resum(noTable);
    EXPECT_THROW(Read(noTable), adm::InvalidFileFormat_t);

    // Offsets past the end: the footer, the list, the table, the records.
    struct Case_t {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    // The file ends at footer + 10. A first record at footer + 5 starts inside the file, but 5
    // bytes remain and a record here takes 25. The descriptor count 0x40000000 times 4 bytes is
    // 0x100000000, which would be 0 in 32 bits, so the product has to be checked in a wider type.
    const std::vector<Case_t> cases = {
        {"footer offset", 2, 0xFFFFFFF0}, {"list header", 7, 0x7FFFFFFF}, {"table", 21, footer + 100},
        {"descriptor count", 25, 0x40000000}, {"first record", 29, footer + 5}, {"record count", 33, 0x7FFFFFFF},
    };
    for (const Case_t& c : cases) {
        Bytes_t changed = bytes;
        for (int i = 0; i < 4; ++i) {
            changed[c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        }
        // A wrong footer offset must fail when the reader goes to the footer, before there is a
        // checksum to compare, so that case needs no new sum.
        if (c.offset != 2) {
            resum(changed);
        }
        wdb::Database_t target(L"", 20);
        adm::FileReader_t reader(target, GetTestFamilies());
        adm::testsupport::MemoryFile_t file(changed);
        thr::Progress_t progress(0);
        EXPECT_THROW(reader.Read(file, progress), fil::BadFilePosition_t) << c.what;
        // The target database starts empty for every case, so a record inserted before the failure
        // was noticed would show here.
        EXPECT_TRUE(target.GetWaypoints().empty()) << c.what;
    }
}

TEST_F(AdmFile, RouteListsPatchTheirSizeAndFollowTheOffsets) {
    db.InsertWaypoint(wdb::WaypointId_t(L"A"), At(1, 1));
    db.InsertWaypoint(wdb::WaypointId_t(L"Bee"), At(2, 2));
    wdb::RouteId_t first(L"First", false);
    wdb::Route_t route(false);
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"A"), wdb::Path_t()), wdb::Path_t());
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"Bee"), wdb::Path_t()), wdb::Path_t());
    db.InsertRoute(first, route);
    wdb::RouteId_t second(L"Second trip", false);
    db.InsertRoute(second, route);
    const Bytes_t bytes = WriteDatabase(adm::RouteFile);

    EXPECT_EQ(2, bytes[6]);
    const std::uint32_t footer = U32At(bytes, 2);
    EXPECT_EQ(2, U16At(bytes, 15));
    EXPECT_EQ(footer - 15u, U32At(bytes, 17));  // the list runs to the footer
    // The route list header has 30 bytes, so its first table lies at 15 + 30 = 45. Three
    // descriptors bring the point table to 57, and its 19 bring the first route to 57 + 76 = 133.
    EXPECT_EQ(45u, U32At(bytes, 21));            // header table after the 30-byte header
    EXPECT_EQ(3u, U32At(bytes, 25));
    EXPECT_EQ(57u, U32At(bytes, 29));  // point table after three descriptors
    EXPECT_EQ(19u, U32At(bytes, 33));
    EXPECT_EQ(57u + 76u, U32At(bytes, 37));
    EXPECT_EQ(2u, U32At(bytes, 41));
    // One table serves all routes, so the width is that of the longest name; the name field of
    // First is just as wide.
    EXPECT_EQ(11, U16At(bytes, 45 + 2));  // "Second trip"
    const std::uint32_t headerLength = 11 + 4 + 4;
    // The route's header is 11 + 4 + 4 = 19 bytes and its last field, at 133 + 15, holds the
    // offset of the route's points: 133 + 19 = 152.
    EXPECT_EQ(133u + headerLength, U32At(bytes, 133 + 15));  // the first route's points follow its header

    wdb::Database_t copy(L"", 20);
    {
        adm::FileReader_t reader(copy, GetTestFamilies());
        adm::testsupport::MemoryFile_t file(bytes);
        thr::Progress_t progress(0);
        reader.Read(file, progress);
    }
    EXPECT_EQ(2u, copy.GetRoutes().size());
    // The route is found by a name in another case, as waypoints are.
    EXPECT_EQ(2u, copy.FindRoute(L"second trip")->second.GetPoints().size());
    // The copy began empty and only a route file was read, so the waypoint and its position come
    // from the route's points.
    EXPECT_EQ(geo::Position_t(2, 2), copy.FindWaypoint(L"Bee")->second.GetPosition());
}

TEST_F(AdmFile, ARefusedDatabaseLeavesTheFileUntouched) {
    // A name no string field can hold: the writer stops before the first byte.
    db.InsertWaypoint(wdb::WaypointId_t(std::wstring(70000, L'n')), At(1, 1));
    adm::testsupport::MemoryFile_t file(Bytes_t{9, 9, 9});
    thr::Progress_t progress(0);
    adm::FileWriter_t writer(db, GetTestFamilies());
    EXPECT_THROW(writer.WriteWaypoints(file, progress), glo::OutOfRange_t);
    EXPECT_EQ((Bytes_t{9, 9, 9}), file.GetBytes());
    // The test families have none for tracks, and this too must be noticed before the file is
    // touched.
    EXPECT_THROW(writer.WriteTracks(file, progress), adm::Exception_t);
    EXPECT_EQ((Bytes_t{9, 9, 9}), file.GetBytes());
}

TEST(AdmSeeds, FilesOfAnIndependentWriterRead) {
    // The fuzz seeds, written by a python script from the format's layout
    // (after a selector byte).
    struct Expected_t {
        const char* name;
        std::size_t waypoints;
        std::size_t routes;
    };
    for (const Expected_t& expected : {Expected_t{"waypoints", 3, 0}, Expected_t{"waypoints_extra_field", 3, 0},
                                       Expected_t{"empty_list", 0, 0}, Expected_t{"routes", 2, 2}}) {
        std::ifstream in(std::filesystem::path(ADM_SEEDS) / expected.name, std::ios::binary);
        Bytes_t bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A seed that is missing or cannot be opened also gives no bytes. The test has to stop
        // here, since erasing the first element of an empty vector is undefined.
        ASSERT_FALSE(bytes.empty()) << expected.name;
        bytes.erase(bytes.begin());
        wdb::Database_t database(L"", 20);
        {
            adm::FileReader_t reader(database, GetTestFamilies());
            adm::testsupport::MemoryFile_t file(bytes);
            thr::Progress_t progress(0);
            EXPECT_NO_THROW(reader.Read(file, progress)) << expected.name;
        }
        EXPECT_EQ(expected.waypoints, database.GetWaypoints().size()) << expected.name;
        EXPECT_EQ(expected.routes, database.GetRoutes().size()) << expected.name;
    }
}
