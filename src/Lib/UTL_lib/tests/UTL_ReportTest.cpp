// Debug output and error reports, outside a running kernel.
#include "OMB_testkit.h"

#include <cstring>

namespace {

// One element for each call of the sink, so a test can count the pieces as well as read them.
std::vector<std::string> g_out;

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        g_out.clear();
        // The plus turns the lambda into a plain function pointer, which cannot capture; that is
        // why the output goes to a global.
        UTL_dbg_set_sink(+[](const char* text) { g_out.emplace_back(text); });
        UTL_dbg_reset();
        UTL_dbg_set_level(0, 0);
        UTL_assert_reset();
        // The statistics outlive a test, and the exact assertion counts below hold only from zero.
        UTL_assert_stats = UTL_assert_stats_type{};
        HWM_err_reset();
    }
    void TearDown() override { UTL_dbg_set_sink(nullptr); }
};

TEST_F(Report, DebugOutputNeedsAMaskAndALevel) {
    UTL_DBG(UTL_DBG_ALWAYS, "masked %d", 1);
    EXPECT_TRUE(g_out.empty());
    UTL_dbg_set_level(1, 1);
    UTL_DBG(UTL_DBG_TRACE, "too detailed");
    UTL_DBG(UTL_DBG_ERR, "error %d", 2);
    UTL_DBG(UTL_DBG_ALWAYS, "always");
    EXPECT_EQ(g_out, (std::vector<std::string>{"error 2", "always"}));
    // The refused call leaves mask 1 and level 1 in force, so the trace line stays out and the
    // count stays 2.
    UTL_dbg_set_level(64, 1);  // out of range: ignored
    UTL_DBG(UTL_DBG_TRACE, "still too detailed");
    EXPECT_EQ(g_out.size(), 2u);
}

// The source prefix counts toward the limit: "mod.c (42) :" takes 12 of the 300 characters, which
// leaves at most 288 for the 400 given.
TEST_F(Report, DebugLinesAreCutTo300CharactersAndCanNameTheirSource) {
    UTL_dbg_set_level(UTL_DBG_ALWAYS, 3);
    const std::string long_text(400, 'x');
    UTL_dbg_printf("/some/folder/mod.c", 42, 1, "%s", long_text.c_str());
    ASSERT_EQ(g_out.size(), 1u);
    EXPECT_EQ(g_out[0].size(), 300u);
    EXPECT_EQ(g_out[0].rfind("mod.c (42) :", 0), 0u);
}

// With a null text the record carries the task's name instead. The record keeps 20 characters of
// the file name, while the debug line prints it whole.
TEST_F(Report, ReportBeforeSchedulingNamesNoTask) {
    UTL_dbg_set_level(UTL_DBG_ALWAYS, 1);
    UTL_report_err("/src/Kernel/a_rather_long_source_name.c", 77, UTL_SEV_CONTINUE, nullptr);
    const HWM_err_rpt_type& r = UTL_assert_stats.last_report;
    EXPECT_EQ(r.code, -44);
    EXPECT_EQ(r.task_id, 0xFFFFu);
    EXPECT_EQ(r.line, 77u);
    EXPECT_STREQ(r.file, "a_rather_long_source");
    EXPECT_STREQ(r.text, "TSKNOTPWRP");
    EXPECT_EQ(UTL_assert_stats.asserts, 0u);
    ASSERT_FALSE(g_out.empty());
    EXPECT_EQ(g_out[0], "UTL_continue: task = TSKNOTPWRP, file = a_rather_long_source_name.c, line = 77.\n");
}

// SetUp left mask and level at 0, so the line can only be printed if the report raises them
// itself. The 120 characters are cut to 99.
TEST_F(Report, AssertingReportCarriesItsTextAndRaisesTheDebugLevel) {
    const std::string text(120, 't');
    UTL_report_err("x.c", 5, UTL_SEV_ASSERT, text.c_str());
    const HWM_err_rpt_type& r = UTL_assert_stats.last_report;
    EXPECT_EQ(r.code, -5);
    EXPECT_EQ(std::strlen(r.text), 99u);
    EXPECT_EQ(UTL_assert_stats.asserts, 1u);
    EXPECT_STREQ(UTL_assert_stats.assert_file, "UTL_assert.c");
    bool printed = false;
    for (const std::string& line : g_out)
        printed |= line.find("UTL_assert: task = TSKNOTPWRP, file = x.c, line = 5.") != std::string::npos;
    EXPECT_TRUE(printed);
}

TEST_F(Report, ReportRecordIs588Bytes) {
    EXPECT_EQ(sizeof(HWM_err_rpt_type), 588u);
    EXPECT_EQ(offsetof(HWM_err_rpt_type, line), 460u);
    EXPECT_EQ(offsetof(HWM_err_rpt_type, file), 464u);
}

// This line appears even with the mask at 0.
TEST_F(Report, PlainAssertionNamesFalseWithItsFileAndLine) {
    UTL_assert_false("/a/b/c.c", 9);
    ASSERT_EQ(g_out.size(), 1u);
    EXPECT_EQ(g_out[0], "Assertion failed: FALSE, file c.c, line 9\n");
}

}  // namespace
