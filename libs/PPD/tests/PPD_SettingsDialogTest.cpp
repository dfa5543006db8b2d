// The storage location pane over the simulated handheld's locations, and the
// failures of reading them.

#include "AFX_GetDlgItem.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Device.h"
#include "PPD_Exception.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_TestApplication.h"
#include "WIN_Utilities.h"
#include "pc/PPD_SettingsDialog.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHeaderView>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

QTreeWidget* List(ppd::SettingsDialog_t& pane) {
    // Searches the pane's child widgets by type. The result belongs to the pane and must not be
    // deleted by the test.
    return pane.GetWindow()->findChild<QTreeWidget*>();
}

std::wstring Cell(QTreeWidget* list, int row, int column) {
    return list->topLevelItem(row)->text(column).toStdWString();
}

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kind, used, free, name, path.
        handheld.WriteFile("locations", "1\t1048576\t9437184\tMain Memory\t\\My Documents\n"
                                        "2\t0\t500\tPOI\t\\POI\n"
                                        "1\t0\t1000000\tStorage Card\t\\Storage Card\n");
        // Made after the locations file is written and stored as the base class, which is all that
        // the pane needs.
        device = ppd::CreateDevice();
    }

    // The application goes before the first widget.
    const bool application = (tui::test::EnsureApplication(), true);
    // The members depend on their order: the application comes before the parent widget, and the
    // device, declared after the handheld, is destroyed before it.
    pdasim::ScopedPocketPc_t handheld{110};
    std::unique_ptr<ppd::Device_t> device;
    tui::test::RecordingMessageBox_t box;
    QWidget parent;
};

TEST_F(PaneTest, ShowsTheLocationsOfTheKindWithTheirRoom) {
    // The arguments ask for kind 1, the room for a transfer, and "Storage Card" as the location to
    // select. The box records the messages that would otherwise be shown.
    ppd::DeviceLocationPane_t holder(&parent, *device, true, L"Storage Card", 1, &box);
    ppd::SettingsDialog_t& pane = holder.GetPane();
    QTreeWidget* list = List(pane);
    EXPECT_EQ(afx::GetControlId(pane.GetWindow()), 8261U);
    EXPECT_EQ(list->headerItem()->text(0).toStdWString(), win::ResourceText(8210));
    EXPECT_EQ(list->headerItem()->text(1).toStdWString(), win::ResourceText(8211));
    EXPECT_EQ(list->header()->sectionSize(0), 120);
    EXPECT_EQ(list->header()->sectionSize(1), 80);
    // Built empty and disabled until the device kind fills it.
    EXPECT_FALSE(pane.IsEnabled());
    EXPECT_FALSE(pane.GetSelection().IsSet());

    pane.Fill();
    EXPECT_TRUE(pane.IsEnabled());
    // Two of the three locations are of kind 1. "POI" is of kind 2 and gets no row.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Free space plus the old data the transfer replaces.
    EXPECT_EQ(Cell(list, 0, 0), L"Main Memory");
    // 1048576 used and 9437184 free make 10485760 bytes, exactly 10 MB. Below, 1000000 bytes are
    // 976.6 KB and are shown rounded to 977.
    EXPECT_EQ(Cell(list, 0, 1), L"10.0 MB");
    EXPECT_EQ(Cell(list, 1, 0), L"Storage Card");
    EXPECT_EQ(Cell(list, 1, 1), L"977 KB");
    // The selection is an index into the rows shown, not into the handheld's whole list, where
    // this location is the third.
    EXPECT_EQ(pane.GetSelection().Get(), 1U);
    EXPECT_EQ(holder.GetSelectedLocation().Get().GetPath(), L"\\Storage Card");

    // Stands in for a user's click. The holder has to follow the current row and not keep the name
    // it was built with.
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(holder.GetSelectedLocation().Get().GetName(), L"Main Memory");
    pane.Clear();
    EXPECT_FALSE(pane.IsEnabled());
    EXPECT_FALSE(pane.GetSelection().IsSet());
    EXPECT_TRUE(box.GetAsked().empty());
}

TEST_F(PaneTest, UsedSpaceModeAndAnInexactNameSelectTheFirstRow) {
    // With false the second column shows the used space alone, so the first row is 1048576 bytes,
    // or 1.00 MB, and the card is 0 KB. The name differs from the location's in case and so does
    // not match.
    ppd::DeviceLocationPane_t holder(&parent, *device, false, L"storage card", 1, &box);
    ppd::SettingsDialog_t& pane = holder.GetPane();
    QTreeWidget* list = List(pane);
    pane.Fill();
    EXPECT_EQ(list->headerItem()->text(1).toStdWString(), win::ResourceText(8213));
    EXPECT_EQ(Cell(list, 0, 1), L"1.00 MB");
    EXPECT_EQ(Cell(list, 1, 1), L"0 KB");
    EXPECT_EQ(pane.GetSelection().Get(), 0U);
    // No row selected is the first location.
    list->clearSelection();
    EXPECT_EQ(pane.GetSelection().Get(), 0U);
}

TEST_F(PaneTest, NoLocationOfTheKindLeavesThePaneDisabled) {
    // None of the locations is of kind 3, so even after Fill there is no row, and the pane stays
    // disabled with no selection.
    ppd::DeviceLocationPane_t holder(&parent, *device, true, L"", 3, &box);
    holder.GetPane().Fill();
    EXPECT_FALSE(holder.GetPane().IsEnabled());
    EXPECT_FALSE(holder.GetSelectedLocation().IsSet());
}

// A device whose location list fails as given.
class FailingDevice_t : public ppd::Device_t {
public:
    // Takes the failure as a function, so each case can throw its own exception type from inside
    // the location call.
    explicit FailingDevice_t(std::function<void()> fail) : m_fail(std::move(fail)) {}
    std::uint32_t GetApiVersion() override { return 110; }
    const glo::Optional_t<ioa::Protocols_t>& GetProtocols() override { return m_protocols; }
    std::uint32_t GetUnitId() override { return 0; }
    void GetStorageLocations(std::vector<ppd::TrovaStorageLocation_t>& locations, std::uint8_t) override {
        // One location is added before the failure, so the test can see whether what had come by
        // then is kept.
        locations.emplace_back(0, 1, 0, 100, L"Main Memory");
        m_fail();
    }
    void GetLocationCbx(const ppd::TrovaStorageLocation_t&, std::vector<std::uint8_t>&) override {}
    std::unique_ptr<ppd::TrovaWaypoint_t> NewWaypoint() override { return nullptr; }
    std::uint32_t GetWaypointCount() override { return 0; }
    std::unique_ptr<ppd::TrovaWaypoint_t> GetWaypoint(std::uint32_t) override { return nullptr; }
    bool PutWaypoint(const ppd::TrovaWaypoint_t&) override { return false; }
    void GetWaypointCategories(std::vector<std::wstring>&) override {}
    bool PutWaypointCategories(const std::vector<std::wstring>&) override { return false; }
    std::uint32_t GetTrackCount() override { return 0; }
    std::unique_ptr<ppd::TrackDescription_t> GetTrackDescription(std::uint32_t) override { return nullptr; }
    bool GetTrackPoints(const ppd::TrackPointRequest_t&, std::vector<ppd::TrackPointRecord_t>&) override {
        return false;
    }
    bool PutTrack(const ppd::TrackDescription_t&, std::uint32_t&) override { return false; }
    bool PutTrackPoints(std::uint32_t, const std::vector<ppd::TrackPointRecord_t>&) override { return false; }
    void AbandonWriteStream() override {}

private:
    std::function<void()> m_fail;
    // Stays unset. It is a member because GetProtocols returns a reference, which needs an object
    // that lives as long as the device.
    glo::Optional_t<ioa::Protocols_t> m_protocols;
};

TEST(DeviceLocationListTest, EachFailureHasItsMessageAndTheListKeepsWhatCame) {
    tui::test::EnsureApplication();
    const std::wstring product = win::ApplicationInfo_t::Get().GetProductName();
    // Each case pairs an exception with the message it must lead to. A missing device and an
    // unknown version have texts of their own, while the last two types share the one for a
    // communications error.
    const struct {
        std::function<void()> fail;
        std::wstring text;
    } cases[] = {
        {[] { throw ppd::InitializationError_t(__FILE__, __LINE__, L"Pocket PC", -5); },
         L"Can not find the Pocket PC.\nPlease be sure the device is in its cradle or connected to the PC."},
        {[] { throw ppd::UnknownApiVersion_t(__FILE__, __LINE__, L"Pocket PC", 120); },
         win::ResourceString_t(8215, __FILE__, __LINE__).Format({L"Pocket PC", product}, __FILE__, __LINE__)},
        {[] { throw ppd::Error_t(__FILE__, __LINE__, L"Trova Pocket", 5); },
         L"A communications error has occurred with the Trova Pocket.\n"},
        {[] { throw ppd::MemoryOverflow_t(__FILE__, __LINE__, L"Trova Pocket"); },
         L"A communications error has occurred with the Trova Pocket.\n"},
    };
    for (const auto& c : cases) {
        FailingDevice_t device(c.fail);
        tui::test::RecordingMessageBox_t box;
        // The list reads the locations while it is built and turns the exception into a message.
        // It must not let the exception out, or the list would not exist for the checks below.
        const ppd::DeviceLocationList_t list(device, true, 1, &box);
        // One failure means one message, and the text is compared only once there is an entry to
        // look at.
        ASSERT_EQ(box.GetAsked().size(), 1U);
        EXPECT_EQ(box.GetAsked()[0].text, c.text);
        EXPECT_EQ(box.GetAsked()[0].type, tui::MbOk | tui::MbIconError);
        // The location that came before the failure is still in the list, so a caller cannot take
        // a filled list as proof that the reading succeeded.
        EXPECT_EQ(list.GetLocations().size(), 1U);
    }
}

}  // namespace
