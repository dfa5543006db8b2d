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
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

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

    gpssim::SimImage_t blank = original;
    std::fill(blank.pixels.begin(), blank.pixels.end(), 0);
    gpssim::PutImage(gpssim::EntryPath("unit"), blank);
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

TEST(BioImageFileName, UnitNamesStayOneComponentOfTheFolder)
{
    EXPECT_EQ(bio::ImageFileName(L"/data/images", L"Start Up"), L"/data/images/Start Up.bmp");
    EXPECT_EQ(bio::ImageFileName(L"/data/images", L"a..b"), L"/data/images/a..b.bmp");
    for (const std::wstring& bad : {std::wstring(), std::wstring(L"."), std::wstring(L".."), std::wstring(L"../x"),
                                    std::wstring(L"a/b"), std::wstring(L"a\\b"), std::wstring(L"a\nb"),
                                    std::wstring(L"a\0b", 3)}) {
        EXPECT_THROW(bio::ImageFileName(L"/data/images", bad), glo::FileError_t);
    }
}

}  // namespace
