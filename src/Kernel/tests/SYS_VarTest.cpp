// System variables: defaults, widths, the text, the time, refused numbers
// and the user-side calls.
#include "OMB_testkit.h"

#include <cstring>

#include "SYS_var.h"

namespace {

class Var : public omb::KernelTest {};

template <typename T>
T Read(uint32_t id) {
    // Starts at zero, so a read that copies nothing returns 0. T must be at least as wide as the
    // variable, because the copy moves the variable's own width whatever T is.
    T value{};
    SYS_pvg_var_ctrl(id, &value);
    return value;
}

TEST_F(Var, CardBuildStartUpSetsTheDefaults) {
    sys_var_set_defaults();
    // The order matters: the defaults alone leave variable 25 at 4, and this call then brings it
    // to 1. The last check of the test sets the defaults again and finds 4.
    sys_var_init_card_build();
    EXPECT_EQ(Read<uint32_t>(25), 1u);
    EXPECT_EQ(Read<uint16_t>(0), 1343);
    EXPECT_EQ(Read<uint8_t>(21), 2);
    char text[SYS_VAR_TEXT_LEN];
    // With the buffer full of 'x', an empty string can only come from a terminator that the read
    // wrote.
    std::memset(text, 'x', sizeof text);
    SYS_pvg_var_ctrl(1, text);
    EXPECT_STREQ(text, "");
    struct Default {
        uint32_t id;
        uint32_t value;
    };
    const Default bytes[] = {{3, 0}, {8, 0}, {10, 1}, {14, 0}, {15, 0}, {16, 0},
                             {19, 0}, {20, 1}, {22, 0}, {23, 2}};
    for (const Default& d : bytes)
        EXPECT_EQ(Read<uint8_t>(d.id), d.value) << d.id;
    const Default words[] = {{11, 0}, {12, 0}, {13, 0}, {18, 1}};
    for (const Default& d : words)
        EXPECT_EQ(Read<uint32_t>(d.id), d.value) << d.id;
    sys_var_set_defaults();
    EXPECT_EQ(Read<uint32_t>(25), 4u);
}

TEST_F(Var, EachVariableMovesOnlyItsOwnWidth) {
    // The 0xAA bytes are markers: a one-byte read must leave buf[1] alone, and a two-byte read
    // must leave buf[2] alone.
    uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    const uint8_t seven = 7;
    // The control takes one non-const pointer for reads and sets alike, hence the cast; a set
    // takes its value from there.
    SYS_pvg_var_ctrl(SYS_VAR_SET_8, const_cast<uint8_t*>(&seven));
    SYS_pvg_var_ctrl(SYS_VAR_RD_8, buf);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[1], 0xAA);
    const uint16_t v0 = 0xBEEF;
    SYS_pvg_var_ctrl(SYS_VAR_SET_0, const_cast<uint16_t*>(&v0));
    std::memset(buf, 0xAA, sizeof buf);
    SYS_pvg_var_ctrl(SYS_VAR_RD_0, buf);
    // The low byte comes first: 0xEF in buf[0] and 0xBE in buf[1] give 0xEF | 0xBE << 8 = 0xBEEF.
    EXPECT_EQ(buf[0] | buf[1] << 8, 0xBEEF);
    EXPECT_EQ(buf[2], 0xAA);
    // The number is taken as a byte.
    EXPECT_EQ(Read<uint8_t>(256 + SYS_VAR_RD_8), 7);
}

TEST_F(Var, TheTextAlwaysEndsAtItsLastByte) {
    char full[SYS_VAR_TEXT_LEN];
    // The source has no terminator at all, so reading back 39 letters shows that the last of the
    // 40 bytes is forced to zero.
    std::memset(full, 'A', sizeof full);
    SYS_pvg_var_ctrl(SYS_VAR_SET_TEXT, full);
    char back[SYS_VAR_TEXT_LEN + 1];
    std::memset(back, 'z', sizeof back);
    SYS_pvg_var_ctrl(SYS_VAR_RD_TEXT, back);
    EXPECT_EQ(std::string(back), std::string(39, 'A'));
    EXPECT_EQ(back[SYS_VAR_TEXT_LEN], 'z') << "nothing beyond the 40 bytes";

    SYS_usr_set_var_0_text(12, "cardforge");
    EXPECT_EQ(Read<uint16_t>(0), 12);
    SYS_pvg_var_ctrl(SYS_VAR_RD_TEXT, back);
    EXPECT_STREQ(back, "cardforge");
}

TEST_F(Var, TimeIsReadOnlyOnceItIsValid) {
    uint32_t secs = 0x5A5A5A5A;
    EXPECT_EQ(SYS_usr_get_time(&secs), 0);
    EXPECT_EQ(secs, 0x5A5A5A5Au) << "left untouched";
    // The second argument says whether the time is valid: with 0 the getter still returns 0 and
    // writes nothing, with 1 it returns 1 and delivers 86400.
    SYS_usr_set_time(86400, 0);
    EXPECT_EQ(SYS_usr_get_time(&secs), 0);
    EXPECT_EQ(secs, 0x5A5A5A5Au);
    SYS_usr_set_time(86400, 1);
    EXPECT_EQ(SYS_usr_get_time(&secs), 1);
    EXPECT_EQ(secs, 86400u);

    UTL_report_err("t.c", 3, UTL_SEV_CONTINUE, nullptr);
    EXPECT_EQ(UTL_assert_stats.last_report.time, 86400u) << "reports carry the valid time";
}

TEST_F(Var, NumbersWithoutAVariableAreRefused) {
    uint32_t word = 0x11111111;
    SYS_pvg_var_ctrl(2, &word);  // no variable: a failed check, then the status check
    EXPECT_EQ(word, 0x11111111u);
    // The count runs on through the test: the privileged call adds two for each refused number (2,
    // then 4), the user-side call adds one for 48 and one for the null pointer (5, 6), and the
    // failed privileged copy adds the last (7).
    ExpectAsserts(2);
    SYS_pvg_var_ctrl(48, &word);
    EXPECT_EQ(UTL_assert_stats.asserts, 4u);
    SYS_usr_var_ctrl(48, &word);  // refused before the control
    EXPECT_EQ(UTL_assert_stats.asserts, 5u);
    SYS_usr_var_ctrl(SYS_VAR_RD_25, nullptr);
    EXPECT_EQ(UTL_assert_stats.asserts, 6u);
    SYS_pvg_var_ctrl(SYS_VAR_RD_25, nullptr);  // the copy fails
    ExpectAsserts(7);
    EXPECT_STREQ(UTL_assert_stats.assert_file, "SYS_var.c");
}

TEST_F(Var, UserSideGettersAndSetters) {
    sys_var_set_defaults();
    SYS_usr_set_var_3(9);
    SYS_usr_set_var_11(0x01020304);
    SYS_usr_set_var_20(4);
    SYS_usr_set_var_25(77);
    EXPECT_EQ(SYS_usr_get_var_3(), 9);
    EXPECT_EQ(SYS_usr_get_var_11(), 0x01020304u);
    EXPECT_EQ(SYS_usr_get_var_20(), 4);
    EXPECT_EQ(SYS_usr_get_var_25(), 77u);
    // Variables 21 and 23 are not set in this test, so these two reads return the defaults.
    EXPECT_EQ(SYS_usr_get_var_21(), 2);
    EXPECT_EQ(SYS_usr_get_var_23(), 2);

    SYS_usr_set_var_14(3);
    EXPECT_EQ(SYS_usr_get_var_14(), 3);
    SYS_usr_set_var_14(4);  // 0 to 3 only
    EXPECT_EQ(SYS_usr_get_var_14(), 3);
    // The one failed check is the refused 4; the other setters and getters passed without any.
    ExpectAsserts(1);
    EXPECT_EQ(SYS_usr_get_fixed_byte(), 1);
    EXPECT_EQ(SYS_usr_get_fixed_word(), 0u);
}

}  // namespace
