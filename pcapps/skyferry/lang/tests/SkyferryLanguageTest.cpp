#include "AFX_LanguageResources.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// An English user's program picks SkyferryENU.so from its own folder, and
// its texts come from there.
TEST(SkyferryLanguage, TheEnglishLibraryBesideTheProgramServesTheTexts) {
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    win::ModuleHandle_t library = nullptr;
    ASSERT_TRUE(afx::LoadLanguageResources(library));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(win::GetResourceModule(), library);
    EXPECT_EQ(win::GetResourceModuleFileName(), win::GetModuleDirectory() + L"SkyferryENU.so");
    EXPECT_EQ(win::ProgramLanguageId(), 1033);
    EXPECT_EQ(win::FormatByteSize(1048576), L"1.00 MB");
    EXPECT_EQ(win::ResourceString_t(4002, __FILE__, __LINE__).GetText(), L"%1$@ hour(s), %2$@ minute(s)");
}

}  // namespace
