// The factory that turns a chosen device into an aviation target.

#include "AVN_AvtnDcp.h"
#include "AVN_AvtnDevice.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_AvtnCardProgrammer.h"
#include "DVX_DataCardProgrammer.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A device of no aviation kind.
class OtherDevice_t : public dvx::Device_t {
public:
    const std::wstring& GetName() override { return m_name; }
    const dvx::DataTypes_t& GetDataTypes() override { return m_types; }

private:
    std::wstring m_name = L"Removable Disk";
    dvx::DataTypes_t m_types{0, 1, 2};
};

TEST(AviationTargetFactory, OnlyTheAviationCardProgrammerBecomesATargetHere) {
    // Nothing is plugged in: making a target opens nothing.
    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort(true, false);

    dvx::AvtnCardProgrammer_t programmer(L"USB Aviation Data Card Programmer", L"\\\\.\\vrlx1300-7");
    glo::AutoPtr_t<avn::AvtnDevice_t> target = avn::CreateAvtnDevice(programmer, abort);
    auto* dcp = dynamic_cast<avn::AvtnDcp_t*>(target.GetUnchecked());
    ASSERT_NE(dcp, nullptr);
    EXPECT_EQ(dcp->GetDevicePath(), L"\\\\.\\vrlx1300-7");

    // A plain data card programmer and any other device: no target.
    dvx::DataCardProgrammer_t dataCard(L"USB Data Card Programmer", L"\\\\.\\vrlx1200-0");
    EXPECT_EQ(avn::CreateAvtnDevice(dataCard, abort).GetUnchecked(), nullptr);
    OtherDevice_t other;
    EXPECT_EQ(avn::CreateAvtnDevice(other, abort).GetUnchecked(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(folder.GetPath()));
}

}  // namespace
