#include "GLO_Exception.h"
#include "WIN_ConstRegValue.h"
#include "WIN_Error.h"
#include "WIN_RegKey.h"
#include "WIN_SyncProbe.h"
#include "WIN_TestSupport.h"
#include "impl/WIN_RegistryStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using win::RegKey_t;

// Each test works below a key of its own, deleted before and after.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        const std::wstring name = L"RegistryTest_" + Wide(testing::UnitTest::GetInstance()->current_test_info()->name());
        m_parent = RegKey_t(win::GetCurrentUserKey(), L"Software\\VorlixTests");
        m_parent.DeleteSubKey(name);
        m_key = RegKey_t(m_parent, name);
        m_name = name;
    }
    void TearDown() override { m_parent.DeleteSubKey(m_name); }

    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    // The stored bytes, checked for type and size on the way.
    std::vector<std::uint8_t> Raw(const std::wstring& name, std::uint32_t type, std::uint32_t size) const {
        std::vector<std::uint8_t> bytes(size);
        m_key.QueryValue(name, type, bytes.data(), size);
        return bytes;
    }

    RegKey_t m_parent{win::GetCurrentUserKey()};
    RegKey_t m_key{win::GetCurrentUserKey()};
    std::wstring m_name;
};

enum class Colour_t { Red = 1, Blue = -2 };

template <typename T>
void RoundTrip(const RegKey_t& key, const std::wstring& name, const T& first, const T& second,
               std::uint32_t type, const std::vector<std::uint8_t>& firstBytes) {
    SCOPED_TRACE(testing::Message() << "value " << std::string(name.begin(), name.end()));
    {
        win::RegValue_t<T> value(key, name, first);  // creates it with the default
        EXPECT_EQ(value.GetValue(), first);
    }
    std::vector<std::uint8_t> stored(firstBytes.size());
    key.QueryValue(name, type, stored.data(), static_cast<std::uint32_t>(stored.size()));
    EXPECT_EQ(stored, firstBytes);
    EXPECT_EQ(win::ConstRegValue_t<T>(key, name).GetValue(), first);

    win::RegValue_t<T> value(key, name, second);  // the stored value wins over the default
    EXPECT_EQ(value.GetValue(), first);
    value.Set(second);
    EXPECT_EQ(win::ConstRegValue_t<T>(key, name).GetValue(), second);
}

TEST_F(Registry, EachValueTypeRoundTripsInItsRepresentation) {
    RoundTrip<bool>(m_key, L"Bool", true, false, win::RegBinary, {1});
    RoundTrip<unsigned short>(m_key, L"UShort", 0x1234, 65535, win::RegBinary, {0x34, 0x12});
    RoundTrip<int>(m_key, L"Int", -2, 7, win::RegBinary, {0xFE, 0xFF, 0xFF, 0xFF});
    RoundTrip<unsigned int>(m_key, L"UInt", 0x01020304u, 0u, win::RegBinary, {4, 3, 2, 1});
    RoundTrip<Colour_t>(m_key, L"Enum", Colour_t::Blue, Colour_t::Red, win::RegBinary, {0xFE, 0xFF, 0xFF, 0xFF});
    RoundTrip<unsigned long>(m_key, L"ULong", 0xA0B0C0D0ul, 1ul, win::RegDword, {0xD0, 0xC0, 0xB0, 0xA0});
    RoundTrip<glo::TimeSpan_t>(m_key, L"Span", glo::TimeSpan_t(1.5), glo::TimeSpan_t(-3600),
                               win::RegBinary, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
    RoundTrip<win::Rect_t>(m_key, L"Rect", win::Rect_t{1, -1, 640, 480}, win::Rect_t{0, 0, 1, 1}, win::RegBinary,
                           {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 2, 0, 0, 0xE0, 1, 0, 0});
    RoundTrip<std::wstring>(m_key, L"Text", std::wstring(L"Gr\u00fc\u00dfe \U0001F680"), std::wstring(),
                            win::RegSz, {'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, ' ', 0, 0x3D, 0xD8, 0x80, 0xDE, 0, 0});

    EXPECT_EQ(m_key.GetValueCount(), 9u);
    EXPECT_EQ(m_key.GetValueName(0), L"Bool");
    EXPECT_EQ(m_key.GetValueName(8), L"Text");
    EXPECT_THROW(m_key.GetValueName(9), glo::Assert_t);
}

TEST_F(Registry, UnsignedLongBeyondADwordIsOutOfRange) {
    win::RegValue_t<unsigned long> value(m_key, L"Big");
    EXPECT_THROW(value.Set(0x100000000ul), glo::OutOfRange_t);
    EXPECT_FALSE(m_key.HasValue(L"Big"));
}

TEST_F(Registry, MissingValueWithDefaultIsCreatedAndWithoutDefaultStaysMissing) {
    win::RegValue_t<bool> withDefault(m_key, L"Flag", true);
    EXPECT_EQ(Raw(L"Flag", win::RegBinary, 1), std::vector<std::uint8_t>{1});
    EXPECT_TRUE(withDefault.GetValue());

    win::RegValue_t<bool> without(m_key, L"Switch");
    EXPECT_FALSE(without.IsSet());
    EXPECT_FALSE(m_key.HasValue(L"Switch"));
    try {
        without.GetValue();
        ADD_FAILURE() << "no exception";
    } catch (const win::RegError_t&) {
        ADD_FAILURE() << "a plain RegException_t was expected";
    } catch (const win::RegException_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Reg name: '\\Switch'; ");
        EXPECT_EQ(e.GetSubId(), "");
    }
    without.Store();  // nothing cached, nothing written
    EXPECT_FALSE(m_key.HasValue(L"Switch"));
    without.Set(false);
    EXPECT_EQ(Raw(L"Switch", win::RegBinary, 1), std::vector<std::uint8_t>{0});
}

TEST_F(Registry, ValueOfTheWrongTypeIsReplacedByTheDefault) {
    const std::uint32_t dword = 1;
    m_key.SetValue(L"Flag", win::RegDword, &dword, 4);
    win::RegValue_t<bool> replaced(m_key, L"Flag", false);
    EXPECT_FALSE(replaced.GetValue());
    EXPECT_EQ(Raw(L"Flag", win::RegBinary, 1), std::vector<std::uint8_t>{0});

    struct Case_t {
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        std::uint32_t code;  // without a default
    } cases[] = {
        {win::RegDword, {1, 0, 0, 0}, win::ErrorMoreData},  // four bytes do not fit one
        {win::RegSz, {1}, win::ErrorSuccess},              // fits, but of another type
        {win::RegBinary, {}, win::ErrorSuccess},           // the right type, too short
    };
    for (const Case_t& c : cases) {
        m_key.SetValue(L"Other", c.type, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
        try {
            win::RegValue_t<bool> value(m_key, L"Other");
            ADD_FAILURE() << "type " << c.type << " accepted";
        } catch (const win::RegError_t& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(e.GetMessage().rfind(L"Reg name: '" + m_key.GetPath() + L"\\Other'; Windows Error Code: " +
                                               std::to_wstring(c.code) + L"\n",
                                           0),
                      0u)
                << std::string(e.what());
            EXPECT_EQ(e.GetSubId(), std::to_string(c.code));
        }
        EXPECT_THROW(win::ConstRegValue_t<bool>(m_key, L"Other"), win::RegError_t);
    }
}

TEST_F(Registry, StringsWithoutTerminatorOrOfTheWrongTypeAndEmptyOnes) {
    const std::uint8_t abc[] = {'a', 0, 'b', 0, 'c', 0};
    m_key.SetValue(L"NoEnd", win::RegSz, abc, sizeof abc);
    EXPECT_EQ(m_key.QueryString(L"NoEnd"), L"abc");
    const std::uint8_t odd[] = {'x', 0, 'y'};
    m_key.SetValue(L"Odd", win::RegSz, odd, sizeof odd);
    EXPECT_EQ(m_key.QueryString(L"Odd"), L"xy");

    m_key.SetString(L"Empty", L"");
    EXPECT_EQ(Raw(L"Empty", win::RegSz, 2), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(win::ConstRegValue_t<std::wstring>(m_key, L"Empty").GetValue(), L"");

    const std::uint32_t dword = 5;
    m_key.SetValue(L"Number", win::RegDword, &dword, 4);
    try {
        m_key.QueryString(L"Number");
        ADD_FAILURE() << "no exception";
    } catch (const win::RegError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorSuccess);
        EXPECT_EQ(e.GetMessage().rfind(L"Reg name: 'Number'; ", 0), 0u);  // strings name the value alone
    }
    try {
        m_key.QueryString(L"Missing");
        ADD_FAILURE() << "no exception";
    } catch (const win::RegError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorFileNotFound);
        EXPECT_EQ(e.GetMessage().rfind(L"Reg name: 'Missing'; Windows Error Code: 2\n", 0), 0u);
    }
}

TEST_F(Registry, PathsAreWalkedComponentByComponent) {
    const RegKey_t b(m_key, L"A\\B\\");
    EXPECT_EQ(b.GetName(), L"B");
    EXPECT_EQ(b.GetPath(), m_key.GetPath() + L"\\A\\B");
    EXPECT_TRUE(m_key.HasSubKey(L"A"));
    EXPECT_TRUE(m_key.HasSubKey(L"a\\b"));  // names ignore case
    EXPECT_FALSE(m_key.HasSubKey(L"A\\C"));

    EXPECT_THROW(RegKey_t(m_key, L"\\A"), glo::Assert_t);
    EXPECT_THROW(RegKey_t(m_key, L"A\\\\B"), glo::Assert_t);
    EXPECT_THROW(RegKey_t(m_key, L""), glo::Assert_t);

    try {
        RegKey_t(m_key, L"A\\Missing\\Deeper", RegKey_t::KeyReader_t());
        ADD_FAILURE() << "opened";
    } catch (const win::RegError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorFileNotFound);
        EXPECT_EQ(e.GetMessage().rfind(L"Reg name: '" + m_key.GetPath() + L"\\A\\Missing'; Windows Error Code: 2\n", 0),
                  0u);
    }
    EXPECT_FALSE(m_key.HasSubKey(L"A\\Missing"));  // the reader created nothing
}

TEST_F(Registry, ReadOnlyKeysRefuseWrites) {
    RegKey_t(m_key, L"Sub");
    const RegKey_t reader(m_key, L"Sub", RegKey_t::KeyReader_t());
    try {
        reader.SetString(L"Name", L"x");
        ADD_FAILURE() << "written";
    } catch (const win::RegError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorAccessDenied);
    }
    EXPECT_THROW(RegKey_t(reader, L"Below"), win::RegError_t);
}

TEST_F(Registry, SubKeysAreEnumeratedAndDeletedWithTheirTrees) {
    for (const wchar_t* path : {L"b\\x\\y", L"A", L"c\\z"}) {
        RegKey_t(m_key, path).SetString(L"Leaf", path);
    }
    ASSERT_EQ(m_key.GetSubKeyCount(), 3u);
    EXPECT_EQ(RegKey_t(m_key, 0u).GetName(), L"A");  // in order of their names, case ignored
    EXPECT_EQ(RegKey_t(m_key, 1u, RegKey_t::KeyReader_t()).GetPath(), m_key.GetPath() + L"\\b");
    EXPECT_THROW(RegKey_t(m_key, 3u), glo::Assert_t);

    m_key.DeleteSubKey(L"B");
    EXPECT_EQ(m_key.GetSubKeyCount(), 2u);
    EXPECT_FALSE(m_key.HasSubKey(L"b\\x"));
    m_key.DeleteSubKey(1u);  // "c"
    ASSERT_EQ(m_key.GetSubKeyCount(), 1u);
    EXPECT_EQ(RegKey_t(m_key, L"A").QueryString(L"Leaf"), L"A");
}

// The settings file goes under keys that are open, by another program's
// hand: removed (with or without its folder), or left cut short or with the
// key's own header damaged (and set aside). A key open for writing stands
// for its path: it reads as empty, and a write makes its path again beside
// what the file holds then; one open only for reading is told deleted.
TEST_F(Registry, AKeyWhoseFileWentIsMadeAgainByItsNextWrite) {
    namespace fs = std::filesystem;
    const fs::path hive = win::GetHiveFilePath(win::RegRoot_t::CurrentUser);
    const auto rewrite = [&](const std::function<std::string(std::string)>& change) {
        std::string text = wintest::ReadWholeFile(hive);
        wintest::WriteWholeFile(hive.string() + ".new", change(text));
        fs::rename(hive.string() + ".new", hive);
    };
    const std::string header = "[" + std::string(m_key.GetPath().begin() + 18, m_key.GetPath().end()) + "\\Below]";
    const struct {
        const char* how;
        std::function<void()> damage;
        std::size_t setAside;
    } cases[] = {
        {"removed", [&] { fs::remove(hive); }, 0},
        {"removed with its folder", [&] { fs::remove_all(hive.parent_path()); }, 0},
        {"cut short", [&] { rewrite([](std::string text) { return text.substr(0, text.size() / 2); }); }, 1},
        {"its key's header damaged",
         [&] {
             rewrite([&](std::string text) {
                 const std::size_t at = text.find(header);
                 EXPECT_NE(at, std::string::npos) << text;
                 return text.replace(at + header.size() - 1, 1, "");
             });
         },
         1},
    };
    for (const auto& [how, damage, setAside] : cases) {
        SCOPED_TRACE(how);
        const RegKey_t key(m_key, L"Below");
        win::RegValue_t<int> kept(key, L"Kept", 1);
        key.SetString(L"Other", L"before");
        const RegKey_t reader(m_key, L"Below", RegKey_t::KeyReader_t());
        damage();
        try {
            reader.HasValue(L"Kept");
            ADD_FAILURE() << "a reader of a key that went read it";
        } catch (const win::RegError_t& failure) {
            EXPECT_EQ(failure.GetCode(), win::ErrorKeyDeleted);
        }
        try {
            EXPECT_FALSE(key.HasValue(L"Other"));
            EXPECT_EQ(key.GetSubKeyCount(), 0u);
            kept.Set(2);
            RegKey_t(key, L"Sub").SetString(L"Made", L"below");
        } catch (const win::RegError_t& failure) {
            ADD_FAILURE() << "code " << failure.GetCode();
        }
        const RegKey_t again(m_key, L"Below", RegKey_t::KeyReader_t());
        EXPECT_EQ(win::ConstRegValue_t<int>(again, L"Kept").GetValue(), 2);
        EXPECT_EQ(RegKey_t(again, L"Sub", RegKey_t::KeyReader_t()).QueryString(L"Made"), L"below");
        EXPECT_FALSE(again.HasValue(L"Other"));
        const std::vector<win::RegistrySetAside_t> asides = win::TakeRegistrySetAside();
        EXPECT_EQ(asides.size(), setAside);
        for (const win::RegistrySetAside_t& aside : asides) {
            fs::remove(aside.aside);
        }
        m_key.DeleteSubKey(L"Below");
    }
}

// One value goes, its neighbours and the hive file's other keys stay; a
// missing value and a read-only key are refused.
TEST_F(Registry, ASingleValueIsDeletedAndTheRestKept) {
    const RegKey_t key(m_key, L"Values");
    key.SetString(L"InstallDir", L"/opt/Vorlix");
    key.SetString(L"Theme", L"dark");
    RegKey_t(key, L"Settings").SetString(L"Units", L"metric");

    key.DeleteValue(L"installdir");  // names match with case ignored
    EXPECT_FALSE(key.HasValue(L"InstallDir"));
    EXPECT_EQ(key.GetValueCount(), 1u);
    EXPECT_EQ(key.QueryString(L"Theme"), L"dark");
    EXPECT_EQ(RegKey_t(key, L"Settings", RegKey_t::KeyReader_t()).QueryString(L"Units"), L"metric");
    const std::string text = wintest::ReadWholeFile(win::impl::HiveFilePath(win::RegRoot_t::CurrentUser));
    EXPECT_EQ(text.find("\"InstallDir\"=sz:\"/opt/Vorlix\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Theme\"=sz:\"dark\""), std::string::npos) << text;

    try {
        key.DeleteValue(L"InstallDir");
        ADD_FAILURE() << "deleted twice";
    } catch (const win::RegError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorFileNotFound);
    }
    const RegKey_t reader(m_key, L"Values", RegKey_t::KeyReader_t());
    try {
        reader.DeleteValue(L"Theme");
        ADD_FAILURE() << "deleted through a read-only key";
    } catch (const win::RegError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorAccessDenied);
    }
    EXPECT_TRUE(key.HasValue(L"Theme"));
}

TEST_F(Registry, ValuesKeepTheirKeyOpen) {
    glo::Optional_t<win::RegValue_t<int>> holder;
    win::RegKeyHandle_t* handle = nullptr;
    {
        const RegKey_t key(m_key, L"Short\\Lived");
        handle = key.GetHandle().Get();
        holder = win::RegValue_t<int>(key, L"Count", 3);
        EXPECT_EQ(handle->GetRefCount(), 2);
    }
    EXPECT_EQ(handle->GetRefCount(), 1);
    holder.Get().Set(4);
    EXPECT_EQ(win::ConstRegValue_t<int>(RegKey_t(m_key, L"Short\\Lived"), L"Count").GetValue(), 4);
}

TEST_F(Registry, ProgramKeys) {
    EXPECT_EQ(win::GetProgramSettingsKey().GetPath(), L"HKEY_CURRENT_USER\\Software\\Vorlix\\Skyferry\\Settings");
    EXPECT_EQ(win::GetMakerUserKey().GetName(), L"Vorlix");
    EXPECT_EQ(win::GetCurrentUserKey().GetPath(), L"HKEY_CURRENT_USER");

    const RegKey_t software(win::GetLocalMachineKey(), L"Software");
    software.DeleteSubKey(L"Vorlix");
    try {
        win::GetMakerMachineKey();
        ADD_FAILURE() << "opened";
    } catch (const win::RegError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorFileNotFound);
        EXPECT_EQ(e.GetMessage().rfind(L"Reg name: 'HKEY_LOCAL_MACHINE\\Software\\Vorlix'; ", 0), 0u);
    }
    RegKey_t(software, L"Vorlix\\FaultCourier").SetString(L"InstallDir", L"/opt/faultcourier");
    EXPECT_EQ(win::GetMakerMachineKey().GetPath(), L"HKEY_LOCAL_MACHINE\\Software\\Vorlix");  // tried again
    EXPECT_TRUE(win::HasMakerMachineKey());
    const win::ConstRegValue_t<std::wstring> installDir(
        RegKey_t(win::GetMakerMachineKey(), L"FaultCourier", RegKey_t::KeyReader_t()), L"InstallDir");
    EXPECT_EQ(installDir.GetValue(), L"/opt/faultcourier");
    software.DeleteSubKey(L"Vorlix");
}

TEST_F(Registry, HiveIsReadableTextInTheRegistryFolder) {
    RegKey_t(m_key, L"Text").SetString(L"Path", L"C:\\Apps \"quoted\" 100%");
    const std::string path = win::impl::HiveFilePath(win::RegRoot_t::CurrentUser);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(std::getenv("VORLIX_REGISTRY_DIR")));
    const std::string text = wintest::ReadWholeFile(path);
    const std::string name(m_name.begin(), m_name.end());
    EXPECT_NE(text.find("\n[Software\\VorlixTests\\" + name + "\\Text]\n"
                        "\"Path\"=sz:\"C:\\Apps %{22}quoted%{22} 100%{25}\"\n"),
              std::string::npos)
        << text;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// An installer finds the hive files to set their owner and modes; a rewrite
// keeps the machine hive readable by everyone.
TEST_F(Registry, HiveFilesAreNamedForInstallers) {
    const std::string folder = std::getenv("VORLIX_REGISTRY_DIR");
    EXPECT_EQ(win::GetHiveFilePath(win::RegRoot_t::CurrentUser), folder + "/HKEY_CURRENT_USER.txt");
    const std::string machine = win::GetHiveFilePath(win::RegRoot_t::LocalMachine);
    EXPECT_EQ(machine, folder + "/HKEY_LOCAL_MACHINE.txt");
    const RegKey_t key(win::GetLocalMachineKey(), L"Software\\VorlixTests\\" + m_name);
    ASSERT_EQ(::chmod(machine.c_str(), 0600), 0);
    key.SetString(L"Value", L"rewritten");
    struct stat info {};
    ASSERT_EQ(::stat(machine.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    RegKey_t(win::GetLocalMachineKey(), L"Software").DeleteSubKey(L"VorlixTests");
}

TEST(RegistryHive, TextRoundTripsEveryName) {
    win::impl::RegNode_t root;
    root.values.push_back({L"", win::RegSz, {'r', 0, 0, 0}});
    win::impl::RegNode_t& key = win::impl::AddSubKey(root, L"K%ey]\n\u00e9");
    key.values.push_back({L"\"quoted\" \\ %{}", win::RegBinary, {}});
    key.values.push_back({L"dword", win::RegDword, {1, 2, 3, 4}});
    key.values.push_back({L"short dword", win::RegDword, {1}});
    key.values.push_back({L"lone surrogate", win::RegSz, {0x00, 0xD8, 'a', 0, 0, 0}});
    key.values.push_back({L"no terminator", win::RegSz, {'a', 0}});
    key.values.push_back({L"multi", win::RegMultiSz, {'a', 0, 0, 0, 0, 0}});
    key.values.push_back({std::wstring(1, wchar_t(0x110000)), win::RegQword, {1, 2, 3, 4, 5, 6, 7, 8}});
    win::impl::AddSubKey(key, L"Empty");

    const std::string text = win::impl::WriteHive(root, "TEST");
    win::impl::RegNode_t read;
    const win::impl::HiveRead_t outcome = win::impl::ReadHive(text, read);
    ASSERT_TRUE(outcome.usable) << text;
    EXPECT_TRUE(outcome.leftOut.empty()) << text;
    EXPECT_EQ(win::impl::WriteHive(read, "TEST"), text);
    ASSERT_EQ(read.subKeys.size(), 1u);
    const win::impl::RegNode_t& again = read.subKeys[0];
    EXPECT_EQ(again.name, key.name);
    ASSERT_EQ(again.values.size(), key.values.size());
    for (std::size_t i = 0; i < key.values.size(); ++i) {
        EXPECT_EQ(again.values[i].name, key.values[i].name) << i;
        EXPECT_EQ(again.values[i].type, key.values[i].type) << i;
        EXPECT_EQ(again.values[i].data, key.values[i].data) << i;
    }
    EXPECT_EQ(again.subKeys.size(), 1u);
    EXPECT_NE(text.find("\"dword\"=dword:04030201\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"short dword\"=hex(4):01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[K%{25}ey]%{A}\u00e9]\n"), std::string::npos) << text;
}

// What a hand edit leaves: a byte-order mark, indentation and a short dword
// are taken; a line that cannot be read is left out (a header with the
// values below it) and the rest kept; a text of which nothing can be read is
// no hive.
TEST(RegistryHive, LinesThatCannotBeReadAreLeftOutAndTheRestKept) {
    struct Case_t {
        std::string text;
        const char* read;  // what is read, as a hive text; null: no hive
        std::vector<std::size_t> leftOut;
    };
    const std::vector<Case_t> cases{
        {"\xEF\xBB\xBF[A]\r\n  \"x\"=dword:7  \r\n\t\"y\"=sz:\" b \"\n",
         "[A]\n\"x\"=dword:00000007\n\"y\"=sz:\" b \"\n", {}},
        {"; comment\r\n# too\n\n  \n[A]\r\n\"x\"=binary:\n\"X\"=binary:01\n", "[A]\n\"X\"=binary:01\n", {}},
        {"[A]\n\"x\"=binary:1\n\"y\"=binary:02\n", "[A]\n\"y\"=binary:02\n", {2}},
        {"[A]\n\"x\"=binary:01\n[B%{zz}]\n\"y\"=binary:02\n[C]\n\"z\"=binary:03\n",
         "[A]\n\"x\"=binary:01\n[C]\n\"z\"=binary:03\n", {3, 4}},
        {"[A\\B%{5C}C]\n\"v\"=binary:01\n[%{5c}]\n[D]\n\"w\"=hex(a):00\n\"x\"=dword:123456789\n", "[D]\n",
         {1, 2, 3, 5, 6}},
        {"[A]\n\"x\"=binary:00,\n\"y\"=sz:\"\xC3\x28\"\ngarbage\n", "[A]\n", {2, 3, 4}},
        {"garbage\n", nullptr, {}},
        {"[A\\\\B]\n", nullptr, {}},
        {"\"x\"=sz:\"a\n", nullptr, {}},
        {std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), nullptr, {}},
    };
    for (const Case_t& c : cases) {
        win::impl::RegNode_t root;
        const win::impl::HiveRead_t outcome = win::impl::ReadHive(c.text, root);
        EXPECT_EQ(outcome.usable, c.read != nullptr) << c.text;
        EXPECT_EQ(outcome.leftOut, c.leftOut) << c.text;
        win::impl::RegNode_t expected;
        if (c.read != nullptr) {
            ASSERT_TRUE(win::impl::ReadHive(c.read, expected).usable) << c.read;
        }
        EXPECT_EQ(win::impl::WriteHive(root, "T"), win::impl::WriteHive(expected, "T")) << c.text;
    }
}

// What the store wrote before hives had their end line, read as it was then.
constexpr char kHiveOfTheFirstForm[] = R"(; Vorlix registry hive HKEY_CURRENT_USER
""=sz:"r"

[K%{25}ey]%{A})" "\xC3\xA9" R"(]
"%{22}quoted%{22} \ %{25}{}"=binary:
"short dword"=hex(4):01
"lone surrogate"=sz:"%{D800}a"

[K%{25}ey]%{A})" "\xC3\xA9" R"(\Empty]

[Software]

[Software\Vorlix]

[Software\Vorlix\Skyferry]

[Software\Vorlix\Skyferry\Settings]
"ShowDebug"=binary:01
"LastDevice"=sz:"Card %{22}%{25})" "\xC3\xA9\xF0\x9F\x98\x80" R"("
"Port"=dword:0000000A
"Other"=hex(7):41,00,00,00,00,00
)";

win::impl::RegNode_t HiveOfTheFirstForm() {
    win::impl::RegNode_t root;
    root.values.push_back({L"", win::RegSz, {'r', 0, 0, 0}});
    win::impl::RegNode_t& key = win::impl::AddSubKey(root, L"K%ey]\n\u00e9");
    key.values.push_back({L"\"quoted\" \\ %{}", win::RegBinary, {}});
    key.values.push_back({L"short dword", win::RegDword, {1}});
    key.values.push_back({L"lone surrogate", win::RegSz, {0x00, 0xD8, 'a', 0, 0, 0}});
    win::impl::AddSubKey(key, L"Empty");
    win::impl::RegNode_t& software = win::impl::AddSubKey(root, L"Software");
    win::impl::RegNode_t& settings =
        win::impl::AddSubKey(win::impl::AddSubKey(win::impl::AddSubKey(software, L"Vorlix"), L"Skyferry"), L"Settings");
    settings.values.push_back({L"ShowDebug", win::RegBinary, {1}});
    // "Card "%é" and U+1F600 in UTF-16
    settings.values.push_back({L"LastDevice", win::RegSz, {'C', 0, 'a', 0, 'r', 0, 'd', 0, ' ', 0, '"', 0, '%', 0,
                                                            0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}});
    settings.values.push_back({L"Port", win::RegDword, {10, 0, 0, 0}});
    settings.values.push_back({L"Other", win::RegMultiSz, {'A', 0, 0, 0, 0, 0}});
    return root;
}

// A hive the store writes ends with its end line: cut short anywhere before
// it (at a line break, inside a value, inside the first line), it is no
// hive. Lines a user adds below the end line are read, and hives of the first
// form, which have no end line, read as they did.
TEST(RegistryHive, AHiveCutShortIsNoHive) {
    const win::impl::RegNode_t tree = HiveOfTheFirstForm();
    const std::string text = win::impl::WriteHive(tree, "HKEY_CURRENT_USER");
    ASSERT_EQ(text.substr(text.size() - 15), "\n; end of hive\n");
    for (std::size_t cut = 0; cut + 1 < text.size(); ++cut) {
        win::impl::RegNode_t root;
        const win::impl::HiveRead_t outcome = win::impl::ReadHive(std::string_view(text).substr(0, cut), root);
        EXPECT_FALSE(outcome.usable) << text.substr(0, cut);
        EXPECT_TRUE(root.subKeys.empty() && root.values.empty()) << cut;
    }
    for (const std::string& whole : {text, text.substr(0, text.size() - 1), text + "\"Added\"=dword:1\n"}) {
        win::impl::RegNode_t root;
        const win::impl::HiveRead_t outcome = win::impl::ReadHive(whole, root);
        EXPECT_TRUE(outcome.usable && outcome.leftOut.empty()) << whole;
        EXPECT_EQ(win::impl::FindKey(root, {L"Software", L"Vorlix", L"Skyferry", L"Settings"})->values.size(),
                  whole.size() > text.size() ? 5u : 4u);
    }

    win::impl::RegNode_t first;
    const win::impl::HiveRead_t outcome = win::impl::ReadHive(kHiveOfTheFirstForm, first);
    EXPECT_TRUE(outcome.usable && outcome.leftOut.empty());
    EXPECT_EQ(win::impl::WriteHive(first, "HKEY_CURRENT_USER"), text);
}

// A machine hive that cannot be read whole reads as far as it can (nothing
// of one cut short) and is never overwritten (in a process of its own, with a
// registry of its own).
TEST(RegistryFile, DamagedMachineHiveReadsWhatItCanAndIsLeftAlone) {
    const wintest::ScratchFolder_t registry;
    const std::string path = registry / "HKEY_LOCAL_MACHINE.txt";
    const std::vector<std::string> environment{"VORLIX_REGISTRY_DIR=" + registry.Path()};
    const std::string output = registry / "output.txt";
    const std::string title =
        "; Vorlix registry hive HKEY_LOCAL_MACHINE, whole only with its last line \"; end of hive\"\n";
    for (const auto& [damaged, found] : {std::pair<std::string, int>{"[Software]\nnot a value line\n", 0},
                                         std::pair<std::string, int>{title + "\n[Software]\n", 1}}) {
        wintest::WriteWholeFile(path, damaged);
        EXPECT_EQ(wintest::HelperProcess_t({"machine-has", "Software"}, environment, output).Wait(), found) << damaged;
        EXPECT_EQ(wintest::HelperProcess_t({"machine-create", "New"}, environment, output).Wait(), 3);
        EXPECT_EQ(wintest::ReadWholeFile(output), "RegError 1015\n");
        EXPECT_EQ(wintest::ReadWholeFile(path), damaged);
    }

    wintest::WriteWholeFile(path, "[Software]\n");
    EXPECT_EQ(wintest::RunHelper({"machine-has", "software"}, environment), 0);
    EXPECT_EQ(wintest::RunHelper({"machine-create", "New"}, environment), 0);
    EXPECT_EQ(wintest::ReadWholeFile(path), title + "\n[New]\n\n[Software]\n\n; end of hive\n");
}

// Folders every user may pass through up to the path.
bool ReachableByEveryone(const std::filesystem::path& path) {
    for (std::filesystem::path p = path; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (p == p.root_path()) {
            break;
        }
    }
    return true;
}

// A user's hive that cannot be read whole is kept aside as it was, once, and
// the program goes on: with an empty hive after garbage, a hive cut short or
// a file the user cannot read (as a plain user: root reads any file); with
// the rest after a line that cannot be read, which is told.
TEST(RegistryFile, AUserHiveNotReadWholeIsKeptAsideAndTheProgramGoesOn) {
    struct Case_t {
        const char* name;
        std::string text;
        bool unreadable;
        std::string told;  // after "aside <hive> <file>"
        std::string kept;  // what the new hive holds of the old
    };
    const std::string settings = "[Software\\Vorlix\\Skyferry\\Settings]\n";
    const std::vector<Case_t> cases{
        {"garbage", std::string("\x7f" "ELF\x02\x01\x01\0\0\0 garbage", 19), false, "", ""},
        {"cut short",
         "; Vorlix registry hive HKEY_CURRENT_USER, whole only with its last line \"; end of hive\"\n\n" + settings +
             "\"Port\"=dword:0000000A\n",
         false, "", ""},
        {"one bad value", settings + "\"LastDevice\"=binary:zz,01\n\"Port\"=dword:0000000A\n", false, " lines 2",
         "\"Port\"=dword:0000000A\n"},
        {"unreadable", "[Software]\n", true, "", ""}};
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && ::geteuid() != 0) {
            continue;  // needs root to run the helper as another user
        }
        const wintest::ScratchFolder_t scratch;
        ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
        const std::string registry = scratch / "registry";
        ASSERT_EQ(::mkdir(registry.c_str(), 0700), 0);
        const std::string hive = registry + "/HKEY_CURRENT_USER.txt";
        wintest::WriteWholeFile(hive, c.text);
        std::vector<std::string> arguments{"user-start"};
        if (c.unreadable) {
            if (!ReachableByEveryone(scratch.Path())) {
                GTEST_SKIP() << "the build folder is closed to other users";
            }
            ASSERT_EQ(::chown(registry.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(hive.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(hive.c_str(), 0), 0);
            arguments.insert(arguments.begin(), {"as-user", "65534"});
        }
        const std::vector<std::string> environment{"VORLIX_REGISTRY_DIR=" + registry, "TMPDIR=" + scratch.Path()};
        const std::string output = scratch / "output.txt";
        ASSERT_EQ(wintest::HelperProcess_t(arguments, environment, output).Wait(), 0)
            << wintest::ReadWholeFile(output);
        const std::string aside = registry + "/HKEY_CURRENT_USER.unreadable-1.txt";
        EXPECT_EQ(wintest::ReadWholeFile(output), "aside " + hive + " " + aside + c.told + "\n");
        ::chmod(aside.c_str(), 0600);
        EXPECT_EQ(wintest::ReadWholeFile(aside), c.text);
        // The new hive holds what was kept and what the program wrote; a
        // second start finds nothing to set aside.
        const std::string now = wintest::ReadWholeFile(hive);
        EXPECT_NE(now.find(settings + c.kept + "\"Started\"=dword:00000001\n"), std::string::npos) << now;
        ASSERT_EQ(wintest::HelperProcess_t(arguments, environment, output).Wait(), 0);
        EXPECT_EQ(wintest::ReadWholeFile(output), "");
    }
}

// Two programs meeting the same damaged hive set it aside once, and the
// settings each then writes both survive.
TEST(RegistryFile, TwoProcessesSetADamagedHiveAsideOnce) {
    const wintest::ScratchFolder_t registry;
    const std::string hive = registry / "HKEY_CURRENT_USER.txt";
    wintest::WriteWholeFile(hive, "garbage\n");
    const std::vector<std::string> environment{"VORLIX_REGISTRY_DIR=" + registry.Path()};
    {
        wintest::HelperProcess_t first({"user-start"}, environment, registry / "first.txt");
        wintest::HelperProcess_t second({"registry-write", "Software\\Other", "v", "20"}, environment);
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(second.Wait(), 0);
    }
    EXPECT_EQ(wintest::ReadWholeFile(registry / "HKEY_CURRENT_USER.unreadable-1.txt"), "garbage\n");
    EXPECT_FALSE(std::filesystem::exists(registry / "HKEY_CURRENT_USER.unreadable-2.txt"));
    const std::string text = wintest::ReadWholeFile(hive);
    EXPECT_NE(text.find("\"Started\"=dword:00000001"), std::string::npos) << text;
    EXPECT_NE(text.find("\"v19\"=dword:00000013"), std::string::npos) << text;
}


// The machine's hive is the administrator's: users read it, only root writes.
TEST(RegistryFile, TheMachineHiveIsReadByUsersAndWrittenOnlyByRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can run the helper as another user";
    }
    const wintest::ScratchFolder_t scratch;
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
    const std::string registry = scratch / "registry";
    ASSERT_EQ(::mkdir(registry.c_str(), 0755), 0);
    if (!ReachableByEveryone(registry)) {
        GTEST_SKIP() << "the build folder is closed to other users";
    }
    const std::vector<std::string> environment{"VORLIX_REGISTRY_DIR=" + registry, "TMPDIR=" + scratch.Path()};
    ASSERT_EQ(wintest::RunHelper({"machine-create", "Software\\Vorlix"}, environment), 0);
    const std::string hive = registry + "/HKEY_LOCAL_MACHINE.txt";
    struct stat info {};
    ASSERT_EQ(::stat(hive.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    const std::string before = wintest::ReadWholeFile(hive);

    const std::string nobody = "65534";
    EXPECT_EQ(wintest::RunHelper({"as-user", nobody, "machine-has", "Software"}, environment), 0);
    const std::string output = scratch / "output.txt";
    EXPECT_EQ(wintest::HelperProcess_t({"as-user", nobody, "machine-create", "New"}, environment, output).Wait(), 3);
    EXPECT_EQ(wintest::ReadWholeFile(output), "RegFolderError 5 " + registry + "\n");
    EXPECT_EQ(wintest::ReadWholeFile(hive), before);

    EXPECT_EQ(wintest::RunHelper({"machine-create", "New"}, environment), 0);
    EXPECT_EQ(wintest::RunHelper({"as-user", nobody, "machine-has", "new"}, environment), 0);
}

// Writers that do not know of each other: every value each one writes
// survives, because each write re-reads the hive under its lock.
TEST(RegistryFile, TwoProcessesWritingOneHiveLoseNothing) {
    const RegKey_t parent(win::GetCurrentUserKey(), L"Software\\VorlixTests");
    parent.DeleteSubKey(L"Concurrent");
    constexpr int count = 60;
    {
        wintest::HelperProcess_t first({"registry-write", "Software\\VorlixTests\\Concurrent", "first", "60"});
        wintest::HelperProcess_t second({"registry-write", "Software\\VorlixTests\\Concurrent", "second", "60"});
        const RegKey_t key(parent, L"Concurrent");
        // A refused write is this test's failure, and the other thread is
        // joined however its writes end.
        const auto writeAll = [&](const std::wstring& prefix) {
            try {
                for (int i = 0; i < count; ++i) {
                    key.SetString(prefix + std::to_wstring(i), std::to_wstring(i));
                }
            } catch (const win::RegError_t& failure) {
                ADD_FAILURE() << "a write of the " << std::string(prefix.begin(), prefix.end()) << " writer failed, code "
                              << failure.GetCode();
            }
        };
        std::thread third(writeAll, L"third");
        writeAll(L"fourth");
        third.join();
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(second.Wait(), 0);
    }
    const RegKey_t key(parent, L"Concurrent", RegKey_t::KeyReader_t());
    EXPECT_EQ(key.GetValueCount(), 4u * count);
    for (int i = 0; i < count; ++i) {
        for (const wchar_t* prefix : {L"first", L"second"}) {
            std::uint32_t value = 0;
            key.QueryValue(prefix + std::to_wstring(i), win::RegDword, &value, 4);
            EXPECT_EQ(value, static_cast<std::uint32_t>(i));
        }
        EXPECT_EQ(key.QueryString(L"third" + std::to_wstring(i)), std::to_wstring(i));
    }
    // No temporary file is left behind.
    const auto folder = std::filesystem::path(win::impl::HiveFilePath(win::RegRoot_t::CurrentUser)).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
    parent.DeleteSubKey(L"Concurrent");
}

// A writer killed before its rename leaves its temporary file beside the
// hive; the next writer, holding the hive's lock, removes it, and only the
// hive's own.
TEST_F(Registry, AKilledWritersTemporaryFileGoesWithTheNextWrite) {
    const std::filesystem::path folder = std::getenv("VORLIX_REGISTRY_DIR");
    const std::vector<std::string> stale{".HKEY_CURRENT_USER.txt.4194305.0.part", ".HKEY_CURRENT_USER.txt.17.12.part"};
    const std::vector<std::string> others{".HKEY_LOCAL_MACHINE.txt.4194305.1.part",
                                          ".HKEY_CURRENT_USER.txt.notes.part", "HKEY_CURRENT_USER.txt.1.2.part"};
    for (const std::vector<std::string>* names : {&stale, &others}) {
        for (const std::string& name : *names) {
            wintest::WriteWholeFile(folder / name, std::string(4096, 'x'));
        }
    }
    m_key.SetString(L"Value", L"written");
    for (const std::string& name : stale) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    for (const std::string& name : others) {
        EXPECT_TRUE(std::filesystem::remove(folder / name)) << name;
    }
}

// A hive's lock file is its owner's alone, as whoever may open a file may
// lock it: made 0600, and one an older store left open to others is
// replaced at the next write, so that a descriptor opened on it then holds
// no writer up. No writer waits longer than the store's limit for a holder
// that does not rewrite the hive.
TEST_F(Registry, AHivesLockIsItsOwnersAloneAndNoWriteWaitsForItWithoutEnd) {
    const std::string lock = std::string(std::getenv("VORLIX_REGISTRY_DIR")) + "/HKEY_CURRENT_USER.lock";
    m_key.SetString(L"Value", L"first");
    struct stat info {};
    ASSERT_EQ(::stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A lock of its own open file description stands for another process's.
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    const int old = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(old, LOCK_SH), 0);
    auto start = std::chrono::steady_clock::now();
    m_key.SetString(L"Value", L"second");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(m_key.QueryString(L"Value"), L"second");
    struct stat replaced {};
    ASSERT_EQ(::stat(lock.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 0777, 0600u);
    EXPECT_NE(replaced.st_ino, info.st_ino);
    ::close(old);

    const std::chrono::milliseconds limit = win::impl::SetLockWait(std::chrono::milliseconds(300));
    const int held = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    start = std::chrono::steady_clock::now();
    try {
        m_key.SetString(L"Value", L"third");
        ADD_FAILURE() << "written while another held the lock";
    } catch (const win::RegError_t& failure) {
        EXPECT_EQ(failure.GetCode(), win::ErrorLockViolation);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(5));
    ::close(held);
    win::impl::SetLockWait(limit);
    EXPECT_EQ(m_key.QueryString(L"Value"), L"second");
}

// Writers that keep a hive's lock busy between them hold no writer up for
// good: the store's limit runs from the last rewrite of the hive the waiter
// saw, so one behind many others waits for as long as they go on writing.
// Here the test stands in for those writers: it holds the lock and rewrites
// the hive as a writer does (a new file renamed into its place) until the
// waiter has waited well past the limit.
TEST_F(Registry, AWriterWaitsForAsLongAsTheLockHoldersGoOnWriting) {
    m_key.SetString(L"Value", L"first");
    const std::string folder = std::getenv("VORLIX_REGISTRY_DIR");
    const std::string hive = folder + "/HKEY_CURRENT_USER.txt";
    const std::string lock = folder + "/HKEY_CURRENT_USER.lock";
    // Only a stall of this thread as long as the limit could make the waiter
    // take it for a holder that no longer writes.
    constexpr std::chrono::milliseconds limit(2000);
    const std::chrono::milliseconds before = win::impl::SetLockWait(limit);
    const int held = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> written{false};
    std::uint32_t refused = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
        try {
            m_key.SetString(L"Value", L"second");
            written = true;
        } catch (const win::RegError_t& failure) {
            refused = failure.GetCode();
        }
    });
    const std::string content = wintest::ReadWholeFile(hive);
    for (int i = 0; std::chrono::steady_clock::now() - start < limit * 5 / 4 && !written; ++i) {
        const std::string next = folder + "/.rewrite." + std::to_string(i);
        wintest::WriteWholeFile(next, content);
        ASSERT_EQ(::rename(next.c_str(), hive.c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(written) << "written while the lock was held";
    ::close(held);
    waiter.join();
    win::impl::SetLockWait(before);
    EXPECT_TRUE(written) << "refused with code " << refused;
    EXPECT_EQ(m_key.QueryString(L"Value"), L"second");
}

// The first use of the program's settings key, when the key cannot be made,
// reports its failure (the trace it writes does not wait for that key) and
// the program goes on.
TEST(RegistryFile, TheSettingsKeyThatCannotBeMadeIsReported) {
    const wintest::ScratchFolder_t scratch;
    wintest::WriteWholeFile(scratch / "file", "");
    const std::string output = scratch / "output.txt";
    EXPECT_EQ(wintest::HelperProcess_t({"set-setting", "Started", "4", "01000000"},
                                       {"VORLIX_REGISTRY_DIR=" + scratch / "file/registry", "TMPDIR=" + scratch.Path()},
                                       output)
                  .WaitAtMost(20000),
              3);
    EXPECT_EQ(wintest::ReadWholeFile(output).rfind("RegFolderError ", 0), 0u) << wintest::ReadWholeFile(output);
}

// The user's settings are never read from nor written to a folder another
// user owns (settings could have been planted there); an own folder open to
// others is closed and used.
TEST(RegistryFile, ASettingsFolderOfAnotherUserIsNotUsed) {
    const wintest::ScratchFolder_t scratch;
    const std::string registry = scratch / "registry";
    ASSERT_EQ(::mkdir(registry.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(registry.c_str(), 0777), 0);
    const std::vector<std::string> environment{"VORLIX_REGISTRY_DIR=" + registry, "TMPDIR=" + scratch.Path()};
    EXPECT_EQ(wintest::RunHelper({"set-setting", "Planted", "4", "01000000"}, environment), 0);
    EXPECT_EQ(wintest::RunHelper({"has-setting", "Planted"}, environment), 0);
    struct stat info {};
    ASSERT_EQ(::stat(registry.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    if (::geteuid() != 0) {
        return;  // a folder of another owner needs root
    }
    ASSERT_EQ(::chmod(registry.c_str(), 0777), 0);
    ASSERT_EQ(::chown(registry.c_str(), 65534, 65534), 0);
    // Nothing is read there: the settings key is missing, and making it is
    // refused, naming the folder.
    const std::string output = scratch / "output.txt";
    EXPECT_EQ(wintest::HelperProcess_t({"has-setting", "Planted"}, environment, output).Wait(), 3);
    EXPECT_EQ(wintest::ReadWholeFile(output), "RegFolderError 5 " + registry + "\n");
}

// An own settings folder that was open to others may hold what they put
// there: a hive another user owns, or a link in the hive's place (to a file
// of theirs), is no hive the program wrote. It is set aside unread and told,
// as a damaged one is, and the file a link pointed to is left as it was.
TEST(RegistryFile, AHiveSomeoneElsePutInTheFolderIsSetAsideUnread) {
    const std::string planted = "[Software\\Vorlix\\Skyferry\\Settings]\n\"Planted\"=dword:00000001\n";
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "another user's file");
        if (!link && ::geteuid() != 0) {
            continue;  // a file of another owner needs root
        }
        const wintest::ScratchFolder_t scratch;
        const std::string registry = scratch / "registry";
        ASSERT_EQ(::mkdir(registry.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(registry.c_str(), 0777), 0);
        const std::string hive = registry + "/HKEY_CURRENT_USER.txt";
        const std::string theirs = scratch / "theirs.txt";
        wintest::WriteWholeFile(link ? theirs : hive, planted);
        if (link) {
            ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
            ASSERT_EQ(::symlink(theirs.c_str(), hive.c_str()), 0);
        } else {
            ASSERT_EQ(::chown(hive.c_str(), 65534, 65534), 0);
        }
        const std::vector<std::string> environment{"VORLIX_REGISTRY_DIR=" + registry, "TMPDIR=" + scratch.Path()};
        const std::string output = scratch / "output.txt";
        ASSERT_EQ(wintest::HelperProcess_t({"user-start"}, environment, output).Wait(), 0)
            << wintest::ReadWholeFile(output);
        const std::string aside = registry + "/HKEY_CURRENT_USER.unreadable-1.txt";
        EXPECT_EQ(wintest::ReadWholeFile(output), "aside " + hive + " " + aside + "\n");
        EXPECT_EQ(wintest::RunHelper({"has-setting", "Planted"}, environment), 1);
        EXPECT_EQ(wintest::RunHelper({"has-setting", "Started"}, environment), 0);
        struct stat info {};
        ASSERT_EQ(::lstat(hive.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        if (link) {
            EXPECT_EQ(wintest::ReadWholeFile(theirs), planted);
            ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
            EXPECT_NE(info.st_mode & 0777, 0600u);
        }
    }
}

// A settings folder that is a link to a folder of the user's own is that
// folder: its settings are read and written, not refused.
TEST(RegistryFile, ASettingsFolderLinkedToAnOwnFolderIsUsed) {
    const wintest::ScratchFolder_t scratch;
    const std::string own = scratch / "kept-settings";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    const std::string registry = scratch / "registry";
    ASSERT_EQ(::symlink(own.c_str(), registry.c_str()), 0);
    const std::vector<std::string> environment{"VORLIX_REGISTRY_DIR=" + registry, "TMPDIR=" + scratch.Path()};
    EXPECT_EQ(wintest::RunHelper({"set-setting", "Kept", "4", "01000000"}, environment), 0);
    EXPECT_EQ(wintest::RunHelper({"has-setting", "Kept"}, environment), 0);
    struct stat info {};
    EXPECT_EQ(::lstat((own + "/HKEY_CURRENT_USER.txt").c_str(), &info), 0);
}

// Settings that cannot be saved name their folder and the reason: a folder
// the user may not write, at the check a program makes when it starts (with
// and without a lock file the user may take), and a full disk when a setting
// is saved.
TEST(RegistryFile, SettingsThatCannotBeSavedNameTheirFolder) {
    for (bool lockFile : {false, true}) {
        SCOPED_TRACE(lockFile ? "a lock file" : "no lock file");
        const wintest::ScratchFolder_t scratch;
        ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
        const std::string registry = scratch / "registry";
        ASSERT_EQ(::mkdir(registry.c_str(), 0755), 0);
        wintest::WriteWholeFile(registry + "/HKEY_CURRENT_USER.txt", "[Software]\n");
        if (lockFile) {
            wintest::WriteWholeFile(registry + "/HKEY_CURRENT_USER.lock", "");
            ASSERT_EQ(::chmod((registry + "/HKEY_CURRENT_USER.lock").c_str(), 0666), 0);
        }
        std::vector<std::string> arguments{"settings-check"};
        if (::geteuid() == 0) {
            if (!ReachableByEveryone(scratch.Path())) {
                GTEST_SKIP() << "the build folder is closed to other users";
            }
            arguments.insert(arguments.begin(), {"as-user", "65534"});
        } else {
            ASSERT_EQ(::chmod(registry.c_str(), 0555), 0);
        }
        const std::string output = scratch / "output.txt";
        EXPECT_EQ(wintest::HelperProcess_t(arguments, {"VORLIX_REGISTRY_DIR=" + registry, "TMPDIR=" + scratch.Path()},
                                           output)
                      .Wait(),
                  3);
        EXPECT_EQ(wintest::ReadWholeFile(output), "RegFolderError 5 " + registry + "\n");
        ::chmod(registry.c_str(), 0755);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(registry), {}), lockFile ? 2 : 1);
    }

    const RegKey_t key(win::GetCurrentUserKey(), L"Software\\VorlixTests\\FullDisk");
    {
        win::test::SyncProbe_t probe;
        probe.FailSyncs(ENOSPC);
        try {
            key.SetString(L"Value", L"written");
            ADD_FAILURE() << "saved on a full disk";
        } catch (const win::RegFolderError_t& failure) {
            EXPECT_EQ(failure.GetCode(), win::ErrorDiskFull);
            EXPECT_EQ(failure.GetFolder(), std::getenv("VORLIX_REGISTRY_DIR"));
        }
    }
    EXPECT_FALSE(key.HasValue(L"Value"));
    RegKey_t(win::GetCurrentUserKey(), L"Software\\VorlixTests").DeleteSubKey(L"FullDisk");
}

}  // namespace
