// The program's dialogs are resources: the English library carries every one
// of them as the program does, and a translated library's dialogs replace the
// program's when it is the resource module.

#include "AFX_DialogResource.h"
#include "AFX_DialogTemplate.h"
#include "GLO_String.h"
#include "WIN_Library.h"
#include "WIN_ResourceTable.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string_view>

namespace {

class SkyferryDialogs : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
    void TearDown() override { win::SetResourceModule(nullptr); }
};

// The About box, its number and control ids as the program's code knows them.
constexpr std::uint32_t kAbout = 100;
constexpr std::uint32_t kSoftwareVersion = 1024;

TEST_F(SkyferryDialogs, TheEnglishLibraryCarriesEveryDialogOfTheProgram) {
    const win::Library_t library(win::GetModuleDirectory() + L"SkyferryENU.so");
    const auto function =
        reinterpret_cast<win_ResourceTableFunction>(library.GetProcAddress(WIN_RESOURCE_TABLE_FUNCTION));
    ASSERT_NE(function, nullptr);
    const win_ResourceTable* table = function();
    std::set<std::uint32_t> numbers;
    for (std::size_t i = 0; i < table->count; ++i) {
        const win_Resource& resource = table->resources[i];
        if (std::strcmp(resource.type, "DIALOG") != 0) {
            continue;
        }
        SCOPED_TRACE(resource.number);
        numbers.insert(resource.number);
        const afx::DialogTemplate_t parsed = afx::ParseDialogResource(
            std::string_view(reinterpret_cast<const char*>(resource.data), resource.size), resource.number);
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        EXPECT_EQ(afx::GetDialogTemplate(resource.number), parsed);
        ASSERT_TRUE(win::SetResourceModule(library.GetHandle()));
        EXPECT_EQ(afx::GetDialogTemplate(resource.number), parsed);
    }
    // The wizard's window and pages, the About box, the device pane, the
    // progress dialog, the built-in error dialog, and the GPS unit's transfer
    // dialog, rate pane and handheld's location pane, the Pocket PC's
    // location pane and the software-updates dialog.
    EXPECT_EQ(numbers,
              (std::set<std::uint32_t>{100, 129, 132, 133, 136, 139, 5609, 5807, 5884, 8261, 8409, 8411, 8413, 9802}));
    ASSERT_TRUE(win::SetResourceModule(nullptr));
}

TEST_F(SkyferryDialogs, ATranslatedLibrarysDialogReplacesTheProgramsOwn) {
    const afx::DialogTemplate_t& english = afx::GetDialogTemplate(kAbout);
    EXPECT_EQ(english.caption, L"About Skyferry");
    EXPECT_EQ(english.cx, 235);

    const win::Library_t library(glo::NarrowToWide(SKYFERRY_TEST_TRANSLATION, glo::Utf8CodePage, false));
    ASSERT_TRUE(win::SetResourceModule(library.GetHandle()));
    const afx::DialogTemplate_t& german = afx::GetDialogTemplate(kAbout);
    EXPECT_EQ(german.caption, L"Info \u00FCber Skyferry");
    EXPECT_EQ(german.cx, 245);
    ASSERT_EQ(german.controls.size(), english.controls.size());
    EXPECT_EQ(german.controls[1].id, kSoftwareVersion);
    EXPECT_EQ(german.controls[1].text, L"Softwareversion");
    EXPECT_EQ(german.controls[1].cx, 129);

    ASSERT_TRUE(win::SetResourceModule(nullptr));
    EXPECT_EQ(afx::GetDialogTemplate(kAbout).caption, L"About Skyferry");
}

}  // namespace
