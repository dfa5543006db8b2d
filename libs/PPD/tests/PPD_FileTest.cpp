// Files, searches and folders on the simulated handheld's file system.

#include "GLO_Exception.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "PPD_File.h"
#include "PPD_RemoteFiles.h"
#include "PPD_Utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The UTF-16LE bytes of a text in hex, as the trace gives request fields.
std::string Utf16Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        // Gives each character its own byte and then a zero byte, low byte first, so "A" becomes
        // 4100. This holds for ASCII text alone, and the paths in these tests keep to it.
        hex += {digits[(c >> 4) & 0xF], digits[c & 0xF], '0', '0'};
    }
    return hex;
}

// The trace lines of one file call.
std::vector<std::string> Calls(const pdasim::ScopedPocketPc_t& handheld, const std::string& function) {
    std::vector<std::string> calls;
    for (const std::string& line : handheld.ReadTrace()) {
        // Searching backwards from position 0 tests the start of the line and nothing else. The
        // closing tab keeps a function from matching a longer name that begins the same way.
        if (line.rfind("rapi\t" + function + '\t', 0) == 0) {
            calls.push_back(line);
        }
    }
    return calls;
}

class FileTest : public ::testing::Test {
protected:
    // The host folder that stands for the root of the handheld's file system: "\Maps" on the
    // handheld is "files/Maps" here.
    fs::path Files() const { return handheld.GetFolder() / "files"; }

    pdasim::ScopedPocketPc_t handheld{110};
    // Declared after the handheld, so the connection opens once the handheld is there and is given
    // up before it goes.
    ppd::ConnectionGuard_t connection{ppd::Connection_t::Instance()};
};

TEST_F(FileTest, CreatePathMakesEachFolderAlongThePath) {
    // Each case lists the folders CreatePath must ask for, in order. A repeated path asks for all
    // of them again but returns false, as nothing was new. A single name without a separator asks
    // for nothing. The cases build on each other, so their order matters.
    const struct {
        const wchar_t* path;
        bool created;
        std::vector<std::string> asked;
    } cases[] = {
        {L"\\Storage Card\\Maps", true, {"\\Storage Card", "\\Storage Card\\Maps"}},
        {L"\\Storage Card\\Maps", false, {"\\Storage Card", "\\Storage Card\\Maps"}},
        {L"/Storage Card/Maps/Old/", true, {"/Storage Card", "/Storage Card/Maps", "/Storage Card/Maps/Old"}},
        {L"Maps", false, {}},
        {L"Data\\Sets", true, {"Data", "Data\\Sets"}},
    };
    for (const auto& c : cases) {
        // The trace keeps growing over the cases, so each one looks only at the calls added since
        // this count.
        const std::size_t before = Calls(handheld, "CeCreateDirectory").size();
        EXPECT_EQ(ppd::CreatePath(c.path), c.created) << fs::path(c.path);
        const std::vector<std::string> calls = Calls(handheld, "CeCreateDirectory");
        ASSERT_EQ(calls.size() - before, c.asked.size()) << fs::path(c.path);
        for (std::size_t i = 0; i < c.asked.size(); ++i) {
            // 23 is the length of the text before the path, and each character of the path takes 4
            // hex digits. For "\Storage Card", 13 characters, that is 23 + 52 = 75. What follows
            // the path in the line is not compared.
            EXPECT_EQ(calls[before + i].substr(0, 23 + c.asked[i].size() * 4),
                      "rapi\tCeCreateDirectory\t" + Utf16Hex(c.asked[i]));
        }
    }
    EXPECT_TRUE(fs::is_directory(Files() / "Storage Card" / "Maps" / "Old"));
    EXPECT_TRUE(fs::is_directory(Files() / "Data" / "Sets"));
    // The single name "Maps" made no folder at the root. The one that exists lies below "Storage
    // Card".
    EXPECT_FALSE(fs::exists(Files() / "Maps"));
}

TEST_F(FileTest, CreateDirectoryTellsNewFromThereAndFailsOtherwise) {
    EXPECT_THROW(ppd::CreateDirectory(L""), glo::Assert_t);
    EXPECT_TRUE(ppd::CreateDirectory(L"\\Maps"));
    EXPECT_FALSE(ppd::CreateDirectory(L"\\Maps"));
    try {
        // Makes just the last folder, unlike CreatePath. A missing parent is error 3, while a
        // folder that is already there is a plain false.
        ppd::CreateDirectory(L"\\Missing\\Maps");
        FAIL() << "no error";
    } catch (const ppd::Error_t& error) {
        EXPECT_EQ(error.GetLastError(), 3U);
    }
    // A name the handheld cannot hold never leaves its file system.
    EXPECT_THROW(ppd::CreateDirectory(L"\\..\\outside"), ppd::Error_t);
    // Looks on the host, beside the simulated root, where ".." would have led.
    EXPECT_FALSE(fs::exists(handheld.GetFolder() / "outside"));
}

TEST_F(FileTest, WritesSeeksAndReadsAFile) {
    ppd::CreateDirectory(L"\\Maps");
    const std::string text = "0123456789";
    {
        ppd::File_t file;
        file.Open(L"\\Maps\\a.img", ppd::GenericWrite, ppd::CreateAlways, ppd::FileAttributeNormal, 0);
        EXPECT_EQ(file.Write(text.data(), 10), 10U);
        EXPECT_EQ(file.GetSize(), 10U);
    }
    // The file went with its object.
    EXPECT_EQ(Calls(handheld, "CeCloseHandle").size(), 1U);

    ppd::File_t file;
    file.Open(L"\\Maps\\a.img", ppd::GenericRead, ppd::OpenExisting, ppd::FileAttributeNormal, ppd::FileShareRead);
    // From position 4 of 10, six bytes are left, so the read below returns 6 although it asks for
    // 16.
    EXPECT_EQ(file.Seek(4, ppd::FileBegin), 4U);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 6U);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    // A read at the end of the file returns 0 and is not an error, so callers can loop until then.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0U);
    // Three bytes back from the end of 10 is position 7. The next seek would go to 7 - 30 = -23,
    // before the start, and throws.
    EXPECT_EQ(file.Seek(-3, ppd::FileEnd), 7U);
    EXPECT_THROW(file.Seek(-30, ppd::FileCurrent), ppd::FileError_t);
    // Opening again closes the file held first.
    file.Open(L"\\Maps\\a.img", ppd::GenericRead, ppd::OpenExisting, 0, 0);
    // One close for the file written above and one for the first reading handle, which the second
    // Open closed.
    EXPECT_EQ(Calls(handheld, "CeCloseHandle").size(), 2U);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileTest, OnlyAMissingFileToOpenAsItExistsIsNotFound) {
    ppd::File_t file;
    // The folder exists and just the file is missing, which is the one case with an exception type
    // of its own.
    EXPECT_THROW(file.Open(L"\\none.img", ppd::GenericRead, ppd::OpenExisting, 0, 0), ppd::FileNotFound_t);
    try {
        // Here the folder is missing as well, so the error is 3 and of the general type. The
        // FileNotFound_t handler stands first, so that exception would fail the test even if the
        // handler below could take it too.
        file.Open(L"\\No Folder\\none.img", ppd::GenericRead, ppd::OpenExisting, 0, 0);
        FAIL() << "no error";
    } catch (const ppd::FileNotFound_t&) {
        FAIL() << "a missing folder is not a missing file";
    } catch (const ppd::FileError_t& error) {
        EXPECT_EQ(error.GetLastError(), 3U);
    }
    // Makes the file and closes it again, so the second open fails because the file exists, error
    // 80, and not because it is held.
    file.Open(L"\\a.img", ppd::GenericWrite, ppd::CreateNew, 0, 0);
    file.Close();
    try {
        file.Open(L"\\a.img", ppd::GenericWrite, ppd::CreateNew, 0, 0);
        FAIL() << "no error";
    } catch (const ppd::FileNotFound_t&) {
        FAIL() << "an existing file is not a missing one";
    } catch (const ppd::FileError_t& error) {
        EXPECT_EQ(error.GetLastError(), 80U);
    }
}

// As on the handheld, a file held open refuses what its sharing does not
// allow (32): two writers never mix their bytes in one file, and a file is
// neither deleted nor renamed while held. A rename never replaces a file.
TEST_F(FileTest, AFileHeldOpenRefusesWhatItsSharingDoesNotAllow) {
    // Turns a call into its error code, with 0 for a call that went through, so an expected
    // refusal that does not come fails the comparison. Other exceptions are not caught and end the
    // test.
    const auto refusal = [](const std::function<void()>& call) -> std::uint32_t {
        try {
            call();
        } catch (const ppd::FileError_t& error) {
            return error.GetLastError();
        }
        return 0;
    };
    ppd::File_t writer;
    writer.Open(L"\\map.img", ppd::GenericWrite, ppd::CreateAlways, 0, 0);
    writer.Write("first", 5);
    ppd::File_t second;
    // Written with a forward slash, the path still names the file the writer holds, so sharing
    // goes by the file and not by the spelling.
    EXPECT_EQ(refusal([&] { second.Open(L"/map.img", ppd::GenericWrite, ppd::CreateAlways, 0, 0); }), 32U);
    // Reading is refused too, although this open would share reads: the writer was opened with a
    // sharing of 0, and that decides.
    EXPECT_EQ(refusal([&] { second.Open(L"/map.img", ppd::GenericRead, ppd::OpenExisting, 0, ppd::FileShareRead); }),
              32U);
    EXPECT_EQ(refusal([] { ppd::DeleteFile(L"\\map.img"); }), 32U);
    EXPECT_EQ(refusal([] { ppd::MoveFile(L"\\map.img", L"\\moved.img"); }), 32U);
    // The writer has to close first, or the two readers below would be refused like the calls
    // above.
    writer.Close();
    ppd::File_t reader;
    reader.Open(L"\\map.img", ppd::GenericRead, ppd::OpenExisting, 0, ppd::FileShareRead);
    second.Open(L"\\map.img", ppd::GenericRead, ppd::OpenExisting, 0, ppd::FileShareRead);  // readers share
    reader.Close();
    second.Close();

    {
        std::ofstream(Files() / "other.img") << "other";
    }
    // No file is held now, so the refusal comes from the target that already exists, error 183.
    EXPECT_EQ(refusal([] { ppd::MoveFile(L"\\map.img", L"\\other.img"); }), 183U);
    ppd::MoveFile(L"\\map.img", L"\\moved.img");
    std::ifstream moved(Files() / "moved.img");
    // The content written before the refusals is still there under the new name, so neither the
    // refused opens nor the refused renames touched it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "first");
    EXPECT_FALSE(fs::exists(Files() / "map.img"));
}

TEST_F(FileTest, FailedFileCallsAreFileErrors) {
    // Makes the root on the host side, since a file written there directly needs its folder first.
    fs::create_directories(Files());
    {
        std::ofstream(Files() / "a.img") << "abc";
    }
    ppd::File_t file;
    file.Open(L"\\a.img", ppd::GenericRead, ppd::OpenExisting, 0, 0);
    char buffer[4];
    // The code set as the fault must arrive unchanged in the exception's GetLastError.
    handheld.SetFault("CeReadFile", "error:23");
    try {
        file.Read(buffer, 4);
        FAIL() << "no error";
    } catch (const ppd::FileError_t& error) {
        EXPECT_EQ(error.GetLastError(), 23U);
    }
    // A handheld that claims more than the buffer holds.
    handheld.SetFault("CeReadFile", "oversize");
    EXPECT_THROW(file.Read(buffer, 4), ppd::FileError_t);
    handheld.SetFault("CeReadFile", "");
    // The file was opened for reading, so the write fails without a fault set on the write call.
    EXPECT_THROW(file.Write("x", 1), ppd::FileError_t);
    handheld.SetFault("CeGetFileSize", "error:6");
    EXPECT_THROW(file.GetSize(), ppd::FileError_t);
}

TEST_F(FileTest, SizesBeyondFourGigabytesComeWhole) {
    fs::create_directories(Files() / "Maps");
    {
        std::ofstream(Files() / "Maps" / "big.img");
    }
    // Stretches the empty file to 5 GB without writing its data. The size is 0x140000000, so a
    // result that drops the upper 32 bits would say 1 GB.
    fs::resize_file(Files() / "Maps" / "big.img", 5ULL << 30);
    ppd::File_t file;
    file.Open(L"\\Maps\\big.img", ppd::GenericRead, ppd::OpenExisting, 0, 0);
    EXPECT_EQ(file.GetSize(), 5ULL << 30);
    ppd::FindHandle_t found;
    found.Find(L"\\Maps\\big.img");
    ASSERT_TRUE(found.IsValid());
    // The search has to put the size together from its own result, apart from GetSize of an open
    // file, so both are checked.
    EXPECT_EQ(found.GetSize(), 5ULL << 30);
    EXPECT_EQ(found.GetFileName(), L"big.img");
}

TEST_F(FileTest, FindDropsOneTrailingSeparator) {
    fs::create_directories(Files() / "Storage Card");
    ppd::FindHandle_t found;
    found.Find(L"\\Storage Card\\");
    EXPECT_TRUE(found.IsValid());
    EXPECT_EQ(found.GetFileName(), L"Storage Card");
    // 21 characters stand before the path, and the 13 characters of "\Storage Card" take 4 hex
    // digits each.
    EXPECT_EQ(Calls(handheld, "CeFindFirstFile").back().substr(0, 21 + 13 * 4),
              "rapi\tCeFindFirstFile\t" + Utf16Hex("\\Storage Card"));
    // A new search closes the one held; nothing found is no handle.
    found.Find(L"\\Storage Card\\none.img");
    EXPECT_FALSE(found.IsValid());
    EXPECT_EQ(found.GetSize(), 0U);
    // The one close belongs to the first search. The second found nothing and holds no handle to
    // close.
    EXPECT_EQ(Calls(handheld, "CeFindClose").size(), 1U);
    // A search object that found nothing can be used again.
    found.Find(L"\\Storage Card");
    EXPECT_TRUE(found.IsValid());
}

TEST_F(FileTest, RemoteFilesReadTheHandheldsFilesWithoutAnInstalledReader) {
    fs::create_directories(Files() / "Vorlix");
    {
        std::ofstream(Files() / "Vorlix" / "VorlixDevice.XML") << "<Device/>";
    }
    const std::unique_ptr<ppd::RemoteFileIntf_t> file =
        ppd::RemoteFiles_t::Instance().OpenExisting(L"\\Vorlix\\VorlixDevice.XML");
    // Filled with zeros, so the 9 bytes read end in a zero and can be compared as a string.
    char buffer[32] = {};
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 9U);
    EXPECT_EQ(std::string(buffer), "<Device/>");
    file->Close();
    // A missing file gives the same exception type here as File_t::Open does, so callers need one
    // handler for both.
    EXPECT_THROW(ppd::RemoteFiles_t::Instance().OpenExisting(L"\\none"), ppd::FileNotFound_t);
}

}  // namespace
