// unity: alone (file-local names that another source of its target defines too)
#include "DVX_DeviceDialogListener.h"
#include "DVX_DeviceSelection.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Fakes.h"
#include "TUI_RecordingMessageBox.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dvx::test::AddFinder;
using dvx::test::DeviceSpec_t;
using dvx::test::Failure_t;
using dvx::test::FakeFinder_t;

using Finders_t = std::vector<std::vector<DeviceSpec_t>>;

// Has the value 42, which TheDefaultRulesAskForAnyWantedType checks; the device descriptions below
// that spell out 42 depend on it.
constexpr int Card = dvx::DataFlightPlanCard;
constexpr int UnitId = dvx::DataUnitId;

// Device selection over finders the test describes; records the first-search
// flag of every finder list it makes.
class Selection_t : public dvx::DeviceSelection_t {
public:
    // The base is built before m_finders is filled, so the descriptions are first read when a
    // search calls CreateFinders. Without a unitId, no device is preferred by its unit id.
    Selection_t(Finders_t finders, glo::Optional_t<std::uint32_t> unitId = {}, int wanted = Card)
        : dvx::DeviceSelection_t(wanted, unitId), m_finders(std::move(finders)) {}

    // Each call builds new finders from the same descriptions, so a repeated search sees the same
    // devices as new objects. The failing flag is read here, not in the constructor, so a test can
    // set it on a finished object, but must do so before the search.
    glo::SmartPtr_t<dvx::Finders_t> CreateFinders(bool first) override {
        firstFlags.push_back(first);
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        for (const auto& devices : m_finders) {
            // The null log means these finders record nothing. With failing set, every finder of
            // the list throws, but only after it has appended its devices.
            AddFinder(*finders,
                      new FakeFinder_t(L"", devices, nullptr, failing ? Failure_t::GloException : Failure_t::None));
        }
        return finders;
    }

    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const Entry_t& entry : GetEntries()) {
            names.push_back(entry.name);
        }
        return names;
    }
    std::wstring Selected() const {
        // A negative selection means that no entry is chosen. It must be tested before the cast,
        // which would turn it into a huge index. The dash lets a table of cases state "nothing
        // chosen" as a plain string.
        return GetSelection() < 0 ? L"-" : GetEntries()[static_cast<std::size_t>(GetSelection())].name;
    }

    // One element for each finder list made, in the order of the searches.
    std::vector<bool> firstFlags;
    bool failing = false;

private:
    Finders_t m_finders;
};

class DeviceSelection : public ::testing::Test {
protected:
    // The last device is kept in a settings singleton that outlives a test. Without this, the Card
    // B stored by RemembersTheChosenDevice could decide the choice in a test that runs after it.
    void SetUp() override { LastDevice(L""); }
    static void LastDevice(const std::wstring& name) { dvx::DeviceSettings_t::Instance().LastDevice().Set(name); }

    tui::test::RecordingMessageBox_t box;
};

TEST_F(DeviceSelection, ListsTheCapableDevicesInAlphabeticalOrder) {
    // The finders yield the programmer, zeta, Alpha and beta in that order, and the third finds
    // nothing. The programmer has types 0 to 4 but not 42, so three names are left, and they are
    // listed by name, not in the order found.
    Selection_t selection({{{L"USB Data Card Programmer", {0, 1, 2, 3, 4}}, {L"zeta", {17, 42}}},
                           {{L"Alpha", {42}}, {L"beta", {9, 42}}},
                           {}});
    selection.RunFirstSearch(box);
    EXPECT_EQ(selection.Names(), (std::vector<std::wstring>{L"Alpha", L"beta", L"zeta"}));
    EXPECT_EQ(selection.Selected(), L"Alpha");
    EXPECT_EQ(selection.GetSelectedDevice()->GetName(), L"Alpha");
    // The finder keeps all four devices, including the programmer that is not offered in the list.
    EXPECT_EQ(selection.GetDeviceFinder().GetDevices().size(), 4u);
    EXPECT_TRUE(box.GetAsked().empty());
}

TEST_F(DeviceSelection, ChoiceRules) {
    struct Case_t {
        const wchar_t* what;
        std::vector<DeviceSpec_t> devices;
        glo::Optional_t<std::uint32_t> unitId;
        std::wstring lastDevice;
        std::wstring selected;
    };
    // Both devices carry the unit id type, so their ids 7 and 8 can be matched against a wanted
    // one.
    const std::vector<DeviceSpec_t> two{{L"Card A", {Card, UnitId}, 7}, {L"Card B", {Card, UnitId}, 8}};
    // The cases give an order of precedence: a matching unit id, then the last device, then the
    // first entry. Wanted id 8 picks Card B although Card A was last; id 9 matches nothing, so the
    // last device decides. An old programmer name or path that is not listed leaves nothing chosen
    // instead of falling back to the first entry. In the final case both devices answer 5, and
    // Card Y wins as the last one found, although it sorts before Card Z.
    const std::vector<Case_t> cases{
        {L"nothing listed", {}, {}, L"Card B", L"-"},
        {L"first entry", two, {}, L"", L"Card A"},
        {L"last device", two, {}, L"Card B", L"Card B"},
        {L"last device without regard to case", two, {}, L"card b", L"Card B"},
        {L"last device not listed", two, {}, L"Card C", L"Card A"},
        // Earlier versions remembered a programmer by its place in a search:
        // what stands in that place now may be another programmer.
        {L"a programmer remembered by its old device path", two, {}, L"\\\\.\\vrlx1300-1", L"-"},
        {L"a data card programmer by its old device path", two, {}, L"\\\\.\\VRLX1200-12", L"-"},
        {L"a programmer remembered by its numbered name", two, {}, L"USB Aviation Data Card Programmer 2", L"-"},
        {L"a programmer remembered by its name", two, {}, L"usb data card programmer", L"-"},
        {L"a programmer path that names one listed", {{L"\\\\.\\vrlx1300-1", {Card}}}, {},
         L"\\\\.\\vrlx1300-1", L"\\\\.\\vrlx1300-1"},
        {L"no programmer's path", two, {}, L"\\\\.\\vrlx1300-1b", L"Card A"},
        {L"unit id before last device", two, 8u, L"Card A", L"Card B"},
        {L"unit id not found", two, 9u, L"Card B", L"Card B"},
        {L"unit id only with type 9", {{L"Card A", {Card}, 7}, {L"Card B", {Card}, 8}}, 8u, L"", L"Card A"},
        {L"the last of several matches",
         {{L"Card Z", {Card, UnitId}, 5}, {L"Card Y", {Card, UnitId}, 5}},
         5u,
         L"",
         L"Card Y"},
    };
    for (const Case_t& c : cases) {
        // SetUp runs once for the whole table, so each case must store its own last device, and do
        // it before the search that makes the choice.
        LastDevice(c.lastDevice);
        Selection_t selection({c.devices}, c.unitId);
        selection.RunFirstSearch(box);
        EXPECT_EQ(selection.Selected(), c.selected) << c.what;
        // The choice is made again after each search.
        selection.Select(-1);
        // The selection was cleared just before, so an equal result shows that this search chose
        // again and did not merely keep the old choice.
        selection.FindDevice(box);
        EXPECT_EQ(selection.Selected(), c.selected) << c.what;
    }
}

TEST_F(DeviceSelection, AnEntryIsAddedOnlyAfterAllItsReadsSucceed) {
    // The first device throws when its name is read, the second when its unit id is read. A unit
    // id is wanted here so that the second read takes place at all; the silent unit also has id 4,
    // yet must not win over Good.
    Selection_t selection({{{L"No name", {Card}, 0, true},
                            {L"Silent unit", {Card, UnitId}, 4, false, true},
                            {L"Good", {Card, UnitId}, 4}}},
                          4u);
    selection.RunFirstSearch(box);
    EXPECT_EQ(selection.Names(), (std::vector<std::wstring>{L"Good"}));
    for (const auto& entry : selection.GetEntries()) {
        EXPECT_NE(entry.device, nullptr);
    }
    EXPECT_EQ(selection.Selected(), L"Good");
    // A device that cannot be read is left out without telling the user.
    EXPECT_TRUE(box.GetAsked().empty());
}

TEST_F(DeviceSelection, SaysWhyTheListIsEmptyOnlyWhenTheUserAsked) {
    // One finder that finds no devices.
    Selection_t none(Finders_t{{}});
    none.RunFirstSearch(box);
    EXPECT_TRUE(box.GetAsked().empty());
    none.FindDevice(box);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, win::ResourceText(8410));
    EXPECT_EQ(box.GetAsked()[0].type, tui::MbOk);

    // A box of its own, so that its count starts at zero and the message above is not included.
    tui::test::RecordingMessageBox_t other;
    // A device is found here but lacks type 42, which gives text 8411 instead of the 8410 for
    // finding none. The first search stays silent, so two searches leave one message.
    Selection_t incapable({{{L"Removable Disk (E:)", {0, 1, 2, 3, 4, 5, 6, 7, 8, 23, 24}}}});
    incapable.RunFirstSearch(other);
    incapable.FindDevice(other);
    ASSERT_EQ(other.GetAsked().size(), 1u);
    EXPECT_EQ(other.GetAsked()[0].text, win::ResourceText(8411));
    EXPECT_TRUE(incapable.GetEntries().empty());
    EXPECT_EQ(incapable.GetSelectedDevice(), nullptr);
}

TEST_F(DeviceSelection, AFailingFinderIsReportedAndItsDevicesStillCount) {
    Selection_t selection({{{L"Card", {Card}}}, {}});
    // Applies to both finders. The second finds nothing and still fails, hence two messages, while
    // Card, appended before the throw, stays in the list. Failures are reported even in the first
    // search, which keeps quiet about an empty list.
    selection.failing = true;
    selection.RunFirstSearch(box);
    EXPECT_EQ(selection.Names(), (std::vector<std::wstring>{L"Card"}));
    ASSERT_EQ(box.GetAsked().size(), 2u);
    EXPECT_EQ(box.GetAsked()[0].text, win::ResourceText(5793));
}

TEST_F(DeviceSelection, OnlyTheFirstSearchIsAFirstOne) {
    Selection_t selection(Finders_t{{}});
    EXPECT_FALSE(selection.IsFirstSearchDone());
    selection.RunFirstSearch(box);
    EXPECT_TRUE(selection.IsFirstSearchDone());
    selection.FindDevice(box);
    selection.FindDevice(box);
    EXPECT_EQ(selection.firstFlags, (std::vector<bool>{true, false, false}));
}

TEST_F(DeviceSelection, TheDefaultRulesAskForAnyWantedType) {
    dvx::DeviceSelection_t selection(Card, {});
    // One wanted type among others is enough: 17 is not wanted, but 42 is.
    dvx::test::FakeDevice_t programmer({L"P", {17, 42}});
    dvx::test::FakeDevice_t drive({L"D", {0, 1, 2}});
    EXPECT_TRUE(selection.IsCapable(&programmer));
    EXPECT_FALSE(selection.IsCapable(&drive));
    EXPECT_THROW(selection.IsCapable(nullptr), glo::Assert_t);
    EXPECT_EQ(selection.GetWantedTypes(), (dvx::DataTypes_t{42}));
}

TEST_F(DeviceSelection, RemembersTheChosenDevice) {
    Selection_t selection({{{L"Card A", {Card}}, {L"Card B", {Card}}}});
    selection.RememberSelectedDevice();  // nothing chosen yet: nothing stored
    EXPECT_EQ(dvx::DeviceSettings_t::Instance().LastDevice().GetValue(), L"");
    selection.RunFirstSearch(box);
    selection.Select(1);
    selection.RememberSelectedDevice();
    // Reads the program settings key itself, to show that the choice was written there and not
    // only held by the settings object.
    EXPECT_EQ(win::GetProgramSettingsKey().QueryString(L"LastDevice"), L"Card B");

    // Stands for a later run with the same devices. By default the first entry, Card A, would be
    // chosen, so Card B can only come from the stored name.
    Selection_t next({{{L"Card A", {Card}}, {L"Card B", {Card}}}});
    next.RunFirstSearch(box);
    EXPECT_EQ(next.Selected(), L"Card B");
}

TEST_F(DeviceSelection, TheSettingsPaneGoesWithACapableChoice) {
    // The last value of the second description sets hasSettings. Plain sorts first and is chosen
    // by the search, so the pane device is null although a device is selected.
    Selection_t selection({{{L"Plain", {Card}}, {L"With pane", {Card}, 0, false, false, true}}});
    selection.RunFirstSearch(box);
    EXPECT_EQ(selection.GetSettingsPaneDevice(), nullptr);
    selection.Select(1);
    EXPECT_EQ(selection.GetSettingsPaneDevice(), selection.GetSelectedDevice());
}

class Listener_t : public dvx::DeviceDialogListener_t {
public:
    void OnDeviceChanged() override { ++told; }
    int told = 0;
};

TEST_F(DeviceSelection, ListenersAreToldAtOnceAndOfEveryChange) {
    dvx::DeviceSelection_t selection(Card, {});
    Listener_t first, second;
    // Adding a listener tells that listener alone. The first goes to 1 here and stays there when
    // the second is added; the notification then brings both to 2. After the first is removed,
    // only the second reaches 3.
    selection.AddListener(&first);
    EXPECT_EQ(first.told, 1);
    selection.AddListener(&second);
    selection.NotifyListeners();
    EXPECT_EQ(first.told, 2);
    EXPECT_EQ(second.told, 2);
    selection.RemoveListener(&first);
    selection.NotifyListeners();
    EXPECT_EQ(first.told, 2);
    EXPECT_EQ(second.told, 3);
    EXPECT_THROW(selection.AddListener(nullptr), glo::Assert_t);
}

TEST(PaneSize, GrowsForASettingsPaneAndNeverGetsNarrower) {
    struct Case_t {
        dvx::PaneSize_t current;
        glo::Optional_t<dvx::PaneSize_t> pane;
        dvx::PaneSize_t expected;
    };
    const dvx::PaneSize_t initial{312, 160};
    const dvx::PaneSize_t placeholder{282, 12};
    // The expected height is the initial height plus the pane's and the placeholder's: 160 + 50 +
    // 12 = 222. The width must hold the pane plus the 30 by which the initial width exceeds the
    // placeholder's (312 - 282), so a pane of 400 needs 430, while one of 200 needs 230 and leaves
    // 312. The height starts from the initial one, not the current: 300 becomes 160 + 10 + 12 =
    // 182, while the width stays at 500.
    const std::vector<Case_t> cases{
        {{312, 160}, {}, {312, 160}},
        {{312, 160}, dvx::PaneSize_t{200, 50}, {312, 222}},
        {{312, 160}, dvx::PaneSize_t{400, 50}, {430, 222}},
        // Back to a device without a pane: the initial height, the width kept.
        {{430, 222}, {}, {430, 160}},
        {{500, 300}, dvx::PaneSize_t{282, 10}, {500, 182}},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(dvx::GetPaneSize(c.current, initial, c.pane, placeholder), c.expected);
    }
}

}  // namespace
