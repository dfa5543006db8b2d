// The error log with its folding of repeated assertions, the error
// shutdown, and the end of the host process after it.
#include "OMB_testkit.h"

#include <cstring>

#include "CPU_trace.h"
#include "HWM_err_rpt.h"
#include "SYS_err.h"

namespace {

// Value-initialising the report leaves its trace and text zero, so a test sees there just what the
// log or the shutdown wrote. A name longer than the file field is cut to fit and still terminated.
HWM_err_rpt_type Report(int32_t code, const char* file, uint32_t line) {
    HWM_err_rpt_type r{};
    r.code = code;
    r.line = line;
    std::snprintf(r.file, sizeof r.file, "%s", file);
    return r;
}

// The whole printed line, newlines included, so that counting it counts log entries and not other
// mentions of the assertion.
const char kAssertLine[] = "\nHWM err = -5  ERR_ASSERT: UTL_assert() \n";

class ErrLog : public omb::KernelTest {
protected:
    size_t Printed(const char* line) const { return DebugCount(line); }
};

// The window runs from the last printed entry, not from the last repeat. The calls come at 0,
// 10000, 29999 and 31000 ticks: if the silent repeat at 29999 restarted the window, the one at
// 31000 would be only 1001 ticks behind it and stay silent too.
TEST_F(ErrLog, RepeatedAssertionIsPrintedOncePerWindow) {
    StartScheduling();  // the ticks run by hand
    HWM_err_rpt_type a = Report(ERR_ASSERT, "fil_vfs.c", 120);
    HWM_err_rpt_type b = Report(ERR_ASSERT, "fil_vfs.c", 121);
    EXPECT_EQ(HWM_pvg_log_err(&a), 0);
    EXPECT_EQ(Printed(kAssertLine), 1u);
    Tick(10000);
    EXPECT_EQ(HWM_pvg_log_err(&a), 0);
    EXPECT_EQ(Printed(kAssertLine), 1u) << "10 s later: a repeat";
    Tick(19999);
    EXPECT_EQ(HWM_pvg_log_err(&a), 0);
    EXPECT_EQ(Printed(kAssertLine), 1u) << "still within 30 s of the printed one";
    Tick(1001);
    EXPECT_EQ(HWM_pvg_log_err(&a), 0);
    EXPECT_EQ(Printed(kAssertLine), 2u) << "31 s after the first";
    EXPECT_EQ(HWM_pvg_log_err(&b), 0);
    EXPECT_EQ(Printed(kAssertLine), 3u) << "another line prints at once";
    EXPECT_EQ(HWM_pvg_log_err(&a), 0);
    EXPECT_EQ(Printed(kAssertLine), 4u) << "the other line became the remembered one";
}

// All four calls fall in the same tick. The second assertion stays folded although two I/O errors
// came between, so other codes neither fold nor displace what is remembered.
TEST_F(ErrLog, OtherCodesPrintEveryTimeAndLeaveTheRememberedAssertion) {
    HWM_err_rpt_type a = Report(ERR_ASSERT_CONTINUE, "x.c", 7);
    HWM_err_rpt_type io = Report(ERR_IO, "x.c", 7);
    HWM_pvg_log_err(&a);
    HWM_pvg_log_err(&io);
    HWM_pvg_log_err(&io);
    HWM_pvg_log_err(&a);
    EXPECT_EQ(Printed("\nHWM err = -16  ERR_IO: IO error \n"), 2u);
    EXPECT_EQ(Printed("\nHWM err = -44  ERR_ASSERT_CONTINUE: UTL_assert_continue() \n"), 1u);
}

TEST_F(ErrLog, UnusableReportIsRefusedWithoutPrinting) {
    EXPECT_EQ(HWM_pvg_log_err(nullptr), ERR_FAULT);
    EXPECT_FALSE(DebugContains("HWM err"));
    ExpectAsserts(1);
}

// Sound behaviour: a code without text is logged with a fallback text.
TEST_F(ErrLog, CodeWithoutTextIsPrintedWithAFallback) {
    HWM_err_rpt_type r = Report(-45, "y.c", 1);
    EXPECT_EQ(HWM_pvg_log_err(&r), 0);
    EXPECT_TRUE(DebugContains("\nHWM err = -45  unknown error code \n"));
    // Looking up the text raises a report of its own, which is the last one recorded here.
    EXPECT_STREQ(UTL_assert_stats.last_report.file, "SYS_err_str.c") << "the missing text is reported";
}

TEST_F(ErrLog, ContinuingReportIsLoggedAndNamesItsSource) {
    // The folder part of the path is dropped before the name is printed: "/src/Kernel/hwm_card.c"
    // becomes "hwm_card.c".
    UTL_report_err("/src/Kernel/hwm_card.c", 44, UTL_SEV_CONTINUE, "card gone");
    EXPECT_TRUE(DebugContains("UTL_continue: task = TSKNOTPWRP, file = hwm_card.c, line = 44.\n"));
    EXPECT_TRUE(DebugContains("msg: card gone\n"));
    EXPECT_TRUE(DebugContains("\nHWM err = -44  ERR_ASSERT_CONTINUE: UTL_assert_continue() \n"));
    EXPECT_EQ(HWM_err_shutdown_count(), 0u);
}

TEST_F(ErrLog, FirstShutdownSavesPrintsAndLogsItsReportLaterOnesNothing) {
    HWM_err_rpt_type r = Report(ERR_IO, "hwm_nand.c", 9);
    // A pattern that is not zero tells the saved copy from the caller's report, whose trace the
    // shutdown overwrites.
    std::memset(r.trace.word, 0xEE, sizeof r.trace.word);
    HWM_err_shutdown(ERR_IO, &r);
    EXPECT_EQ(HWM_err_shutdown_count(), 1u);
    EXPECT_EQ(HWM_err_first_report()->trace.word[0], 0xEEEEEEEEu) << "saved before the trace is emptied";
    EXPECT_EQ(r.trace.word[0], 0u) << "an empty trace is stored into the report";
    EXPECT_EQ(Printed("\nHWM err shutdown = -16  ERR_IO: IO error \n"), 1u);
    EXPECT_EQ(Printed("\nHWM err = -16  ERR_IO: IO error \n"), 1u);

    // A different code is used so that anything printed for the second shutdown would show up as
    // ERR_FAULT. The call is still counted, but the first report is kept.
    HWM_err_rpt_type later = Report(ERR_FAULT, "z.c", 2);
    HWM_err_shutdown(ERR_FAULT, &later);
    EXPECT_EQ(HWM_err_shutdown_count(), 2u);
    EXPECT_FALSE(DebugContains("ERR_FAULT"));
    EXPECT_STREQ(HWM_err_first_report()->file, "hwm_nand.c");
}

TEST_F(ErrLog, FatalReportShutsDownWithItsOwnReport) {
    UTL_report_err("/a/hwm_buf.c", 310, UTL_SEV_FATAL, "buffers lost");
    EXPECT_GE(HWM_err_shutdown_count(), 1u);
    const HWM_err_rpt_type& r = *HWM_err_first_report();
    EXPECT_EQ(r.code, ERR_ASSERT);
    EXPECT_EQ(r.line, 310u);
    EXPECT_STREQ(r.file, "hwm_buf.c");
    EXPECT_STREQ(r.text, "buffers lost");
    EXPECT_EQ(r.task_id, 0xFFFFu);
    EXPECT_EQ(Printed("\nHWM err shutdown = -5  ERR_ASSERT: UTL_assert() \n"), 1u);
    ExpectAsserts(1);
}

TEST_F(ErrLog, EmptyTraceAndLoadDecoding) {
    HWM_cpu_trace_type t;
    // Filled beforehand so that the comparison fails if the call leaves a single byte of the
    // structure unwritten.
    std::memset(&t, 0x77, sizeof t);
    CPU_usr_empty_trace(&t);
    const HWM_cpu_trace_type zero{};
    EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0);
    EXPECT_EQ(sizeof t, 264u);
    CPU_pvg_empty_trace(nullptr);
    ExpectAsserts(1);

    // The second argument selects the instruction form: with 0 the load bit is bit 20, with 0x20
    // it is bit 11. Each bit is tried under both forms, so mixing them up fails.
    EXPECT_EQ(CPU_abort_is_load(1u << 20, 0), 1);
    EXPECT_EQ(CPU_abort_is_load(1u << 11, 0), 0);
    EXPECT_EQ(CPU_abort_is_load(1u << 11, 0x20), 1);
    EXPECT_EQ(CPU_abort_is_load(1u << 20, 0x20), 0) << "a compact instruction has 16 bits";
}

// Sound behaviour: after an error shutdown the kernel holds the interrupt
// lock for good, so the host process ends with a status of its own.
TEST(ErrShutdownDeathTest, EndsTheHostProcessWithItsOwnStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's standard error, so the shutdown line has to
    // arrive there before the process ends.
    EXPECT_EXIT(
        {
            UTL_dbg_set_sink(nullptr);
            HWM_err_reset();
            HWM_err_set_end(nullptr);
            HWM_err_shutdown(ERR_IO, nullptr);
        },
        ::testing::ExitedWithCode(HWM_ERR_SHUTDOWN_STATUS), "HWM err shutdown = -16  ERR_IO: IO error");
    EXPECT_EQ(HWM_ERR_SHUTDOWN_STATUS, 72);
}

}  // namespace
