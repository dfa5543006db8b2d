// Registry values of the install actions, protected keys as owners and modes,
// and the security objects behind them.

#include "InstallActions.h"
#include "SecurityObjects.h"
#include "SetupTestSupport.h"

#include "WIN_RegKey.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using setuptest::W;

namespace {


// Opens the key with the reader tag, which fails on a missing key instead of making it. The
// two-argument constructor used in the tests creates what is missing, so asking with it would
// produce the very key in question. Every registry exception counts as "not there", a malformed
// path included.
bool KeyExists(const win::RegKey_t& root, const std::wstring& path) {
    try {
        win::RegKey_t(root, path, win::RegKey_t::KeyReader_t());
        return true;
    } catch (const win::RegException_t&) {
        return false;
    }
}

// Each test has a key of its own in both hives, so that tests running at
// the same time leave each other's keys alone.
class SetupRegistry : public testing::Test {
protected:
    void SetUp() override {
        // The running test's own name becomes the key's name, so a new test needs no setup beyond
        // a name that is unique in this fixture.
        m_name = W(testing::UnitTest::GetInstance()->current_test_info()->name());
        m_base = L"Software\\VorlixSetupTests\\" + m_name;
        for (const win::RegKey_t* root : {&win::GetCurrentUserKey(), &win::GetLocalMachineKey()}) {
            // The temporary creates the key and closes it at once. Tests can then rely on m_base
            // being there in both hives, which matters because the write actions refuse a missing
            // key.
            win::RegKey_t(*root, m_base);
        }
    }
    void TearDown() override {
        for (const win::RegKey_t* root : {&win::GetCurrentUserKey(), &win::GetLocalMachineKey()}) {
            // Only this test's key is removed, through its parent. The shared parent stays, as
            // other running tests may still have their keys under it.
            win::RegKey_t(*root, L"Software\\VorlixSetupTests").DeleteSubKey(m_name);
        }
    }

    std::wstring m_name;
    std::wstring m_base;
};

// Gives owner name, group name and octal mode without a leading zero, as in "root root 644\n". The
// line end comes from stat and is part of what callers compare.
std::string Modes(const std::string& path) {
    const setuptest::Output output = setuptest::Run({"stat", "-c", "%U %G %a", path});
    EXPECT_EQ(output.status, 0) << path;
    return output.text;
}


}  // namespace

// Checks the value actions in order: writes before the key exists, a read before the value exists,
// then round trips and mismatched types. A failed read also clears its output, so a caller never
// goes on with a stale value.
TEST_F(SetupRegistry, ValuesRoundTripUnderExistingKeysOnly) {
    const std::wstring key = m_base + L"\\Values";
    for (const RegRootKey root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        // A missing key is not made by a write.
        EXPECT_FALSE(CInstallActions::WriteRegString(root, key, L"Text", L"x"));
        EXPECT_FALSE(CInstallActions::WriteRegDword(root, key, L"Number", 1));
        // The refused writes must leave no trace: a key made on the way to failing would let the
        // next write succeed.
        EXPECT_FALSE(KeyExists(root == HKEY_CURRENT_USER ? win::GetCurrentUserKey() : win::GetLocalMachineKey(), key));
    }
    // From here on the key exists in the user's hive only; the remaining round trips all use that
    // hive.
    win::RegKey_t(win::GetCurrentUserKey(), key);
    // Starts with a text that is not empty, so that the clearing done by the failed read below can
    // be seen.
    std::wstring text = L"old";
    std::uint32_t number = 7;
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, key, L"Text", text));
    EXPECT_EQ(text, L"");
    EXPECT_TRUE(CInstallActions::WriteRegString(HKEY_CURRENT_USER, key, L"Text", L"C:\\Vorlix \u00E9"));
    EXPECT_TRUE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, key, L"Text", text));
    EXPECT_EQ(text, L"C:\\Vorlix \u00E9");
    // Four different bytes, so a swapped byte order would show: reversed, the number would read
    // back as 0x04030201.
    EXPECT_TRUE(CInstallActions::WriteRegDword(HKEY_CURRENT_USER, key, L"Number", 0x01020304));
    EXPECT_TRUE(CInstallActions::ReadRegDword(HKEY_CURRENT_USER, key, L"Number", number));
    EXPECT_EQ(number, 0x01020304u);
    // Types do not stand in for each other.
    EXPECT_FALSE(CInstallActions::ReadRegDword(HKEY_CURRENT_USER, key, L"Text", number));
    // The number held 0x01020304 before this read, so the 0 was put there by the failure.
    EXPECT_EQ(number, 0u);
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, key, L"Number", text));
    // A leading zero would cut the value short if it were handled as a string, and 0xFF would show
    // a sign or encoding mistake.
    const std::uint8_t bytes[] = {0, 1, 0xFF};
    EXPECT_TRUE(CInstallActions::WriteRegBytes(HKEY_CURRENT_USER, key, L"Bytes", bytes, 3));
    std::uint8_t read[3] = {};
    // Read back through the key class itself, so the stored type and length are checked apart from
    // the install actions.
    win::RegKey_t(win::GetCurrentUserKey(), key).QueryValue(L"Bytes", win::RegBinary, read, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(read, read + 3), std::vector<std::uint8_t>(bytes, bytes + 3));
    // Malformed paths and roots without keys are failures, not exceptions.
    for (const wchar_t* bad : {L"Software\\\\VorlixSetupTests", L"\\Software", L"Software\\\\"}) {
        EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CURRENT_USER, bad, L"Text", text));
    }
    EXPECT_FALSE(CInstallActions::WriteRegString(HKEY_USERS, key, L"Text", L"x"));
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_CLASSES_ROOT, key, L"Text", text));
}

// The limit counts two bytes a character and includes the terminator, although wchar_t is four
// bytes wide here: 149 characters make (149 + 1) * 2 = 300 bytes and fit, 150 make 302 and do not.
TEST_F(SetupRegistry, StringsAreReadUpTo300Bytes) {
    win::RegKey_t key(win::GetLocalMachineKey(), m_base);
    key.SetString(L"Longest", std::wstring(149, L'a'));  // 300 bytes with the terminator
    key.SetString(L"TooLong", std::wstring(150, L'a'));
    std::wstring text;
    EXPECT_TRUE(CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, m_base, L"Longest", text));
    EXPECT_EQ(text.size(), 149u);
    EXPECT_FALSE(CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, m_base, L"TooLong", text));
    // A text over the limit is refused as a whole; the caller gets an empty string, not the first
    // 149 characters.
    EXPECT_EQ(text, L"");
}

// The parent decides the result. A path without a parent part fails, and so does one whose parent
// is missing, while a missing last key under an existing parent counts as deleted already.
TEST_F(SetupRegistry, KeyTreesAreDeletedFromTheirParent) {
    // Creates three levels at once, so the later delete has to remove keys that still have
    // children and a value.
    win::RegKey_t(win::GetCurrentUserKey(), m_base + L"\\Tree\\Child\\Grandchild").SetString(L"v", L"x");
    EXPECT_FALSE(CInstallActions::DeleteRegKeyTree(HKEY_CURRENT_USER, L"Software"));  // no "\"
    EXPECT_FALSE(CInstallActions::DeleteRegKeyTree(HKEY_CURRENT_USER, L"Software\\Missing\\Tree"));
    EXPECT_TRUE(CInstallActions::DeleteRegKeyTree(HKEY_CURRENT_USER, m_base + L"\\Absent"));
    EXPECT_TRUE(CInstallActions::DeleteRegKeyTree(HKEY_CURRENT_USER, m_base + L"\\Tree"));
    EXPECT_FALSE(KeyExists(win::GetCurrentUserKey(), m_base + L"\\Tree"));
    EXPECT_TRUE(KeyExists(win::GetCurrentUserKey(), m_base));
}

// The listing goes depth first: each key is followed by everything below it before its next
// sibling comes. A caller can therefore handle a parent before its children by walking the list
// forwards.
TEST_F(SetupRegistry, SubKeysAreListedParentFirst) {
    // B is created before A, so the expected order cannot come from the order of creation.
    for (const wchar_t* path : {L"\\B\\B2", L"\\A\\A1\\A1x", L"\\A\\A2"}) {
        win::RegKey_t(win::GetLocalMachineKey(), m_base + L"\\Enum" + path);
    }
    // The listed paths are narrow strings that start below the root key. Copying the name
    // character by character is enough, because a test's name is a plain ASCII identifier.
    const std::string base = "Software\\VorlixSetupTests\\" + std::string(m_name.begin(), m_name.end()) + "\\Enum";
    // An entry that is already in the list must survive, since the call appends and leaves
    // clearing to the caller.
    std::vector<std::string> keys{"kept"};
    EXPECT_TRUE(CInstallActions::EnumSubKeys(HKEY_LOCAL_MACHINE, m_base + L"\\Enum", true, keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"kept", base + "\\A", base + "\\A\\A1", base + "\\A\\A1\\A1x",
                                               base + "\\A\\A2", base + "\\B", base + "\\B\\B2"}));
    keys.clear();
    // Without recursion only the direct children are listed, so A1, A2 and B2 are absent.
    EXPECT_TRUE(CInstallActions::EnumSubKeys(HKEY_LOCAL_MACHINE, m_base + L"\\Enum", false, keys));
    EXPECT_EQ(keys, (std::vector<std::string>{base + "\\A", base + "\\B"}));
    keys.clear();
    // A missing key, or a root that holds no keys, is a success with nothing added. Only the roots
    // tried last are errors, so a caller cannot tell "missing" from "empty" by the result.
    EXPECT_TRUE(CInstallActions::EnumSubKeys(HKEY_LOCAL_MACHINE, m_base + L"\\Missing", true, keys));
    EXPECT_TRUE(CInstallActions::EnumSubKeys(HKEY_USERS, L"S-1-5-18", true, keys));
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(CInstallActions::EnumSubKeys(HKEY_PERFORMANCE_DATA, L"", true, keys));
    EXPECT_FALSE(CInstallActions::EnumSubKeys(static_cast<RegRootKey>(0x12345678u), L"Software", true, keys));
}

TEST_F(SetupRegistry, TestModeIsTheKeysExistence) {
    // This key lies outside m_base, so TearDown does not clean up below it and the test deletes
    // TestModeKey itself.
    const win::RegKey_t software(win::GetLocalMachineKey(), L"SOFTWARE\\Vorlix");
    EXPECT_FALSE(CInstallActions::IsTestMode());
    // No value is written: the bare key is enough to switch the answer, and deleting it switches
    // it back.
    win::RegKey_t(software, L"TestModeKey");
    EXPECT_TRUE(CInstallActions::IsTestMode());
    software.DeleteSubKey(L"TestModeKey");
    EXPECT_FALSE(CInstallActions::IsTestMode());
}

TEST_F(SetupRegistry, TheResumeEntryHoldsSetupsCommandLine) {
    setuptest::FactsScope facts;
    // One argument without a blank and one with, to show that only the latter is put in quotes.
    // Without them the resumed command line would split "/media/my cd/" into two arguments.
    facts->commandLine = std::vector<std::string>{"/media/cd/skyferry-setup", "/media/my cd/"};
    EXPECT_TRUE(CInstallActions::SetResumeEntry());
    std::wstring text;
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    EXPECT_TRUE(CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, key, L"VorlixInstallResume", text));
    EXPECT_EQ(text, L"/media/cd/skyferry-setup \"/media/my cd/\"");
    EXPECT_TRUE(CInstallActions::ClearResumeEntry());
    EXPECT_TRUE(CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, key, L"VorlixInstallResume", text));
    EXPECT_EQ(text, L"");  // emptied, not deleted
    // RunOnce is not under the test's own key either, so it has to be removed here.
    win::RegKey_t(win::GetLocalMachineKey(), L"Software\\Microsoft\\Windows\\CurrentVersion").DeleteSubKey(L"RunOnce");
}

// Users read the machine's keys without being able to write them, because a
// read opens its key read-only.
TEST_F(SetupRegistry, AUserReadsWhatOnlyRootWrites) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can run the helper as another user";
    }
    // Mode 0755 lets the other user pass through the folder; the hive's own modes then decide what
    // that user may do.
    const setuptest::ScratchFolder scratch(0755);
    // Both the registry folder and the helper program must be reachable, or "nobody" would fail
    // for reasons that have nothing to do with the registry.
    if (!setuptest::ReachableByEveryone(scratch.Path()) || !setuptest::ReachableByEveryone(SETUP_TEST_HELPER)) {
        GTEST_SKIP() << "the build folder is closed to other users";
    }
    const std::vector<std::string> environment{"VORLIX_REGISTRY_DIR=" + scratch / "registry"};
    // The key has to come first, as a write does not create it. These two steps are assertions
    // because the checks after them mean nothing without the key and its value.
    ASSERT_EQ(setuptest::RunHelper({"protected-key", "Software\\Vorlix\\Skyferry"}, environment).text, "1\n");
    ASSERT_EQ(setuptest::RunHelper({"reg-write", "Software\\Vorlix\\Skyferry", "InstallDir", "/opt/Vorlix"},
                                   environment)
                  .text,
              "1\n");
    // The helper prints the result and then the value, so "1 /opt/Vorlix" is a successful read.
    EXPECT_EQ(setuptest::RunHelper({"reg-read", "Software\\Vorlix\\Skyferry", "InstallDir"}, environment, "nobody")
                  .text,
              "1 /opt/Vorlix\n");
    EXPECT_EQ(setuptest::RunHelper({"reg-write", "Software\\Vorlix\\Skyferry", "InstallDir", "/tmp"}, environment,
                                   "nobody")
                  .text,
              "0\n");
    // Creating a protected key needs root.
    EXPECT_EQ(setuptest::RunHelper({"protected-key", "Software\\Vorlix\\Other"}, environment, "nobody").text, "0\n");
    // Read again as root: the refused write must also have left the old value in place.
    EXPECT_EQ(setuptest::RunHelper({"reg-read", "Software\\Vorlix\\Skyferry", "InstallDir"}, environment).text,
              "1 /opt/Vorlix\n");
}

// The hive's modes are watched in a registry folder of the test's own, where
// no other test rewrites the hive meanwhile.
class MachineHive : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests of this fixture can take
        // root for granted.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the machine hive's owner and modes are root's to set";
        }
        m_environment = {"VORLIX_REGISTRY_DIR=" + m_registry};
    }
    // Each call is a process of its own that gets the registry folder through its environment, so
    // what one step did reaches the next only through the files.
    std::string Helper(const std::vector<std::string>& arguments) {
        return setuptest::RunHelper(arguments, m_environment).text;
    }
    // The whole machine hive is one text file. Owner and modes therefore apply to all its keys
    // together, never to a single key.
    std::string HiveModes() { return Modes(m_registry + "/HKEY_LOCAL_MACHINE.txt"); }

    // Must be declared before m_registry, whose initializer uses it; members are initialized in
    // the order of their declaration.
    setuptest::ScratchFolder m_scratch;
    std::string m_registry = m_scratch / "registry";
    std::vector<std::string> m_environment;
};

TEST_F(MachineHive, AProtectedKeyLeavesItRootsAndReadable) {
    // Creates the folder and the hive file, so that the chmod calls have something to work on.
    ASSERT_EQ(Helper({"create-key", "Software\\Vorlix"}), "1\n");
    // Folder and file start tighter than protection would leave them, so a change by the next call
    // would be visible.
    ASSERT_EQ(::chmod(m_registry.c_str(), 0700), 0);
    ASSERT_EQ(::chmod((m_registry + "/HKEY_LOCAL_MACHINE.txt").c_str(), 0600), 0);
    // A key that exists stays as it was.
    EXPECT_EQ(Helper({"protected-key", "Software\\Vorlix"}), "1\n");
    EXPECT_EQ(HiveModes(), "root root 600\n");
    // A new one, with its missing parent, protects the hive.
    EXPECT_EQ(Helper({"protected-key", "Software\\Vorlix\\Skyferry\\Settings"}), "1\n");
    // A later write must keep the modes that protection set, so they are checked only after it.
    EXPECT_EQ(Helper({"reg-write", "Software\\Vorlix\\Skyferry", "InstallDir", "/opt/Vorlix"}), "1\n");
    // The folder is opened from 0700 as well: a readable hive in a closed folder would still be
    // out of the users' reach.
    EXPECT_EQ(Modes(m_registry), "root root 755\n");
    EXPECT_EQ(HiveModes(), "root root 644\n");
}

TEST_F(MachineHive, ProtectingATreeNeverLetsEveryoneWrite) {
    ASSERT_EQ(Helper({"create-key", "Software\\Vorlix\\Tree\\Below"}), "1\n");
    // Starts with the hive writable by everyone, so the call has to take rights away: 0666 becomes
    // 0644.
    ASSERT_EQ(::chmod((m_registry + "/HKEY_LOCAL_MACHINE.txt").c_str(), 0666), 0);
    EXPECT_EQ(Helper({"protect-tree", "Software\\Vorlix"}), "1\n");
    EXPECT_EQ(HiveModes(), "root root 644\n");
    // An account's write access to one key would be write access to the
    // whole hive: the hive stays root's.
    EXPECT_EQ(Helper({"protect-tree", "Software\\Vorlix", "nobody"}), "1\n");
    EXPECT_EQ(HiveModes(), "root root 644\n");
}

TEST_F(SetupRegistry, OnlyRootProtectsTheMachinesKeys) {
    const std::wstring unknown = L"no-such-account-here";
    // An account that cannot be resolved fails the call for root and ordinary users alike, so this
    // check stands outside the condition below.
    EXPECT_FALSE(CInstallActions::ProtectKeyTree(HKEY_LOCAL_MACHINE, m_base, true, &unknown));
    EXPECT_FALSE(CInstallActions::CreateProtectedKey(HKEY_USERS, L"S-1-5-18\\Software"));
    if (::geteuid() != 0) {
        EXPECT_FALSE(CInstallActions::CreateProtectedKey(HKEY_LOCAL_MACHINE, m_base + L"\\Protected"));
        // A refused creation must not leave an ordinary, unprotected key behind.
        EXPECT_FALSE(KeyExists(win::GetLocalMachineKey(), m_base + L"\\Protected"));
        EXPECT_TRUE(CInstallActions::ProtectKeyTree(HKEY_LOCAL_MACHINE, m_base, true, nullptr));
    }
}

TEST_F(SetupRegistry, TheUsersHiveStaysPrivate) {
    EXPECT_TRUE(CInstallActions::CreateProtectedKey(HKEY_CURRENT_USER, m_base + L"\\Protected"));
    EXPECT_TRUE(KeyExists(win::GetCurrentUserKey(), m_base + L"\\Protected"));
    struct stat info {};
    ASSERT_EQ(::stat(win::GetHiveFilePath(win::RegRoot_t::CurrentUser).c_str(), &info), 0);
    // The mask drops the file type bits. Protecting a key here must not open the file to other
    // users, as it does with the machine's hive.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// ------------------------------------------------------------ security objects

TEST(SecurityIdentifiers, WellKnownKindsStandForUsersGroupsAndOthers) {
    // A kind number as given to the constructor, the identifier it yields and the Unix user or
    // group that stands for it. Kind 4 is left out of the table because its principal depends on
    // SUDO_UID, which is set only after the loop.
    struct Case {
        int kind;
        const wchar_t* text;
        CPrincipal principal;
    };
    const std::vector<Case> cases{
        {0, L"S-1-0-0", {CPrincipal::Nobody, 0}},
        {1, L"S-1-1-0", {CPrincipal::Others, 0}},
        {2, L"S-1-3-0", {CPrincipal::User, ::geteuid()}},
        {3, L"S-1-3-1", {CPrincipal::Group, ::getegid()}},
        {5, L"S-1-5-32-545", {CPrincipal::Group, 100}},
        {6, L"S-1-5-32-544", {CPrincipal::User, 0}},
        {7, L"S-1-5-32-546", {CPrincipal::Group, 65534}},
        {8, L"S-1-5-32-547", {CPrincipal::Group, 50}},
    };
    for (const Case& c : cases) {
        const CSid sid(c.kind);
        EXPECT_EQ(sid.ToString(), c.text) << c.kind;
        EXPECT_TRUE(sid.IsSystemAllocated());
        EXPECT_EQ(sid.ToPrincipal(), c.principal) << c.kind;
    }
    const setuptest::EnvironmentScope sudo("SUDO_UID", "65534");
    EXPECT_EQ(CSid(4).ToString(), L"S-1-5-4");
    EXPECT_EQ(CSid(4).ToPrincipal(), (CPrincipal{CPrincipal::User, 65534}));
    // A number outside the known kinds builds nothing: no bytes, length 0 and no principal.
    const CSid none(9);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(none.GetLength(), 0u);
    EXPECT_EQ(none.ToPrincipal(), std::nullopt);
}

TEST(SecurityIdentifiers, BuiltAllocatedAttachedAndLookedUp) {
    CSid sid;
    const std::uint32_t subs[8] = {32, 544};
    // Eight bytes of header and four for each of the two sub-authorities make 16. The authority 5
    // is stored with its high byte first, the sub-authorities with their low byte first, so 544 =
    // 0x220 becomes 0x20, 2, 0, 0.
    EXPECT_TRUE(sid.Build(5, 2, subs));
    EXPECT_EQ(sid.GetLength(), 16u);
    EXPECT_EQ(sid.GetBytes(), (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}));
    // Eight sub-authorities are the most Build takes. The failure also drops the identifier built
    // before, so the object is empty afterwards.
    EXPECT_FALSE(sid.Build(5, 9, subs));
    EXPECT_EQ(sid.Get(), nullptr);
    std::uint8_t* buffer = sid.Allocate(68);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(sid.IsSystemAllocated());
    EXPECT_EQ(sid.GetBufferSize(), 68u);
    EXPECT_FALSE(sid.IsValid());  // zeroed: no revision
    EXPECT_EQ(sid.Allocate(0), nullptr);
    EXPECT_EQ(sid.GetBufferSize(), 0u);
    // The last four bytes are 0xFFFE with the low byte first, which is 65534. Under authority 22,
    // a first sub-authority of 1 marks a Unix user and 2 a group, as the lookups below show.
    sid.Attach({1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xFE, 0xFF, 0, 0});
    EXPECT_EQ(sid.ToString(), L"S-1-22-1-65534");
    EXPECT_EQ(sid.ToPrincipal(), (CPrincipal{CPrincipal::User, 65534}));
    // The count of 15 would need 8 + 15 * 4 = 68 bytes, but only the 8 of the header are there.
    sid.Attach({1, 15, 0, 0, 0, 0, 0, 5});  // claims more than it holds
    EXPECT_FALSE(sid.IsValid());

    std::wstring domain;
    // Starts with a kind that neither lookup gives, so the lookup must have set it.
    SID_NAME_USE use = SidTypeWellKnownGroup;
    EXPECT_TRUE(sid.LookupAccount(L"", L"nobody", domain, use));
    EXPECT_EQ(sid.ToString(), L"S-1-22-1-65534");
    EXPECT_EQ(use, SidTypeUser);
    EXPECT_FALSE(domain.empty());
    EXPECT_TRUE(sid.LookupAccount(L"", L"staff", domain, use));
    EXPECT_EQ(sid.ToString(), L"S-1-22-2-50");
    EXPECT_EQ(use, SidTypeGroup);
    EXPECT_FALSE(sid.LookupAccount(L"", L"no-such-account-here", domain, use));
    // The account exists on this machine, but a named other host is refused and not answered from
    // the local accounts.
    EXPECT_FALSE(sid.LookupAccount(L"another-host.example", L"nobody", domain, use));
}

// A list keeps one entry for each trustee. Granting adds to its rights, setting replaces them,
// denying is recorded beside them and revoking removes the entry.
TEST(AccessLists, EntriesMergeByTrustee) {
    CAcl acl;
    // A new object has no list at all, which differs from the empty list that Init makes further
    // down.
    EXPECT_EQ(acl.Get(), nullptr);
    const CSid everyone(1);
    const CSid admins(6);
    const std::vector<CExplicitAccess> first{
        BuildExplicitAccess(KEY_READ, GRANT_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT, everyone, TRUSTEE_IS_GROUP),
        BuildExplicitAccess(KEY_SET_VALUE, GRANT_ACCESS, 0, everyone, TRUSTEE_IS_GROUP),
        BuildExplicitAccess(KEY_ALL_ACCESS, SET_ACCESS, 0, admins, TRUSTEE_IS_GROUP),
    };
    ASSERT_EQ(acl.SetEntries(3, first.data()), 0u);
    // Three entries become two: both grants to everyone are joined into one mask.
    ASSERT_EQ(acl.Get()->size(), 2u);
    EXPECT_EQ((*acl.Get())[0].allowed, KEY_READ | KEY_SET_VALUE);
    const std::vector<CExplicitAccess> second{
        BuildExplicitAccess(KEY_READ, SET_ACCESS, 0, everyone, TRUSTEE_IS_GROUP),  // replaces both
        BuildExplicitAccess(KEY_SET_VALUE, DENY_ACCESS, 0, admins, TRUSTEE_IS_GROUP),
    };
    ASSERT_EQ(acl.SetEntries(2, second.data()), 0u);
    ASSERT_EQ(acl.Get()->size(), 2u);
    // Everyone's entry came first before. Setting it anew moved it behind the admins, whose entry
    // keeps its full allowed mask and gains the denied right.
    EXPECT_EQ((*acl.Get())[0].allowed, KEY_ALL_ACCESS);  // admins stay first
    EXPECT_EQ((*acl.Get())[0].denied, KEY_SET_VALUE);
    EXPECT_EQ((*acl.Get())[1].allowed, KEY_READ);
    const CExplicitAccess revoke = BuildExplicitAccess(0, REVOKE_ACCESS, 0, admins, TRUSTEE_IS_GROUP);
    ASSERT_EQ(acl.SetEntries(1, &revoke), 0u);
    EXPECT_EQ(acl.Get()->size(), 1u);

    // Failures leave the list as it was.
    struct Bad {
        CExplicitAccess entry;
        std::uint32_t code;
    };
    CSid malformed;
    // Three bytes are less than the 8 byte header, so the identifier is invalid whatever its count
    // says.
    malformed.Attach({1, 3, 0});
    const std::vector<Bad> bad{
        {BuildExplicitAccess(KEY_READ, GRANT_ACCESS, 0, L"no-such-account-here", TRUSTEE_IS_USER), 1332},
        {BuildExplicitAccess(KEY_READ, GRANT_ACCESS, 0, malformed, TRUSTEE_IS_USER), 1337},
        {BuildExplicitAccess(KEY_READ, static_cast<ACCESS_MODE>(9), 0, everyone, TRUSTEE_IS_GROUP), 87},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(acl.SetEntries(1, &b.entry), b.code);
        EXPECT_EQ(acl.Get()->size(), 1u);
    }
    // A list's header alone takes 8 bytes, so 7 are too few. Unlike a failed SetEntries, a failed
    // Init discards the list that was there.
    EXPECT_FALSE(acl.Init(7));
    EXPECT_EQ(acl.Get(), nullptr);
    EXPECT_TRUE(acl.Init(8));
    EXPECT_TRUE(acl.Get()->empty());
    // 8 bytes for the list's header, then 8 for each entry plus its identifier: 12 bytes with one
    // sub-authority, 16 with two, 52 in all.
    EXPECT_EQ(CAcl::SizeFor({&everyone, &admins}), 8u + (12 + 8) + (16 + 8));
}

// A file has one owner, one group and one set of rights for others, so a list is accepted only if
// it fits into these. Folders get the execute bit wherever reading is allowed, files never do.
TEST(SecurityDescriptors, AccessListsBecomeOwnerGroupAndModes) {
    const CSid everyone(1);
    const CSid admins(6);
    const auto entry = [](std::uint32_t mask, ACCESS_MODE mode, const CSid& sid) {
        return BuildExplicitAccess(mask, mode, SUB_CONTAINERS_AND_OBJECTS_INHERIT, sid, TRUSTEE_IS_GROUP);
    };
    const auto byName = [](std::uint32_t mask, const wchar_t* name) {
        return BuildExplicitAccess(mask, SET_ACCESS, 0, std::wstring(name), TRUSTEE_IS_UNKNOWN);
    };
    // The defaults serve the cases that cannot be expressed; their owner, group and modes are not
    // looked at.
    struct Case {
        const char* name;
        std::vector<CExplicitAccess> entries;
        bool expressible;
        uid_t owner = 0;
        gid_t group = 0;
        mode_t folderMode = 0;
        mode_t fileMode = 0;
    };
    // Root needs no place of its own beside an account: with admins and "nobody" listed, "nobody"
    // becomes the owner with 0700. A named group takes the group bits, so reading gives 0750. When
    // no owner is named, it is the running user with its primary group, and denying everyone the
    // write right takes it from the owner too: 0777 becomes 0555. Two accounts or two groups would
    // need a second owner or group, so they are refused.
    const std::vector<Case> cases{
        {"protected key", {entry(KEY_READ, SET_ACCESS, everyone), entry(KEY_ALL_ACCESS, SET_ACCESS, admins)},
         true, 0, 0, 0755, 0644},
        {"everyone full", {entry(KEY_ALL_ACCESS, SET_ACCESS, everyone), entry(KEY_ALL_ACCESS, SET_ACCESS, admins)},
         true, 0, 0, 0777, 0666},
        {"an account", {entry(KEY_ALL_ACCESS, SET_ACCESS, admins), byName(KEY_ALL_ACCESS, L"nobody")},
         true, 65534, 65534, 0700, 0600},
        {"a group reads", {entry(KEY_ALL_ACCESS, SET_ACCESS, admins), byName(GENERIC_READ, L"staff")},
         true, 0, 50, 0750, 0640},
        {"everyone denied writing",
         {entry(GENERIC_ALL, SET_ACCESS, everyone), entry(KEY_SET_VALUE, DENY_ACCESS, everyone)},
         true, ::geteuid(), ::getpwuid(::geteuid())->pw_gid, 0555, 0444},
        {"two accounts", {byName(KEY_ALL_ACCESS, L"nobody"), byName(KEY_ALL_ACCESS, L"daemon")}, false},
        {"two groups", {byName(KEY_READ, L"staff"), byName(KEY_READ, L"users")}, false},
    };
    for (const Case& c : cases) {
        CAcl acl;
        ASSERT_EQ(acl.SetEntries(static_cast<std::uint32_t>(c.entries.size()), c.entries.data()), 0u) << c.name;
        CSecurityDescriptor descriptor;
        EXPECT_EQ(descriptor.SetDacl(true, &acl, false), c.expressible) << c.name;
        if (!c.expressible) {
            continue;
        }
        EXPECT_EQ(descriptor.GetOwner(), c.owner) << c.name;
        EXPECT_EQ(descriptor.GetGroup(), c.group) << c.name;
        EXPECT_EQ(descriptor.GetFolderMode(), c.folderMode) << c.name;
        EXPECT_EQ(descriptor.GetFileMode(), c.fileMode) << c.name;
    }
    CSecurityDescriptor descriptor;
    // A list declared present but missing is refused, while declaring that there is none is
    // accepted and leaves the descriptor without one.
    EXPECT_FALSE(descriptor.SetDacl(true, nullptr, false));
    EXPECT_TRUE(descriptor.SetDacl(false, nullptr, false));
    EXPECT_FALSE(descriptor.HasDacl());
    // Both outputs start with the opposite of what is expected, so the checks prove that the call
    // wrote them.
    bool present = true;
    const CAcl dummy;
    const CAcl* sacl = &dummy;
    bool defaulted = true;
    EXPECT_TRUE(descriptor.GetSacl(present, sacl, defaulted));
    EXPECT_FALSE(present);
    EXPECT_EQ(sacl, nullptr);
}
