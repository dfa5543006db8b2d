// The unit's map files and the entry points into the unit queries, against a
// simulated unit in the device folder.

#include "SetupTestSupport.h"
#include "UnitMapActions.h"

#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Entry.h"
#include "GPSSIM_Units.h"

#include <gtest/gtest.h>

namespace {

class SetupUnitMapActions : public ::testing::Test {
protected:
    SetupUnitMapActions() {
        entry.protocols = "P000 L001 A010 T001 A100 D110 A900 A908 A918 D918";
        entry.inventory = {gpssim::InventoryItem_t{49, 1, 0, "x", "010-D1234-00", "City Maps"},
                           gpssim::InventoryItem_t{77, 2, 0, "y", "12345678", "Topo"}};
        gpssim::CreateUnit("unit", entry, true);
        // No drives: the unit itself is the only source.
        setuptest::WriteFile(scratch / "mounts", "");
        facts->mountsFile = scratch / "mounts";
    }
    ~SetupUnitMapActions() override { CUnitMapActions::CloseUnitLink(); }

    devsim::ScopedDeviceFolder_t folder;
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    setuptest::ScratchFolder scratch;
    setuptest::FactsScope facts;
};

TEST_F(SetupUnitMapActions, APluggedInUnitOfThatIdListsItsInventoryPartNumbers) {
    const std::uint32_t id = CUnitMapActions::UnitId();
    ASSERT_NE(0u, id);
    std::vector<std::wstring> list;
    ASSERT_TRUE(CUnitMapActions::ListUnitMapFiles(id, list));
    EXPECT_EQ((std::vector<std::wstring>{L"010-D1234-00", L"12345678"}), list);
    // Another unit's id: no description file anywhere either.
    EXPECT_FALSE(CUnitMapActions::ListUnitMapFiles(id + 1, list));
    EXPECT_TRUE(list.empty());
}

TEST_F(SetupUnitMapActions, EntryPointsForwardTheQueries) {
    EXPECT_EQ(1, CUnitMapActions::UnitCount());
    EXPECT_TRUE(CUnitMapActions::UnitHasProtocol(L"A900"));
    EXPECT_FALSE(CUnitMapActions::UnitHasProtocol(L"A901"));
    EXPECT_EQ(CUnitMapActions::UnitProductId() == 210 || CUnitMapActions::UnitProductId() == 404,
              CUnitMapActions::IsProduct210Or404());
}

}  // namespace
