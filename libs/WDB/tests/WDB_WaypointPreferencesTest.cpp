// The waypoint preferences and category names in the registry stand-in:
// defaults written back as 4 binary bytes, values out of range or of another
// type replaced, long category names reset, and the names shared by threads.
#include "WDB_WaypointCategoryNames.h"
#include "WDB_WaypointPreferences.h"
#include "WDB_TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// A parent key of its own for each test.
win::RegKey_t TestParent() {
    // The key takes the name of the running test, so this may only be called from inside a test:
    // outside one, current_test_info() is null.
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    const win::RegKey_t base(win::GetCurrentUserKey(), L"Software\\WdbPreferencesTest");
    // What an earlier call left under the same name is deleted first. The loop over the range
    // cases calls this once per case and needs a key without the value of the case before.
    if (base.HasSubKey(std::wstring(name.begin(), name.end()))) {
        base.DeleteSubKey(std::wstring(name.begin(), name.end()));
    }
    return win::RegKey_t(base, std::wstring(name.begin(), name.end()));
}

// Puts the number together with the low byte first: 8D 00 00 00 gives 141. The query accepts just
// the binary type, so each use also checks the type a value was written back with.
std::uint32_t StoredNumber(const win::RegKey_t& key, const std::wstring& name) {
    std::uint8_t bytes[4] = {};
    key.QueryValue(name, win::RegBinary, bytes, 4);  // exactly 4 bytes of type 3, else it throws
    // The top byte is widened to unsigned before the shift; as a promoted int, a byte of 0x80 or
    // more would be shifted into the sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

// The counterpart of StoredNumber, low byte first: 300 is stored as 2C 01 00 00. The type is a
// parameter so that a case can store the same four bytes under a type the preferences do not
// accept.
void StoreNumber(const win::RegKey_t& key, const std::wstring& name, std::uint32_t value, std::uint32_t type) {
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    key.SetValue(name, type, bytes, 4);
}

}  // namespace

TEST(WaypointPreferences, AnEmptyRegistryGetsTheDefaults) {
    const win::RegKey_t parent = TestParent();
    // Constructing the object is all that happens before the key is read, so the constructor
    // itself has to write the defaults back.
    const wdb::WaypointPreferences_t preferences(parent);
    const win::RegKey_t key(parent, L"Waypoint");
    EXPECT_EQ(L"", key.QueryString(L"Name"));
    EXPECT_EQ(141u, StoredNumber(key, L"Symbol"));
    EXPECT_EQ(1u, StoredNumber(key, L"Display"));
    EXPECT_EQ(1u, StoredNumber(key, L"User's Options"));
    EXPECT_EQ(32u, StoredNumber(key, L"Waypoint Name Length"));
    EXPECT_EQ(L"", preferences.GetNamePrefix());
    EXPECT_EQ(32u, preferences.GetMaxNameLength());
    EXPECT_EQ(wdb::SymbolFlagBlue, preferences.GetSymbol().GetValue());
}

TEST(WaypointPreferences, ValuesOutOfRangeOrOfAnotherTypeTakeTheirDefaults) {
    struct Case_t {
        const wchar_t* value;
        std::uint32_t stored;
        std::uint32_t type;
        std::uint32_t expected;
    };
    // The cases sit on both sides of each limit: symbols end at 248 and run again from 500 to 563,
    // display modes end at 4, and 3 is the shortest name length kept. The expected number is what
    // the registry holds after loading, not just what the object returns.
    const std::vector<Case_t> cases = {
        {L"Symbol", 300, win::RegBinary, 141},
        {L"Symbol", 520, win::RegBinary, 520},
        {L"Symbol", 248, win::RegBinary, 248},
        {L"Symbol", 564, win::RegBinary, 141},
        {L"Display", 4, win::RegBinary, 4},
        {L"Display", 5, win::RegBinary, 1},
        {L"Display", 2, win::RegDword, 1},  // another type: replaced, rewritten as type 3
        {L"User's Options", 0, win::RegBinary, 0},
        {L"User's Options", 2, win::RegBinary, 1},
        {L"Waypoint Name Length", 3, win::RegBinary, 3},
        {L"Waypoint Name Length", 2, win::RegBinary, 32},
        {L"Waypoint Name Length", 0, win::RegBinary, 32},
        {L"Waypoint Name Length", 0xFFFFFFFF, win::RegBinary, 32},
        {L"Waypoint Name Length", 255, win::RegBinary, 255},
    };
    for (const Case_t& c : cases) {
        const win::RegKey_t parent = TestParent();
        const win::RegKey_t key(parent, L"Waypoint");
        // The value has to be stored before the preferences are constructed, because the
        // constructor does the reading and the replacing.
        StoreNumber(key, c.value, c.stored, c.type);
        const wdb::WaypointPreferences_t preferences(parent);
        const std::string what = std::to_string(c.stored) + " in " + std::string(c.value, c.value + wcslen(c.value));
        // For the case stored as a DWORD this read would throw if only the number had been
        // replaced and not the type.
        EXPECT_EQ(c.expected, StoredNumber(key, c.value)) << what;
    }

    // What a database is built with: the name without trailing blanks.
    const win::RegKey_t parent = TestParent();
    win::RegKey_t(parent, L"Waypoint").SetString(L"Name", L"Camp  ");
    // A length of 2 is below the limit and is replaced by 32 on loading, so the database below is
    // built with 32 and the trimmed prefix.
    StoreNumber(win::RegKey_t(parent, L"Waypoint"), L"Waypoint Name Length", 2, win::RegBinary);
    const wdb::WaypointPreferences_t preferences(parent);
    EXPECT_NO_THROW(wdb::Database_t(preferences.GetNamePrefix(), preferences.GetMaxNameLength()));
    EXPECT_EQ(L"Camp", preferences.GetNamePrefix());
}

TEST(WaypointPreferences, TheProgramsOwnAreOneObject) {
    // Comparing addresses shows that both calls return the same object, not two equal ones.
    EXPECT_EQ(&wdb::WaypointPreferences_t::Instance(), &wdb::WaypointPreferences_t::Instance());
    EXPECT_EQ(&wdb::WaypointCategoryNames_t::Instance(), &wdb::WaypointCategoryNames_t::Instance());
    EXPECT_EQ(16u, wdb::WaypointCategoryNames_t::Instance().GetNames().size());
}

TEST(WaypointCategoryNames, DefaultsAndNamesTooLong) {
    const win::RegKey_t parent = TestParent();
    const win::RegKey_t key(parent, L"WaypointCategoryNames");
    // One character over the limit of 16; the next name has exactly 16 and must survive. Registry
    // names count from 1 and the vector from 0, so Category5 is loaded[4].
    key.SetString(L"Category5", std::wstring(17, L'x'));
    key.SetString(L"Category6", std::wstring(16, L'y'));
    wdb::WaypointCategoryNames_t names(parent);
    const std::vector<std::wstring> loaded = names.GetNames();
    ASSERT_EQ(16u, loaded.size());
    EXPECT_EQ(L"Category 1", loaded[0]);
    EXPECT_EQ(L"Category 5", loaded[4]);
    // The default also replaces the long name in the registry, not only in the loaded list.
    EXPECT_EQ(L"Category 5", key.QueryString(L"Category5"));
    EXPECT_EQ(std::wstring(16, L'y'), loaded[5]);
    EXPECT_EQ(L"Category 16", loaded[15]);
    EXPECT_EQ(L"Category 16", key.QueryString(L"Category16"));

    // Any length is stored; a long one is reset at the next load.
    class Listener_t : public wdb::WaypointCategoryNames_t::Listener_t {
    public:
        // Records the index of each notification, so the test can compare the whole sequence at
        // once.
        void CategoryNameChanged(std::size_t index) override { changed.push_back(index); }
        std::vector<std::size_t> changed;
    } listener;
    names.AddListener(listener);
    names.SetName(2, std::wstring(20, L'z'));
    // Removed before the second change, so the recorded list must hold index 2 and not index 3.
    // This also ends the registration before the local listener is destroyed.
    names.RemoveListener(listener);
    names.SetName(3, L"Quiet");
    EXPECT_EQ(std::vector<std::size_t>{2}, listener.changed);
    EXPECT_EQ(std::wstring(20, L'z'), names.GetNames()[2]);
    EXPECT_EQ(std::wstring(20, L'z'), key.QueryString(L"Category3"));
    // The valid indices are 0 to 15, so 16 is the first one refused.
    EXPECT_THROW(names.SetName(16, L"x"), glo::Assert_t);

    // A second object on the same parent key plays the next start of the program: the name of 20
    // characters falls back to its default, while the short one is kept.
    wdb::WaypointCategoryNames_t nextRun(parent);
    EXPECT_EQ(L"Category 3", nextRun.GetNames()[2]);
    EXPECT_EQ(L"Quiet", nextRun.GetNames()[3]);
}

TEST(WaypointCategoryNames, ThreadsShareTheNames) {
    wdb::WaypointCategoryNames_t names(TestParent());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&names, t] {
            for (int i = 0; i < 12; ++i) {
                // Thread t writes the twelve indices from 4t on, wrapping at 16: thread 3 takes 12
                // to 15 and then 0 to 7. Each index is written by three threads, so the writes
                // overlap and no default name is left.
                names.SetName(static_cast<std::size_t>((t * 4 + i) % 16), L"T" + std::to_wstring(t));
                EXPECT_EQ(16u, names.GetNames().size());
            }
        });
    }
    // The threads hold a reference to the local names, so they must all end before the final read
    // and before the object goes out of scope.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::wstring& name : names.GetNames()) {
        // Which thread wrote an index last is open, so only the form T and one digit is checked. A
        // name left at its default or mixed from two writes would fail.
        EXPECT_TRUE(name.size() == 2 && name[0] == L'T') << std::string(name.begin(), name.end());
    }
}
