/*
 * Checks what a device kind gets from the device base class when it supplies only a name and its
 * types: it has no settings, and every transfer, image or inquiry call raises an assertion. The
 * tests around this cover the predicates over type lists, the texts carried by two exceptions, and
 * the guard that ends a transfer when its scope is left. For the guard, a counting transfer built
 * on the inert fake records each end and can be made to fail.
 */
#include "DVX_FakeTransfer.h"
#include "DVX_Device.h"
#include "DVX_Exception.h"
#include "DVX_MSTORTransfer.h"
#include "THR_CancelRequested.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A kind with fixed types and nothing else of its own.
class PlainDevice_t : public dvx::Device_t {
public:
    const std::wstring& GetName() override { return m_name; }
    // Returns a reference, so the list must outlive the call; being static, it is also the same
    // object each time, which AKindWithoutSettings checks by address.
    const dvx::DataTypes_t& GetDataTypes() override {
        static const dvx::DataTypes_t types{dvx::DataFlightPlanCard};
        return types;
    }

private:
    std::wstring m_name = L"Plain";
};

TEST(DataTypes, UserDataKinds) {
    struct Case_t {
        dvx::DataTypes_t types;
        bool maps, waypoints, routes, tracks;
        bool userData;  // maps and proximity waypoints do not count
    };
    // Type 0 alone answers for maps, 1 for waypoints, 3 for routes and 4 for tracks. Any of 1, 3
    // and 4 makes user data, so {0, 2, 42} has maps but no user data, while {3} has it through
    // routes alone.
    const std::vector<Case_t> cases{
        {{}, false, false, false, false, false},
        {{2}, false, false, false, false, false},
        {{0, 2, 42}, true, false, false, false, false},
        {{3}, false, false, true, false, true},
        {{0, 1, 3, 4}, true, true, true, true, true},
        {{1, 4, 42}, false, true, false, true, true},
        {dvx::GetUserDataTypes(), true, true, true, true, true},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(dvx::HasMaps(c.types), c.maps);
        EXPECT_EQ(dvx::HasWaypoints(c.types), c.waypoints);
        EXPECT_EQ(dvx::HasRoutes(c.types), c.routes);
        EXPECT_EQ(dvx::HasTracks(c.types), c.tracks);
        EXPECT_EQ(dvx::HasUserData(c.types), c.userData);
    }
    EXPECT_EQ(dvx::GetUserDataTypes(), (dvx::DataTypes_t{0, 1, 2, 3, 4}));
}

TEST(Device, AKindWithoutSettings) {
    PlainDevice_t device;
    EXPECT_FALSE(device.HasSettings({}));
    EXPECT_FALSE(device.HasSettings(dvx::GetUserDataTypes()));
    EXPECT_FALSE(device.HasSettingsFor(0));
    EXPECT_FALSE(device.IsSettingsPaneEmpty());
    // Updating is harmless without settings, even with a null argument, whereas creating a pane is
    // an assertion: callers have to ask HasSettings first.
    EXPECT_NO_THROW(device.UpdateSettingsPane(dvx::GetUserDataTypes(), nullptr));
    EXPECT_THROW(device.CreateSettingsPane({0}, nullptr), glo::Assert_t);
    EXPECT_EQ(&device.GetDataTypes(), &device.GetDataTypes());
}

TEST(Device, UnsupportedOperationsAreProgrammingErrors) {
    PlainDevice_t device;
    wdb::Database_t database(L"", 32);
    const dvx::DataTypes_t types{0};
    // Never signaled in this test, so no operation can end early because of a cancel.
    win::Event_t abort(true, false);
    const thr::AbortSignaledFunctor_t cancel(abort.GetHandle());
    dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
    tui::test::RecordingMessageBox_t box;
    tui::test::RecordingProgressDlg_t dialog;
    bio::ImageList_t images;
    std::vector<std::uint8_t> info, bits;

    // Each overload of Send and Receive has its own entry, because each has its own default in the
    // base class. The index in a failure message is the position in this list.
    const std::vector<std::function<void()>> operations{
        [&] { device.Send(database, types, cancel, progress, box); },
        [&] { device.Send(database, types, dialog, box, abort); },
        [&] { device.Send(database, types); },
        [&] { device.Receive(database, types, cancel, progress, box); },
        [&] { device.Receive(types, dialog, box, abort); },
        [&] { device.Receive(types); },
        [&] { device.GetUnitId(); },
        [&] { device.GetDateTime(); },
        [&] { device.GetImageList(images); },
        [&] { device.SendImage(bio::Image_t(), L"a.bmp"); },
        [&] { device.SendImages(images, L"folder"); },
        [&] { device.ReceiveImage(bio::Image_t(), L"a.bmp"); },
        [&] { device.ReceiveImages(images, L"folder"); },
        [&] { device.GetScreenShot(info, bits); },
        [&] { device.SetName(L"New"); },
        [&] { device.GetMapCapacity(); },
        [&] { device.GetProductInventory(); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        try {
            operations[i]();
            ADD_FAILURE() << "operation " << i << " did not raise";
        } catch (const glo::Assert_t& e) {
            // An assertion raised deeper down, for example by the database, would also be a
            // glo::Assert_t. The file name ties it to the device sources.
            EXPECT_NE(std::string(e.GetFile()).find("DVX_Device"), std::string::npos) << i;
        }
    }
    // The refusal has to come before any question or progress is shown.
    EXPECT_TRUE(box.GetAsked().empty());
    EXPECT_TRUE(dialog.GetCalls().empty());
}

TEST(Device, IncompleteTransferHasNoText) {
    const dvx::IncompleteTransfer_t e(__FILE__, __LINE__);
    EXPECT_TRUE(e.GetMessage().empty());
    EXPECT_TRUE(e.GetSubId().empty());
    const dvx::InvalidVorlixDeviceFile_t invalid(__FILE__, __LINE__, L"Unsupported Schema");
    EXPECT_EQ(invalid.GetMessage(), L"Unsupported Schema");
    EXPECT_NE(dynamic_cast<const dvx::Exception_t*>(&invalid), nullptr);
}

// Records the begin and end of a transfer; EndTransfer may fail.
class Transfer_t : public dvx::test::FakeTransfer_t {
public:
    void BeginTransfer(dvx::VorlixDeviceFileIntf_t&, int) override {}
    void EndTransfer() override {
        // Counted before the throw, so an end that fails is included in the totals the test
        // expects.
        ++ended;
        if (failEnd) {
            throw glo::CommunicationsError_t(__FILE__, __LINE__, L"end failed");
        }
    }
    std::wstring MakeDevicePath(const std::wstring& folder) override { return folder; }

    int ended = 0;
    bool failEnd = false;
};

TEST(EndTransferGuard, EndsTheTransferOnEveryWayOut) {
    Transfer_t transfer;
    { const dvx::EndTransferGuard_t guard(transfer); }
    EXPECT_EQ(transfer.ended, 1);

    try {
        // The exception leaves the block while the guard is alive, so its destructor runs during
        // unwinding and must still end the transfer.
        const dvx::EndTransferGuard_t guard(transfer);
        throw std::runtime_error("transfer failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(transfer.ended, 2);

    // A failing end is reported, but never in place of the failure that is
    // already on its way out.
    transfer.failEnd = true;
    // Nothing else is failing here, so the guard's destructor must let the error out. That needs a
    // destructor declared as able to throw; with the implicit noexcept the program would
    // terminate.
    EXPECT_THROW({ const dvx::EndTransferGuard_t guard(transfer); }, glo::CommunicationsError_t);
    try {
        // Here the destructor runs while runtime_error is on its way out. A second exception
        // leaving it would call std::terminate, so the guard has to swallow the failure of the
        // end.
        const dvx::EndTransferGuard_t guard(transfer);
        throw std::runtime_error("transfer failed");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "transfer failed");
    }
    // One end for each of the four guards, including the two whose end threw.
    EXPECT_EQ(transfer.ended, 4);
}

}  // namespace
