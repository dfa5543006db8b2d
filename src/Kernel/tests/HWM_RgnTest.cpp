// The data-region services' status codes, the card slots and the console.
#include "OMB_testkit.h"

#include "HWM_card.h"
#include "HWM_rgn.h"
#include "SYS_err.h"

namespace {

// Checks what the data-region calls answer for the four known ids and for ids that name no region,
// then the card slots and the console. Outputs and buffers are preloaded with recognisable values,
// so an untouched output can be told from a written one. The assert count separates refusals that
// fail a check from those given by status alone.
class Rgn : public omb::KernelTest {};

TEST_F(Rgn, RegionIdsMapToTheirIndexes) {
    EXPECT_EQ(HWM_rgn_index(6), 0);
    EXPECT_EQ(HWM_rgn_index(7), 1);
    EXPECT_EQ(HWM_rgn_index(10), 2);
    EXPECT_EQ(HWM_rgn_index(21), 3);
    // The ids have gaps: 8 lies between 7 and 10 and has no index.
    EXPECT_EQ(HWM_rgn_index(8), ERR_INVAL);
}

TEST_F(Rgn, KnownRegionsAreNotLoaded) {
    HWM_rgn_init();
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint32_t id : {6u, 7u, 10u, 21u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(HWM_usr_read_rgn(id, 0, sizeof buf, buf), HWM_RGN_STS_NOT_LOADED);
        uint32_t status = 0xFFFFFFFF;
        uint8_t access = 0xFF;
        EXPECT_EQ(HWM_usr_rgn_status(id, &status, &access), HWM_RGN_STS_NOT_LOADED);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(access, 2);
    }
    EXPECT_EQ(buf[0], 1) << "nothing copied";
    EXPECT_EQ(UTL_assert_stats.asserts, 0u);
}

TEST_F(Rgn, UnknownRegionsAnswerUnknown) {
    uint32_t status = 0xFFFFFFFF;
    uint8_t access = 0xFF;
    EXPECT_EQ(HWM_pvg_rgn_status(5, &status, &access), HWM_RGN_STS_UNKNOWN);
    EXPECT_EQ(status, 0xFFFFFFFFu) << "nothing written";
    EXPECT_EQ(access, 0xFF);
    EXPECT_EQ(UTL_assert_stats.asserts, 0u);

    // Sound behaviour: a read of an unknown region is not reported as
    // success; it fails its check and answers "unknown region".
    uint8_t buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(HWM_pvg_read_rgn(8, 0, sizeof buf, buf), HWM_RGN_STS_UNKNOWN);
    EXPECT_EQ(buf[0], 9);
    ExpectAsserts(1);
}

TEST_F(Rgn, StatusIntoUnusableCallerMemoryFailsItsChecks) {
    EXPECT_EQ(HWM_pvg_rgn_status(7, nullptr, nullptr), HWM_RGN_STS_NOT_LOADED);
    // One failed check for each null output; the answer still tells the state of region 7.
    ExpectAsserts(2);
}

TEST_F(Rgn, CardSlotsAndConsole) {
    EXPECT_NE(HWM_card_present(0), 0);
    EXPECT_NE(HWM_card_present(1), 0);
    EXPECT_EQ(HWM_card_present(2), 0);
    // Counted before the console call, so the failed check belongs to the slot queries.
    ExpectAsserts(1);
    EXPECT_EQ(HWM_con_print("loading %s", "x"), 0);
}

}  // namespace
