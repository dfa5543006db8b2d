// unity: alone (file-local names that another source of its target defines too)
// Images between the simulated unit and bitmap files.
#include "BIO_ImageTransfers.h"
#include "BIO_TestImages.h"
#include "BIO_ThreadReport.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Units.h"
#include "IOL_Exception.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class ProgramTexts_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};
[[maybe_unused]] const auto* const programTexts = ::testing::AddGlobalTestEnvironment(new ProgramTexts_t);

using bio::test::ReadFile;
using bio::test::UnitImage;

std::uint32_t Dword(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void PutDword(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k) {
        bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes this process has read from files so far (the kernel's count).
std::uint64_t BytesReadSoFar()
{
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

class BioImageTransfers : public ::testing::Test {
protected:
    BioImageTransfers() { fs::create_directories(folder.GetPath() / "out"); }

    // The unit is plugged in before the channel's handshake.
    struct Plugged_t {
        Plugged_t() { gpssim::CreateUnit("unit", gpssim::DefaultUnit(), false); }
    };

    bio::ImageList_t Put(const std::vector<gpssim::SimImage_t>& images)
    {
        for (const auto& image : images) {
            gpssim::PutImage(gpssim::EntryPath("unit"), image);
        }
        return channel.GetImageList();
    }

    std::wstring Out() const { return (folder.GetPath() / "out").wstring(); }

    // The unit's image received into the file named after it; the file.
    std::wstring Receive(const bio::Image_t& image)
    {
        const std::wstring file = bio::ImageFileName(Out(), image.name);
        bio::TransferSingleImage(channel, ui, true, image, file);
        return file;
    }
    // The unit's image made black, so that a send shows on it.
    static void Blank(gpssim::SimImage_t image)
    {
        std::fill(image.pixels.begin(), image.pixels.end(), 0);
        gpssim::PutImage(gpssim::EntryPath("unit"), image);
    }

    devsim::ScopedDeviceFolder_t folder;
    Plugged_t plugged;
    win::Event_t abort{true, false};
    gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
    bio::Channel_t channel{link};
    tui::test::RecordingProgressDlg_t dialog;
    tui::test::RecordingMessageBox_t box;
    bio::DialogProgress_t progress{dialog};
    bio::TransferUi_t ui{dialog, box, progress};
};

TEST_F(BioImageTransfers, ReceivedFileIsABitmapAndGoesBackUnchanged)
{
    const auto original = UnitImage(3, "Logo", 10, 9);
    const bio::ImageList_t list = Put({original});
    const std::wstring file = bio::ImageFileName(Out(), L"Logo");
    bio::TransferSingleImage(channel, ui, true, list[0], file);
    const Bytes bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[28], 4);  // bit count
    const auto calls = dialog.GetCalls();
    EXPECT_EQ(calls.front(), L"SetPosition 0");
    EXPECT_EQ(calls.back(), L"SetPosition 100");

    Blank(original);
    bio::TransferSingleImage(channel, ui, false, list[0], file);
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 3)->pixels, original.pixels);
    EXPECT_TRUE(box.GetAsked().empty());
}

TEST_F(BioImageTransfers, FileThatDoesNotFitIsRefusedBeforeSending)
{
    const bio::ImageList_t list = Put({UnitImage(3, "Logo", 10, 9), UnitImage(4, "Other", 12, 9)});
    const std::wstring file = bio::ImageFileName(Out(), L"Other");
    bio::TransferSingleImage(channel, ui, true, list[1], file);
    const auto before = gpssim::ReadImage(gpssim::EntryPath("unit"), 3);
    for (const std::wstring& name : {file, Out() + L"/missing.bmp"}) {
        EXPECT_THROW(bio::TransferSingleImage(channel, ui, false, list[0], name), glo::ExitThread_t);
        const auto asked = box.GetAsked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text,
                  win::ResourceString_t(8618, __FILE__, __LINE__).Format1(name, __FILE__, __LINE__) + win::ResourceText(8617));
        EXPECT_EQ(asked.back().type, 0u);
    }
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 3), before);
}

TEST_F(BioImageTransfers, FailedReceiveKeepsTheOldFile)
{
    gpssim::SimImage_t image = UnitImage(3, "Logo", 10, 9);
    image.pixels.push_back(1);  // more than the image holds
    const bio::ImageList_t list = Put({image});
    const fs::path file = folder.GetPath() / "out" / "Logo.bmp";
    std::ofstream(file) << "old";
    EXPECT_THROW(bio::TransferSingleImage(channel, ui, true, list[0], file.wstring()), iol::Exception_t);
    EXPECT_EQ(ReadFile(file), (Bytes{'o', 'l', 'd'}));
}

TEST_F(BioImageTransfers, ListReceivesEveryImageAndSendsAllOrNothing)
{
    const bio::ImageList_t list =
        Put({UnitImage(1, "One", 4, 4), UnitImage(2, "Two", 5, 4), UnitImage(3, "Three", 6, 4)});
    bio::TransferImageList(channel, ui, true, list, Out());
    for (const char* name : {"One", "Two", "Three"}) {
        EXPECT_TRUE(fs::exists(folder.GetPath() / "out" / (std::string(name) + ".bmp"))) << name;
    }
    bio::TransferImageList(channel, ui, false, list, Out());
    EXPECT_TRUE(box.GetAsked().empty());

    fs::remove(folder.GetPath() / "out" / "Two.bmp");
    fs::remove(folder.GetPath() / "out" / "Three.bmp");
    gpssim::SimImage_t changed = UnitImage(1, "One", 4, 4);
    std::fill(changed.pixels.begin(), changed.pixels.end(), 0);
    gpssim::PutImage(gpssim::EntryPath("unit"), changed);
    EXPECT_THROW(bio::TransferImageList(channel, ui, false, list, Out()), glo::ExitThread_t);
    const auto asked = box.GetAsked();
    ASSERT_EQ(asked.size(), 1u);
    const std::wstring lines = L"\t" + Out() + L"/Two.bmp\n\t" + Out() + L"/Three.bmp\n";
    EXPECT_EQ(asked[0].text,
              win::ResourceString_t(8611, __FILE__, __LINE__).Format1(lines, __FILE__, __LINE__) + win::ResourceText(8617));
    // Nothing was sent: the first image stays as the unit had it.
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 1)->pixels, changed.pixels);
}

TEST_F(BioImageTransfers, EmptyListHasNothingToMove)
{
    bio::TransferImageList(channel, ui, true, {}, Out());
    EXPECT_EQ(progress.GetTotal(), 0u);
    EXPECT_TRUE(fs::is_empty(folder.GetPath() / "out"));
}

// A unit may give two images one name: each has its file, and the list goes
// back image by image as it came, never one over the other.
TEST_F(BioImageTransfers, TwoImagesOfOneNameAreReceivedAndSentBackEachAsItself)
{
    const auto first = UnitImage(3, "Logo", 10, 9);
    const auto second = UnitImage(4, "Logo", 12, 7);
    const bio::ImageList_t list = Put({first, second});
    bio::TransferImageList(channel, ui, true, list, Out());
    const fs::path out = folder.GetPath() / "out";
    EXPECT_TRUE(fs::exists(out / "Logo.bmp"));
    EXPECT_TRUE(fs::exists(out / "Logo (4).bmp"));

    Blank(first);
    Blank(second);
    bio::TransferImageList(channel, ui, false, list, Out());
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 3), first);
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 4), second);
}

// Every file of a list is read whole before the first image is sent: a file
// cut short (its size field made to match) or naming a colour the unit's
// image does not have stops the list with the files named, and no image of
// the unit changes.
TEST_F(BioImageTransfers, AFileCutShortOrOutsideThePaletteStopsTheListBeforeAnyImageIsSent)
{
    const bio::ImageList_t list = Put({UnitImage(1, "One", 6, 8), UnitImage(2, "Two", 6, 8, 2),
                                       UnitImage(3, "Three", 6, 8, 2), UnitImage(4, "Four", 6, 8)});
    bio::TransferImageList(channel, ui, true, list, Out());
    const std::vector<std::wstring> files = bio::ImageFileNames(Out(), list);
    // "Two": its last row gone, the file's size field saying so.
    Bytes two = ReadFile(files[1]);
    two.resize(two.size() - 4);
    PutDword(two, 2, static_cast<std::uint32_t>(two.size()));
    WriteFile(files[1], two);
    // "Three": a 2-bit image, whose 4-bit bitmap names colour 5 in its first pixel.
    Bytes three = ReadFile(files[2]);
    three[Dword(three, 10)] = 0x50;
    WriteFile(files[2], three);
    // The unit's images now differ from the files, so a send would show.
    std::vector<gpssim::SimImage_t> before;
    for (std::uint16_t id = 1; id <= 4; ++id) {
        gpssim::SimImage_t image = *gpssim::ReadImage(gpssim::EntryPath("unit"), id);
        std::fill(image.pixels.begin(), image.pixels.end(), 0);
        gpssim::PutImage(gpssim::EntryPath("unit"), image);
        before.push_back(image);
    }

    EXPECT_THROW(bio::TransferImageList(channel, ui, false, list, Out()), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    const std::wstring lines = L"\t" + files[1] + L"\n\t" + files[2] + L"\n";
    EXPECT_EQ(box.GetAsked()[0].text,
              win::ResourceString_t(8611, __FILE__, __LINE__).Format1(lines, __FILE__, __LINE__) + win::ResourceText(8617));
    for (std::uint16_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), id), before[id - 1]) << id;
    }
    // Alone, each is refused by name before anything is sent.
    for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
        EXPECT_THROW(bio::TransferSingleImage(channel, ui, false, list[k], files[k]), glo::ExitThread_t);
        EXPECT_EQ(box.GetAsked().back().text, win::ResourceString_t(8618, __FILE__, __LINE__)
                                                      .Format1(files[k], __FILE__, __LINE__) +
                                                  win::ResourceText(8617));
        EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), list[k].imageId), before[k]);
    }
}

// An image the unit ends before its last byte is a failure of the link: no
// file is written, and the old one stays.
TEST_F(BioImageTransfers, AnImageTheUnitEndsEarlyIsACommunicationErrorAndNothingIsWritten)
{
    const bio::ImageList_t list = Put({UnitImage(3, "Logo", 40, 80)});  // 1,600 bytes
    gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
    entry.faults.imageEndAfter = 1000;
    gpssim::SetUnit("unit", entry);
    const fs::path file = folder.GetPath() / "out" / "Logo.bmp";
    EXPECT_THROW(bio::TransferSingleImage(channel, ui, true, list[0], file.wstring()), iol::Exception_t);
    EXPECT_FALSE(fs::exists(file));
    std::ofstream(file) << "old";
    EXPECT_THROW(bio::TransferImageList(channel, ui, true, list, Out()), iol::Exception_t);
    EXPECT_EQ(ReadFile(file), (Bytes{'o', 'l', 'd'}));
}

// A received image that cannot be saved is told with its file and the reason;
// the rest of the list is still received.
TEST_F(BioImageTransfers, ImagesThatCannotBeSavedAreToldWithTheReasonAndTheRestArrive)
{
    const bio::ImageList_t list = Put({UnitImage(1, "One", 4, 4), UnitImage(2, "Two", 4, 4), UnitImage(3, "Three", 4, 4)});
    fs::create_directories(folder.GetPath() / "out" / "Two.bmp" / "in the way");
    EXPECT_THROW(bio::TransferImageList(channel, ui, true, list, Out()), glo::ExitThread_t);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    const std::wstring two = (folder.GetPath() / "out" / "Two.bmp").wstring();
    EXPECT_EQ(box.GetAsked()[0].text, win::ResourceString_t(8619, __FILE__, __LINE__)
                                          .Format1(L"\t" + two + L": " + win::GetSystemMessage(win::SetLastErrorFromErrno(EISDIR)) + L"\n",
                                                   __FILE__, __LINE__));
    EXPECT_EQ(box.GetAsked()[0].type, tui::MbIconExclamation);
    EXPECT_TRUE(fs::exists(folder.GetPath() / "out" / "One.bmp"));
    EXPECT_TRUE(fs::exists(folder.GetPath() / "out" / "Three.bmp"));
}

// A name as long as a file name can be (its own 251 bytes and ".bmp") is
// saved - the temporary file it is written to first fits too - and the list
// goes back with it.
TEST_F(BioImageTransfers, AnImageOfTheLongestNameIsSavedAndSentBack)
{
    const auto longest = UnitImage(5, std::string(300, 'L'), 10, 9);
    const bio::ImageList_t list = Put({UnitImage(4, "Logo", 10, 9), longest});
    bio::TransferImageList(channel, ui, true, list, Out());
    EXPECT_TRUE(box.GetAsked().empty());
    const fs::path saved = folder.GetPath() / "out" / (std::string(251, 'L') + ".bmp");
    EXPECT_TRUE(fs::exists(saved));
    Blank(longest);
    bio::TransferImageList(channel, ui, false, list, Out());
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 5), longest);
}

// The longer headers image editors write (124 bytes) carry the same fields
// first; such a file fits its image like the program's own.
TEST_F(BioImageTransfers, ABitmapWithTheLongHeaderOfImageEditorsIsSent)
{
    const auto original = UnitImage(3, "Logo", 10, 9);
    const bio::ImageList_t list = Put({original});
    const std::wstring file = Receive(list[0]);
    Bytes bytes = ReadFile(file);
    // 84 more header bytes (colour space fields, zero) after the 40.
    bytes.insert(bytes.begin() + 54, 84, 0);
    PutDword(bytes, 14, 124);
    PutDword(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    PutDword(bytes, 10, Dword(bytes, 10) + 84);
    WriteFile(file, bytes);

    Blank(original);
    bio::TransferSingleImage(channel, ui, false, list[0], file);
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 3), original);
}

// Direct colour up to 32 bits a pixel comes in its colours and goes back as
// it came.
TEST_F(BioImageTransfers, DirectColourImagesComeInTheirColoursAndGoBackUnchanged)
{
    for (const unsigned bpp : {16u, 32u}) {
        SCOPED_TRACE(bpp);
        const auto original = UnitImage(static_cast<std::uint16_t>(bpp), "Deep", 5, 7, bpp);
        const bio::Image_t image = Put({original}).back();
        const std::wstring file = Receive(image);
        const Bytes bytes = ReadFile(file);
        // Unit pixel (0, 0) is the bottom-left bitmap pixel, stored blue, green, red.
        std::uint32_t unit = 0;
        for (unsigned b = 0; b < bpp / 8; ++b) {
            unit |= static_cast<std::uint32_t>(original.pixels[b]) << (8 * b);
        }
        const std::size_t rowSize = 4 * ((7 * 3 + 3) / 4);
        const std::size_t bottomLeft = Dword(bytes, 10) + 4 * rowSize;
        const std::uint32_t colour = bytes[bottomLeft] | (bytes[bottomLeft + 1] << 8) | (bytes[bottomLeft + 2] << 16);
        const std::uint32_t expected =
            bpp == 32 ? unit
                      : (((unit >> 11) & 0x1F) << 19) | (((unit >> 5) & 0x3F) << 10) | ((unit & 0x1F) << 3);
        EXPECT_NE(unit, 0u);
        EXPECT_EQ(colour, expected);

        Blank(original);
        bio::TransferSingleImage(channel, ui, false, image, file);
        EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), original.id), original);
    }
}

// The check reads the header and the bytes of the image's rows, whatever the
// file's size field promises beyond them.
TEST_F(BioImageTransfers, OnlyTheBytesTheImageNeedsAreRead)
{
    const auto original = UnitImage(3, "Logo", 10, 9);
    const bio::ImageList_t list = Put({original});
    const std::wstring file = Receive(list[0]);
    Bytes bytes = ReadFile(file);
    constexpr std::uint32_t large = 256u << 20;
    PutDword(bytes, 2, large);
    WriteFile(file, bytes);
    fs::resize_file(file, large);  // sparse: nothing on disk
    const std::uint64_t before = BytesReadSoFar();
    bio::ImageFile_t loaded;
    EXPECT_TRUE(bio::CheckImageFile(list[0], file, loaded));
    EXPECT_LT(BytesReadSoFar() - before, 1u << 20);
    EXPECT_EQ(loaded.bits.size(), 10u * 8u);  // ten rows of 9 4-bit pixels, padded to 8 bytes
    Blank(original);
    bio::TransferSingleImage(channel, ui, false, list[0], file);
    EXPECT_EQ(gpssim::ReadImage(gpssim::EntryPath("unit"), 3), original);
}

TEST(BioImageFileName, UnitNamesBecomeOnePlainFileNameOfTheFolder)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"Start Up", L"Start Up"},
        {L"a..b", L"a..b"},
        // Never a hidden file.
        {L"", L"_"},
        {L".", L"_"},
        {L"..", L"__"},
        {L"../x", L"___x"},
        {L".logo.", L"_logo."},
        {L"a/b", L"a_b"},
        {L"a\\b", L"a_b"},
        {L"a\nb", L"a_b"},
        {std::wstring(L"a\0b", 3), L"a_b"},
        {L"Where?<*>", L"Where____"},
        {L"K\u00f6ln", L"K\u00f6ln"},
    };
    for (const auto& [name, file] : cases) {
        EXPECT_EQ(bio::ImageFileName(L"/data/images", name), L"/data/images/" + file + L".bmp") << name;
    }
    // Cut to a file name of 255 bytes of UTF-8, the suffix and ".bmp" kept.
    const std::wstring longName = bio::ImageFileName(L"/d", std::wstring(300, L'\u00e9'), L" (7)");
    EXPECT_EQ(longName, L"/d/" + std::wstring(123, L'\u00e9') + L" (7).bmp");
}

TEST(BioImageFileName, EveryImageOfAListHasAFileOfItsOwn)
{
    bio::ImageList_t images;
    for (const auto& [id, name] : std::vector<std::pair<std::uint16_t, std::wstring>>{
             {3, L"Logo"}, {4, L"Logo"}, {9, L"logo"}, {5, L"Logo (4)"}, {6, L"a/b"}, {7, L"a_b"}, {4, L"Logo"}}) {
        bio::Image_t image;
        image.imageId = id;
        image.name = name;
        images.push_back(image);
    }
    EXPECT_EQ(bio::ImageFileNames(L"/f", images),
              (std::vector<std::wstring>{L"/f/Logo.bmp", L"/f/Logo (4).bmp", L"/f/logo (9).bmp", L"/f/Logo (4) (5).bmp",
                                         L"/f/a_b.bmp", L"/f/a_b (7).bmp", L"/f/Logo (4-2).bmp"}));
    // The same list gives the same names, for the send after a receive.
    EXPECT_EQ(bio::ImageFileNames(L"/f", images), bio::ImageFileNames(L"/f", images));
}

}  // namespace
