// unity: alone (file-local names that another source of its target defines too)
#include "DVX_ConnectionFinders.h"
#include "DVX_DeviceFinder.h"
#include "DVX_Fakes.h"
#include "DVX_Finder.h"
#include "DVX_SerialSearchSettings.h"
#include "TUI_RecordingMessageBox.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using dvx::test::AddFinder;
using dvx::test::DeviceSpec_t;
using dvx::test::Failure_t;
using dvx::test::FakeFinder_t;

// Reads each name from the device, so a device described with nameFails would make this throw.
std::vector<std::wstring> Names(const dvx::DeviceList_t& devices) {
    std::vector<std::wstring> names;
    for (dvx::Device_t* device : devices) {
        names.push_back(device->GetName());
    }
    return names;
}

std::wstring String5793() { return win::ResourceString_t(5793, __FILE__, __LINE__).GetText(); }

// One finder fails after appending a device, one finds two devices, one
// finds none.
struct Search_t {
    // The finders keep the addresses of log and destroyed, so both are declared before them and
    // are destroyed after them. A copy of this struct would still write to the original's members.
    std::vector<std::wstring> log;
    int destroyed = 0;
    dvx::Finders_t finders;

    Search_t() {
        // Half is appended before the exception, so it is expected in the results of every search.
        AddFinder(finders, new FakeFinder_t(L"failing", {{L"Half", {}}}, &log, Failure_t::GloException, &destroyed));
        AddFinder(finders, new FakeFinder_t(L"two", {{L"One", {}}, {L"Two", {}}}, &log, Failure_t::None, &destroyed));
        // Creates no devices, so it needs no counter.
        AddFinder(finders, new FakeFinder_t(L"none", {}, &log));
    }
};

TEST(RunFinders, AFailingFinderIsReportedOnceAndTheSearchGoesOn) {
    Search_t search;
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::RunFinders(devices, search.finders, box, true);

    // All finders are reset before the first one searches, and a finder that fails does not keep
    // those after it from running.
    EXPECT_EQ(search.log, (std::vector<std::wstring>{L"Reset failing", L"Reset two", L"Reset none", L"Find failing",
                                                     L"Find two", L"Find none"}));
    EXPECT_EQ(Names(devices), (std::vector<std::wstring>{L"Half", L"One", L"Two"}));
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0], (tui::test::AskedBox_t{String5793(), 0, 0, true}));
    EXPECT_EQ(String5793(),
              L"There was an error communicating with your device.\nPlease make sure your device is plugged in and "
              L"turned on.\nIf errors continue to occur, you may need to restart your device.");
}

TEST(RunFinders, ClearingDeletesTheDevicesOfTheSearchBefore) {
    Search_t search;
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    dvx::RunFinders(devices, search.finders, box, false);
    // Without clearing, the second search adds its three devices to the first three, and none is
    // deleted.
    dvx::RunFinders(devices, search.finders, box, false);
    EXPECT_EQ(devices.size(), 6u);
    EXPECT_EQ(search.destroyed, 0);

    dvx::RunFinders(devices, search.finders, box, true);
    // The six old devices are gone, while the three from the latest search are alive and not
    // counted.
    EXPECT_EQ(search.destroyed, 6);
    EXPECT_EQ(Names(devices), (std::vector<std::wstring>{L"Half", L"One", L"Two"}));
}

TEST(RunFinders, ExceptionsOfOtherFamiliesLeaveTheSearch) {
    std::vector<std::wstring> log;
    dvx::Finders_t finders;
    AddFinder(finders, new FakeFinder_t(L"foreign", {{L"A", {}}}, &log, Failure_t::OtherException));
    AddFinder(finders, new FakeFinder_t(L"later", {{L"B", {}}}, &log));
    dvx::DeviceList_t devices;
    tui::test::RecordingMessageBox_t box;
    // Only failures from the glo family are turned into a message; a std::runtime_error passes
    // through to the caller.
    EXPECT_THROW(dvx::RunFinders(devices, finders, box, true), std::runtime_error);
    // The second finder was reset but never searched, or the last entry would be its own.
    EXPECT_EQ(log.back(), L"Find foreign");
    EXPECT_TRUE(box.GetAsked().empty());
}

TEST(DeviceFinder, OwnsTheDevicesOfTheLatestSearch) {
    Search_t search;
    tui::test::RecordingMessageBox_t box;
    {
        dvx::DeviceFinder_t finder;
        finder.Find(search.finders, box, true);
        EXPECT_EQ(finder.GetDevices().size(), 3u);
        finder.Find(search.finders, box, true);
        // The second search deletes the three devices of the first. The other three go when the
        // finder leaves its scope, which gives 6 below.
        EXPECT_EQ(search.destroyed, 3);
        // Each search reports its failing finder anew.
        EXPECT_EQ(box.GetAsked().size(), 2u);
    }
    EXPECT_EQ(search.destroyed, 6);
}

std::vector<std::type_index> Kinds(const dvx::Finders_t& finders) {
    std::vector<std::type_index> kinds;
    for (const dvx::FinderIntf_t* finder : finders.GetFinders()) {
        // typeid on the dereferenced pointer gives the finder's actual class, not the interface,
        // and throws std::bad_typeid if the pointer is null.
        kinds.emplace_back(typeid(*finder));
    }
    return kinds;
}

TEST(MakeFinderList, TheFindersInSearchOrder) {
    // Compared element by element, so a finder that is added, removed or moved in the list has to
    // be changed here too.
    std::vector<std::type_index> expected{
        typeid(dvx::UsbFinder_t),
        typeid(dvx::PalmDeviceFinder_t),
        typeid(dvx::WindowsMobileDeviceFinder_t),
        typeid(dvx::DataCardDeviceFinder_t),
        typeid(dvx::AviationDataCardDeviceFinder_t),
        typeid(dvx::VorlixMassStorageFinder_t),
        typeid(dvx::ProxyVorlixMassStorageFinder_t),
        typeid(dvx::RemovableMediaFinder_t),
        typeid(dvx::WaygoProxyDeviceFinder_t),
        typeid(dvx::SymbianDeviceFinder_t),
    };
    auto& doSerial = dvx::SerialSearchSettings_t::Instance().DoSerial();
    // The first half of the test relies on serial search being on by default.
    ASSERT_TRUE(doSerial.GetValue());

    const glo::SmartPtr_t<dvx::Finders_t> withSerial = dvx::MakeFinderList(true);
    // The serial finder comes last, which is why pop_back is enough to get the list without it.
    expected.emplace_back(typeid(dvx::SerialFinder_t));
    EXPECT_EQ(Kinds(*withSerial), expected);

    doSerial.Set(false);
    const glo::SmartPtr_t<dvx::Finders_t> withoutSerial = dvx::MakeFinderList(false);
    // The setting is shared by the whole process, so it is put back as soon as the list is made,
    // before the comparison.
    doSerial.Set(true);
    expected.pop_back();
    EXPECT_EQ(Kinds(*withoutSerial), expected);
}

}  // namespace
