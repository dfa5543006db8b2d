// The error codes' texts and the rule that tells an error code from a
// pointer or descriptor in the same word.
#include "OMB_testkit.h"

#include <cstring>

#include "SYS_err_str.h"

namespace {

// Pins the table of error texts, the checked lookup into it, and the macros that decide whether a
// 32-bit or pointer-sized word carries an error. Codes run downwards from 0, so the negated code
// is the table index. The lookup refuses 0 and codes beyond the table, leaving a report in the
// shared UTL_assert_stats, which the tests read back. The macros accept -45 as well, one step
// below the last code that has a text.
class ErrStr : public omb::KernelTest {};

TEST_F(ErrStr, EveryCodeHasItsTextAsTheLogPrintsIt) {
    struct Row {
        int32_t code;
        const char* text;
    };
    // The order of the rows matters: the row at index i must hold code -i, so ERR_NOMEM at index
    // 26 is -26. Texts are compared character by character, so a reworded text must change here
    // too.
    const Row rows[] = {
        {ERR_NO_ERR, "ERR_NO_ERR: there was no err"},
        {ERR_GENERIC, "ERR_GENERIC: generic error"},
        {ERR_ABNRML_PWRDN, "ERR_ABNRML_PWRDN: abnormal powerdown"},
        {ERR_AGAIN, "ERR_AGAIN: function can do more work if called again."},
        {ERR_ACCES, "ERR_ACCES: access error"},
        {ERR_ASSERT, "ERR_ASSERT: UTL_assert()"},
        {ERR_BADF, "ERR_BADF: bad file descriptor"},
        {ERR_BUSY, "ERR_BUSY: dev or system is busy"},
        {ERR_DATA_ABORT, "ERR_DATA_ABORT: cpu data abort occured"},
        {ERR_DEV_REM, "ERR_DEV_REM: device was removed (card not inserted)"},
        {ERR_DONT_EXISTS, "ERR_DONT_EXISTS: something doesnt exist"},
        {ERR_EXIST, "ERR_EXIST: something already exists"},
        {ERR_FAULT, "ERR_FAULT: illegal address"},
        {ERR_FBIG, "ERR_FBIG: file to big"},
        {ERR_INTEGRITY, "ERR_INTEGRITY: crc, checksum, ... errors"},
        {ERR_INVAL, "ERR_INVAL: invalid value"},
        {ERR_IO, "ERR_IO: IO error"},
        {ERR_IOP_CMND_PWRDN, "ERR_IOP_CMND_PWRDN:"},
        {ERR_ISDIR, "ERR_ISDIR: it is a directory"},
        {ERR_LOCK_FAILED, "ERR_LOCK_FAILED: failed to lock (unable to reserve smphr)"},
        {ERR_LOOP, "ERR_LOOP: possible infinite link loop"},
        {ERR_NAMETOOLONG, "ERR_NAMETOOLONG: supplied name is to long"},
        {ERR_NFILE, "ERR_NFILE: no more file structures"},
        {ERR_MFILE, "ERR_MFILE: no more file descriptors"},
        {ERR_NOENT, "ERR_NOENT: no entry. file or path not found"},
        {ERR_NOEXEC, "ERR_NOEXEC: file cant be executed or doesn't support mmap"},
        {ERR_NOMEM, "ERR_NOMEM: out of memory"},
        {ERR_NOSPC, "ERR_NOSPC: out of space(disk space)"},
        {ERR_NOTBLK, "ERR_NOTBLK: not a blk device"},
        {ERR_NOT_COMPLETE, "ERR_NOT_COMPLETE: something isn't complete (not complete rd,write)"},
        {ERR_NOT_EMPTY, "ERR_NOT_EMPTY: something isnt empty probably directory"},
        {ERR_NOT_SUPPORTED, "ERR_NOT_SUPPORTED: something isnt supported"},
        {ERR_NOTDIR, "ERR_NOTDIR: not a directory"},
        {ERR_NODEV, "ERR_NODEV: no such device"},
        {ERR_PERM, "ERR_PERM: no permission to perform operation"},
        {ERR_PREFETCH_ABORT, "ERR_PREFETCH_ABORT: cpu prefectch abort occured"},
        {ERR_RTL_TRAP, "ERR_RTL_TRAP: run time library trap"},
        {ERR_SPIPE, "ERR_SPIPE: seek is not supported on file"},
        {ERR_STK_OVFLOW, "ERR_STK_OVFLOW: stack overflow"},
        {ERR_TXTBSY, "ERR_TXTBSY: text file is busy. cant get or deny file write access"},
        {ERR_UNDEF_INSTR, "ERR_UNDEF_INSTR: undefined instruction"},
        {ERR_UNDEF_IRQ, "ERR_UNDEF_IRQ: undefined cpu irq"},
        {ERR_UNDEF_SWI, "ERR_UNDEF_SWI: undefined swi"},
        {ERR_EXDEV, "ERR_EXDEV: external device or different file system"},
        {ERR_ASSERT_CONTINUE, "ERR_ASSERT_CONTINUE: UTL_assert_continue()"},
    };
    // A code added without a row stops the test here, before the loop uses the row index on the
    // table.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(ERR_CODE_COUNT));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(rows[i].code, -static_cast<int32_t>(i)) << "a code is minus its index";
        EXPECT_STREQ(SYS_err_strs[i], rows[i].text);
        // ERR_NO_ERR has a text in the table, but the checked lookup returns null for 0 and files
        // a report, which would also break the count of 0 expected after the loop.
        if (rows[i].code != ERR_NO_ERR) {
            EXPECT_STREQ(SYS_err_str_check(rows[i].code), rows[i].text);
        }
    }
    EXPECT_EQ(UTL_assert_stats.reports, 0u);
}

TEST_F(ErrStr, CodesOutsideTheTableHaveNoTextAndAreReportedOnce) {
    // The table ends at -44, so -45 is the first code past it; 0 and 1 are not errors, and -1000
    // lies far outside.
    for (int32_t code : {-45, 0, 1, -1000}) {
        SCOPED_TRACE(code);
        // The count keeps growing from one pass to the next, so each pass compares with its own
        // starting value.
        const uint32_t before = UTL_assert_stats.reports;
        EXPECT_EQ(SYS_err_str_check(code), nullptr);
        EXPECT_EQ(UTL_assert_stats.reports, before + 1);
        EXPECT_EQ(UTL_assert_stats.last_severity, static_cast<uint32_t>(UTL_SEV_CONTINUE));
        EXPECT_STREQ(UTL_assert_stats.last_report.file, "SYS_err_str.c");
        // The report carries the code of the continuing assertion, not the code that was looked
        // up.
        EXPECT_EQ(UTL_assert_stats.last_report.code, ERR_ASSERT_CONTINUE);
    }
}

TEST_F(ErrStr, ThirtyTwoBitResultsAreErrorsFromMinus45Up) {
    // 0xFFFFFFD3 is -45 as a signed word, the lowest value that counts as an error.
    EXPECT_TRUE(SYS_IS_ERR32(0xFFFFFFD3u));
    EXPECT_TRUE(SYS_IS_ERR32(ERR_GENERIC));
    EXPECT_TRUE(SYS_IS_ERR32(ERR_ASSERT_CONTINUE));
    // This is -46: negative, yet no error, so testing the sign alone would not do.
    EXPECT_FALSE(SYS_IS_ERR32(0xFFFFFFD2u));
    EXPECT_FALSE(SYS_IS_ERR32(0));
    EXPECT_FALSE(SYS_IS_ERR32(0x7FFFFFFFu));
}

// The cast to uintptr_t extends the sign, so on a 64-bit host -45 becomes 0xFFFFFFFFFFFFFFD3.
// Comparing only the low half would take the address 0x00007FFFFFFFFFF0 for -16.
TEST_F(ErrStr, PointerSizedResultsCompareTheWholeWord) {
    EXPECT_TRUE(SYS_IS_ERR_PTR(static_cast<uintptr_t>(-45)));
    EXPECT_TRUE(SYS_IS_ERR_PTR(static_cast<uintptr_t>(-1)));
    EXPECT_FALSE(SYS_IS_ERR_PTR(static_cast<uintptr_t>(-46)));
    EXPECT_FALSE(SYS_IS_ERR_PTR(0u));
    int object = 0;
    EXPECT_FALSE(SYS_IS_ERR_PTR(reinterpret_cast<uintptr_t>(&object)));
    // A real address whose low 32 bits lie in the error range is no error.
    EXPECT_FALSE(SYS_IS_ERR_PTR(static_cast<uintptr_t>(0x00007FFFFFFFFFF0ull)));
    // A code put into a pointer-sized word must be recognised as an error and come back unchanged
    // when narrowed to 32 bits, here -26.
    const uintptr_t err = SYS_ERR_PTR(ERR_NOMEM);
    EXPECT_TRUE(SYS_IS_ERR_PTR(err));
    EXPECT_EQ(static_cast<int32_t>(static_cast<intptr_t>(err)), ERR_NOMEM);
}

}  // namespace
