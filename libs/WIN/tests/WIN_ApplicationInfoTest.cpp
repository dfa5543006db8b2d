/*
 * Checks version numbers, the application information and the stop watch. Most application cases
 * start from a version block made up in memory, so that build type, builder and strings can be
 * varied at will; one case reads what the build compiled into the test program itself and compares
 * it with the program's file.
 */
#include "WIN_Error.h"
#include "WIN_ResourceTable.h"
#include "WIN_StopWatch.h"
#include "WIN_Utilities.h"
#include "WIN_VersionInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A version block as a program of the given build type carries it.
class Block_t {
public:
    explicit Block_t(const char* buildType, bool withPartNumber = true) {
        m_strings = {"ProductName", "Skyferry", "InternalName", "skyferry", "BetaEmail", "beta@example.com",
                     "ClassNameGuid", "{guid}", "BuildType", buildType, "LegalCopyright", "(C)"};
        if (withPartNumber) {
            m_strings.insert(m_strings.end(), {"PartNumber", "006-A0417-00"});
        }
        // Filled in only when the list is complete, since an insert may move the pointers that
        // data() refers to. With the part number, 14 pointers make 7 strings.
        m_info = win_VersionInfo{{2, 1, 0, 7}, 1033, 1200, m_strings.size() / 2, m_strings.data()};
    }
    win::FileMetaData_t MetaData() const { return win::FileMetaData_t(L"/opt/skyferry", m_info); }

private:
    std::vector<const char*> m_strings;
    win_VersionInfo m_info{};
};

// Stamps and official account are fixed here, so a case varies only build type and builder. The
// day is padded to two places, as the compiler's own date is.
win::ApplicationInfo_t Info(const char* buildType, const wchar_t* builder = L"jdoe") {
    return win::ApplicationInfo_t(Block_t(buildType).MetaData(), "Mar  1 2024", "13:05:09", builder, L"sqa");
}

TEST(Version, TextAndOrder) {
    EXPECT_EQ(win::Version_t(1, 2, 3, 4).ToString(), L"1.2.3.4");
    EXPECT_EQ(win::Version_t(10, 0, 65535, 0).ToString(), L"10.0.65535.0");
    EXPECT_EQ(win::Version_t(1, 2, 3, 4), win::Version_t(1, 2, 3, 4));
    EXPECT_NE(win::Version_t(1, 2, 3, 4), win::Version_t(1, 2, 3, 5));
    EXPECT_LT(win::Version_t(1, 2, 3, 4), win::Version_t(1, 3, 0, 0));
    EXPECT_LT(win::Version_t(1, 9, 9, 9), win::Version_t(2, 0, 0, 0));
}

TEST(ApplicationInfo, StampsAndVersionTextByBuildType) {
    const struct {
        const char* buildType;
        const wchar_t* versionText;
        bool stamp;
        bool builderNote;
    } cases[] = {
        {"Internal", L"2.1.0.7 Internal", true, true},
        {"Alpha", L"2.1.0.7 Alpha", true, false},
        {"Beta", L"2.1.0.7 Beta", false, false},
        {"Release", L"2.1.0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buildType);
        const win::ApplicationInfo_t info = Info(c.buildType);
        EXPECT_EQ(info.GetVersionText(), c.versionText);
        EXPECT_EQ(info.IsRelease(), std::string(c.buildType) == "Release");
        EXPECT_EQ(info.GetBuildStamp().IsSet(), c.stamp);
        if (c.stamp) {
            EXPECT_EQ(info.GetBuildStamp().Get(), L"Mar  1 2024 13:05:09");
        }
        EXPECT_EQ(info.GetBuilderNote().IsSet(), c.builderNote);
        if (c.builderNote) {
            EXPECT_EQ(info.GetBuilderNote().Get(), L"(jdoe)");
        }
    }
    EXPECT_FALSE(Info("release").IsRelease());  // exact
}

TEST(ApplicationInfo, OfficialBuildIgnoresCase) {
    EXPECT_TRUE(Info("Release", L"SQA").IsOfficialBuild());
    EXPECT_TRUE(Info("Release", L"sqa").IsOfficialBuild());
    // The whole name has to match; one character more is another account.
    EXPECT_FALSE(Info("Release", L"sqa2").IsOfficialBuild());
}

TEST(ApplicationInfo, MissingVersionStringFails) {
    // This block has no PartNumber, and that alone must make the constructor fail.
    const Block_t block("Beta", false);
    // Caught by hand because the code inside the error is checked as well as its type.
    try {
        win::ApplicationInfo_t(block.MetaData(), "d", "t", L"b", L"sqa");
        ADD_FAILURE() << "no error";
    } catch (const win::Error_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorResourceTypeNotFound);
    }
}

TEST(ApplicationInfo, TheProgramsOwnComesFromTheBuild) {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    EXPECT_EQ(info.GetProductName(), L"Skyferry");
    // The empty wide literal makes the narrow one joined to it wide too.
    EXPECT_EQ(info.GetVersion().ToString(), L"" SKYFERRY_TEST_VERSION);
    const std::wstring type = info.GetBuildType();
    EXPECT_TRUE(type == L"Internal" || type == L"Alpha" || type == L"Beta" || type == L"Release");
    EXPECT_FALSE(info.GetBuilder().empty());
    EXPECT_EQ(info.GetBuildDate().size(), 11u);  // "Mmm dd yyyy"
    EXPECT_EQ(info.GetBuildTime().size(), 8u);   // "hh:mm:ss"
    // Get hands out the same object each time, so references to it can be compared.
    EXPECT_EQ(&info, &win::ApplicationInfo_t::Get());

    // The program file itself reads as the same version.
    const win::FileMetaData_t self(L"/proc/self/exe");
    EXPECT_EQ(self.GetVersion(), info.GetVersion());
    // The pair is the language and character set of the program's version block. The outer
    // parentheses keep the macro from taking the commas as argument separators.
    EXPECT_EQ(self.GetTranslation(), (std::pair<std::uint16_t, std::uint16_t>(1033, 1200)));
    EXPECT_THROW(win::FileMetaData_t(L"/no/such/file"), win::Error_t);
}

TEST(StopWatch, MeasuresWhileRunningAndHoldsWhenStopped) {
    win::StopWatch_t watch;
    // No Start was called: the constructor sets the watch going.
    EXPECT_TRUE(watch.IsRunning());
    EXPECT_LT(watch.GetElapsed(), 60000u);
    watch.Stop();
    const std::uint32_t held = watch.GetElapsed();
    EXPECT_FALSE(watch.IsRunning());
    // Two readings after Stop must agree, whatever time passes between them.
    EXPECT_EQ(watch.GetElapsed(), held);
    watch.Start();
    EXPECT_TRUE(watch.IsRunning());
}

}  // namespace
