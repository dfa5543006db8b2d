// The Palm layer over an installed desktop and without one: library results
// become plm::Error_t, registrations become conduits, texts are cut and sorted
// as the desktop's buffers and lists are.
#include "PLM_Desktop.h"
#include "PLM_Exception.h"
#include "PLM_Libraries.h"
#include "PLM_UserData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A desktop whose answers the test sets through three fields: the library to report as absent, the
// conduit setting, and the result code. The calls that return a code fill their output whatever
// the code is, so a caller that ignored it would return data instead of throwing.
class Desktop_t : public plm::DesktopIntf_t {
public:
    bool HasLibrary(const std::wstring& name) override { return name != missing; }
    // Given out of order, as the storage locations are, so the sorted lists the tests expect can
    // only come from the library.
    std::vector<std::wstring> GetUserNames() override { return {L"Zoe", L"Ann"}; }
    bool IsConduitRegistered(const std::string& creator) override { return creator == "TTRK"; }
    std::int32_t GetStorageLocations(const std::wstring&, std::vector<std::wstring>& names) override {
        names = {L"SD", L"CF", L"MS"};
        return result;
    }
    std::int32_t GetConduitSetting(const std::wstring&, const std::wstring&, const std::wstring&,
                                   std::wstring& value) override {
        value = setting;
        return result;
    }
    std::int32_t GetStatusFilePath(const std::wstring& user, std::wstring& path) override {
        path = L"/status/" + user;
        return result;
    }

    std::wstring missing;
    std::wstring setting;
    std::int32_t result = 0;
};

class PlmUserData : public ::testing::Test {
protected:
    // The library is handed the address of a fixture member, so it is withdrawn here, before the
    // fixture and its desktop are destroyed.
    void TearDown() override { plm::SetDesktop(nullptr); }
    Desktop_t desktop;
};

TEST_F(PlmUserData, AnswersOfAnInstalledDesktop) {
    plm::SetDesktop(&desktop);
    EXPECT_TRUE(plm::IsPalmDesktopInstalled());
    // Constructing this is a check in itself: it throws when a library is absent, as the second
    // test shows.
    const plm::Libraries_t libraries;
    EXPECT_EQ(plm::GetHotSyncUserNames(), (std::vector<std::wstring>{L"Ann", L"Zoe"}));
    EXPECT_EQ(plm::GetUserStorageLocations(L"Ann"), (std::vector<std::wstring>{L"CF", L"MS", L"SD"}));
    EXPECT_EQ(plm::GetPdaStatusFilePath(L"Ann"), L"/status/Ann");
    EXPECT_NO_THROW(plm::Conduit_t("TTRK"));
    EXPECT_THROW(plm::Conduit_t("rgnL"), plm::ConError_t);

    // The settings buffer holds 259 characters and the zero.
    desktop.setting = std::wstring(300, L'x');
    // The 300 characters set above are cut to 259 without an error; the result code is still zero.
    EXPECT_EQ(plm::GetTrackConduitFileName(L"Ann").size(), 259u);
}

TEST_F(PlmUserData, LibraryResultsAndMissingLibraries) {
    plm::SetDesktop(&desktop);
    desktop.result = 7;
    // Written out as try and catch because both the code and the message are examined; the failure
    // after the call catches a return without a throw.
    try {
        plm::GetTrackConduitFileName(L"Ann");
        ADD_FAILURE() << "a library error";
    } catch (const plm::Error_t& error) {
        EXPECT_EQ(error.GetCode(), 7);
        EXPECT_EQ(error.GetMessage(), L"Error code: 7");
    }
    EXPECT_THROW(plm::GetUserStorageLocations(L"Ann"), plm::Error_t);
    // The same failing code is checked here under another exception type; the macro also accepts
    // types derived from the one named.
    EXPECT_THROW(plm::GetPdaStatusFilePath(L"Ann"), glo::CommunicationsError_t);

    desktop.missing = L"UserData.dll";
    EXPECT_FALSE(plm::IsPalmDesktopInstalled());
    // A desktop that lacks a library and no desktop at all are told apart by type:
    // UserDataMissing_t here, PalmMissing_t below.
    EXPECT_THROW(plm::Libraries_t(), plm::UserDataMissing_t);

    // No desktop at all: no libraries, and every call fails as a library would.
    plm::SetDesktop(nullptr);
    EXPECT_FALSE(plm::IsPalmDesktopInstalled());
    EXPECT_THROW(plm::Libraries_t(), plm::PalmMissing_t);
    EXPECT_THROW(plm::GetPdaStatusFilePath(L"Ann"), plm::Error_t);
    // The stub had this creator registered, so the failure comes from the absent desktop alone.
    EXPECT_THROW(plm::Conduit_t("TTRK"), plm::ConError_t);
}

}  // namespace
