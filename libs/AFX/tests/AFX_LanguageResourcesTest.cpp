/*
 * Checks how a language library is found, loaded, judged and put to use for the program's texts
 * and pictures. A list of locales, from the user's language down to a general fallback, is turned
 * into three-letter codes, and the first library that loads is taken. Only a library of the
 * program's version becomes the resource module; otherwise the program's own resources stay in
 * use. The language comes from LC_ALL and the resource module is shared by the whole process, so
 * the fixture sets up and restores both around each test.
 */
#include "AFX_LanguageResources.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_LoadCustomResource.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"
#include "impl/AFX_LanguageResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::wstring W(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, false); }

// A folder standing in for the program's, with language libraries copied
// into it under the names the loader looks for; the user's language is set
// for the test's length.
class LanguageLibraries : public testing::Test {
protected:
    void SetUp() override {
        // A folder per test name keeps tests that run side by side from deleting each other's
        // libraries.
        m_folder = std::filesystem::path(AFX_TEST_BINARY_DIR) /
                   ("program-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // The text is copied at once, because a later setenv may invalidate the pointer. The flag
        // tells a variable that was unset from one that was empty, so that TearDown can restore
        // either.
        const char* saved = std::getenv("LC_ALL");
        m_savedLanguage = saved != nullptr ? saved : "";
        m_hadLanguage = saved != nullptr;
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }
    void TearDown() override {
        if (m_hadLanguage) {
            ::setenv("LC_ALL", m_savedLanguage.c_str(), 1);
        } else {
            ::unsetenv("LC_ALL");
        }
        // The resource module is reset before the library files are removed, so that later tests
        // do not look up texts in a library from this folder.
        win::SetResourceModule(nullptr);
        std::filesystem::remove_all(m_folder);
    }

    // The file name is the base path's last part, the code and ".so", just what the format
    // "%s%s.so" makes of Base() and a code.
    void Install(const char* library, const std::string& code) const {
        std::filesystem::copy_file(library, m_folder / ("Skyferry" + code + ".so"));
    }
    std::wstring Base() const { return W((m_folder / "Skyferry").string()); }

    // Runs the loader over this folder and collects its messages.
    bool Load(win::ModuleHandle_t& library) {
        // The loader gets its base path and its message output as functions, which lets a test use
        // its own folder and collect the messages.
        return afx::impl::LoadLanguageResources(
            library, [this] { return Base(); }, [this](const std::wstring& text) { m_messages.push_back(text); });
    }

    std::filesystem::path m_folder;
    std::vector<std::wstring> m_messages;
    std::string m_savedLanguage;
    bool m_hadLanguage = false;
};

TEST(LanguageOrder, UserLanguageItsLanguageSystemLanguagesThenLoc) {
    std::vector<std::wstring> codes;
    // The user's locale gives FRC and then its language's main form, FRA. The system's locale goes
    // through the same two steps and gives DEU twice, as repeats are not removed.
    for (const glo::LocaleId_t locale : afx::impl::LanguageOrder(0x0C0C, 0x0407)) {
        codes.push_back(afx::impl::LanguageCode(locale));
    }
    EXPECT_EQ(codes, (std::vector<std::wstring>{L"FRC", L"FRA", L"DEU", L"DEU", L"LOC"}));
    EXPECT_EQ(afx::impl::LanguageOrder(0x0409, 0x0409).back(), win::LocaleSystemDefault);
    EXPECT_EQ(afx::impl::LanguageCode(0xFFFF), L"");  // no such locale
}

TEST_F(LanguageLibraries, TheFirstLanguageThatLoadsIsTaken) {
    ::setenv("LC_ALL", "fr_CA.UTF-8", 1);
    // Both candidates are present, so the result shows the order: FRC is missing, FRA is next, and
    // LOC is not reached.
    Install(AFX_TEST_LANGUAGE_LIBRARY, "FRA");
    Install(AFX_TEST_LANGUAGE_LIBRARY, "LOC");
    win::ModuleHandle_t library = afx::LoadLangResourceDLL(L"%s%s.so", Base());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(win::GetModuleFileName(library), Base() + L"FRA.so");  // French (Canada) missing: French

    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // There is no Japanese library here, so the search runs on to the LOC one.
    library = afx::LoadLangResourceDLL(L"%s%s.so", Base());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(win::GetModuleFileName(library), Base() + L"LOC.so");
}

TEST_F(LanguageLibraries, NamesAreFormedBesideTheProgramOnly) {
    Install(AFX_TEST_LANGUAGE_LIBRARY, "DEU");
    EXPECT_NE(afx::LoadLangDLL(L"%s%s.so", Base(), 0x0407), nullptr);
    EXPECT_EQ(afx::LoadLangDLL(L"%s%s.so", Base(), 0x0409), nullptr);  // no ENU here
    EXPECT_EQ(afx::LoadLangDLL(L"%s%s.so", L"Skyferry", 0x0407), nullptr);  // no path: not searched for
    // A format with a conversion beyond the two strings is refused, as there is no argument for
    // it.
    EXPECT_EQ(afx::LoadLangDLL(L"%s%s.so%d", Base(), 0x0407), nullptr);
    // The folder and base name take 1 + 270 + 9 = 280 characters, and "DEU.so" makes it 286.
    const std::wstring deep = L"/" + std::wstring(270, L'x') + L"/Skyferry";
    EXPECT_EQ(afx::LoadLangDLL(L"%s%s.so", deep, 0x0407), nullptr);  // longer than 273 characters
}

TEST_F(LanguageLibraries, WithoutALibraryTheProgramsOwnResourcesServe) {
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Starting from a value that is not null proves that the loader itself sets the handle to
    // null.
    win::ModuleHandle_t library = reinterpret_cast<win::ModuleHandle_t>(1);
    // Finding no library counts as success and brings no message.
    EXPECT_TRUE(Load(library));
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(win::GetResourceModule(), win::GetProgramModule());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(LanguageLibraries, ALibraryOfTheProgramsVersionBecomesTheResourceModule) {
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    Install(AFX_TEST_LANGUAGE_LIBRARY, "FRA");
    win::ModuleHandle_t library = nullptr;
    EXPECT_TRUE(Load(library));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(win::GetResourceModule(), library);
    // The French text proves that lookups now go to the library. GetText returns it with its
    // placeholders unfilled.
    EXPECT_EQ(win::ResourceString_t(4002, __FILE__, __LINE__).GetText(), L"%1$@ heure(s), %2$@ minute(s)");
    EXPECT_TRUE(m_messages.empty());
}

// A translation of the right version that lacks texts and pictures (an older
// or partial one) still serves: what it lacks comes from the program's own
// table, and the error output says once which library is incomplete.
TEST_F(LanguageLibraries, WhatALibraryLacksComesFromTheProgramsOwn) {
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    // The program's own text and picture are fetched before loading, while its own resources are
    // still in use, to compare with later.
    const std::wstring ownText = win::ResourceString_t(4003, __FILE__, __LINE__).GetText();
    const win::MemoryBlock_t ownPicture = win::LoadCustomResource(140, L"BITMAP");
    Install(AFX_TEST_LANGUAGE_LIBRARY, "FRA");
    win::ModuleHandle_t library = nullptr;
    // The capture covers just the load, so the notice has to appear then and not at the first
    // lookup of a missing text.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Load(library));
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_EQ(win::GetResourceModule(), library);

    EXPECT_EQ(win::ResourceString_t(4002, __FILE__, __LINE__).GetText(), L"%1$@ heure(s), %2$@ minute(s)");
    EXPECT_EQ(win::ResourceString_t(4003, __FILE__, __LINE__).GetText(), ownText);
    const win::MemoryBlock_t picture = win::LoadCustomResource(140, L"BITMAP");
    // Equal pointers, not just equal bytes: both calls return the program's own data in place.
    EXPECT_EQ(picture.data, ownPicture.data);
    EXPECT_EQ(picture.size, ownPicture.size);

    // One line break means one notice, however many resources the library lacks.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find((m_folder / "SkyferryFRA.so").string() + " lacks "), std::string::npos) << told;
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(LanguageLibraries, ALibraryOfAnotherVersionIsRefused) {
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    Install(AFX_TEST_OTHER_LANGUAGE_LIBRARY, "FRA");
    win::ModuleHandle_t library = nullptr;
    EXPECT_FALSE(Load(library));
    // The handle is still handed back after a refusal, so the return value, not the handle, tells
    // whether the library is in use.
    EXPECT_NE(library, nullptr);
    EXPECT_EQ(win::GetResourceModule(), win::GetProgramModule());
    EXPECT_EQ(m_messages, std::vector<std::wstring>{L"Incorrect language dll file.  Please reinstall Skyferry."});
}

TEST_F(LanguageLibraries, AFailureOnTheWayIsReported) {
    // The base path function is where the failure is brought in. The second kind would slip past a
    // handler for std::exception, so the loader has to catch everything.
    const std::function<std::wstring()> failures[] = {
        []() -> std::wstring { throw std::runtime_error("no program file"); },
        []() -> std::wstring { throw glo::ExitThread_t(); },  // not even a std::exception
    };
    for (const auto& basePath : failures) {
        // Both passes share the fixture's list, and the comparison below expects exactly one
        // message.
        m_messages.clear();
        win::ModuleHandle_t library = nullptr;
        EXPECT_FALSE(afx::impl::LoadLanguageResources(
            library, basePath, [this](const std::wstring& text) { m_messages.push_back(text); }));
        // The user sees the same general text for both failures; the exception's own text is not
        // shown.
        EXPECT_EQ(m_messages, std::vector<std::wstring>{L"There was an error initializing this Vorlix application.\n"
                                                        L"Please contact Customer Support for assistance."});
    }
}

TEST(LanguageLibrary, TheProgramsBasePath) {
    // No separator is put between the two parts, so the module directory has to bring its own at
    // the end.
    EXPECT_EQ(afx::impl::ProgramBasePath(), win::GetModuleDirectory() + L"Skyferry");
}

}  // namespace
