// unity: alone (file-local names that another source of its target defines too)
// The pdasim tool builds a desktop that the Palm layer then reads.
#include "PDASIM_ScopedFolder.h"
#include "PLM_Libraries.h"
#include "PLM_PdaStatusFile.h"
#include "PLM_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

int Tool(const std::string& arguments) { return std::system((std::string(PDASIM_TOOL) + " " + arguments).c_str()); }

TEST(PdasimTool, EditsTheDesktopTheLayerReads) {
    pdasim::ScopedPalmDesktop_t scope;
    ASSERT_EQ(Tool("palm user 7 Ann AnnA"), 0);
    ASSERT_EQ(Tool("palm conduit ITST Status PdaStatus.xml"), 0);
    ASSERT_EQ(Tool("palm slots 7 1:sdig:Card 2:pose:Emulator"), 0);
    const plm::Libraries_t libraries;
    EXPECT_EQ(plm::GetUsers(), (std::map<std::wstring, std::uint32_t>{{L"Ann", 7}}));
    EXPECT_EQ(plm::GetUserSlots(L"Ann"), (std::map<std::wstring, std::uint32_t>{{L"Card", 1}}));
    EXPECT_EQ(plm::GetPdaStatusPath(7),
              scope.Desktop().GetHotSyncRoot().wstring() + L"/AnnA/Status/PdaStatus.xml");

    ASSERT_EQ(Tool("palm remove-library UserData.dll"), 0);
    EXPECT_FALSE(plm::IsPalmDesktopInstalled());
    EXPECT_NE(Tool("palm no-such-command 2>/dev/null"), 0);
}

}  // namespace
