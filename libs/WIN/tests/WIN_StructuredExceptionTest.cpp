#include "WIN_StructuredException.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

TEST(StructuredException, TextsOfTheFaults) {
    const win::StructuredException_t divide("f", 1, 0xC0000094, false, 0, 0x401A2C);
    EXPECT_EQ(divide.GetMessage(), L"Integer divide by zero at program address 0x00401A2C.");
    EXPECT_EQ(divide.GetSubId(), "0x00401A2C");
    EXPECT_EQ(divide.GetFaultAddress(), 0x401A2Cu);

    EXPECT_EQ(win::StructuredException_t("f", 1, 0xC0000005, false, 0, 0x401000).GetMessage(),
              L"Read access violation at data address 0x0,\nprogram address 0x00401000.");
    EXPECT_EQ(win::StructuredException_t("f", 1, 0xC0000005, true, 0xdeadbeef, 0x401000).GetMessage(),
              L"Write access violation at data address 0xdeadbeef,\nprogram address 0x00401000.");
    EXPECT_EQ(win::StructuredException_t("f", 1, 0xE06D7363, false, 0, 0xABC).GetMessage(),
              L"Exception: 0xE06D7363 at program address 0x00000ABC.");
    // 64-bit program addresses keep all their digits.
    const win::StructuredException_t wide("f", 1, 0xC00000FD, false, 0, 0x7F12345678AB, {1, 2, 3});
    EXPECT_EQ(wide.GetMessage(), L"Stack overflow at program address 0x7F12345678AB.");
    EXPECT_EQ(wide.GetStackTrace(), (glo::StackTrace_t{1, 2, 3}));
}

TEST(StructuredException, TextIsCutToTheBuffer) {
    char buffer[12];
    EXPECT_EQ(win::FormatFaultText(buffer, sizeof buffer, 0xC0000094, false, 0, 1), 11u);
    EXPECT_STREQ(buffer, "Integer div");
}

void HookWritesToStderr(const win::FaultInfo_t& fault) {
    char text[] = "hook: code 0x00000000\n";
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        text[13 + i] = digits[(fault.code >> (28 - 4 * i)) & 0xF];
    }
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
}

__attribute__((noinline, no_sanitize("undefined"))) int ReadAddressZero() {
    volatile int* volatile address = nullptr;
    return *address;
}

// Both operands come through memory: with a known dividend an optimiser may
// work out 1 / x without a division instruction, and then nothing traps.
__attribute__((noinline, no_sanitize("undefined"))) int Divide(int a, int b) {
    volatile int dividend = a;
    volatile int divisor = b;
    return dividend / divisor;
}

volatile bool g_deeper = true;

void Recurse(volatile char* previous) {
    volatile char frame[4096];
    frame[0] = previous != nullptr ? previous[0] : 1;
    if (g_deeper) {
        Recurse(frame);
    }
    frame[1] = 0;  // no tail call
}

class FaultDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FaultDeathTest, NullReadIsReportedAndEndsTheProcess) {
    EXPECT_EXIT(
        {
            win::StructuredException_t::InstallTranslator();
            win::SetFaultHook(HookWritesToStderr);
            ReadAddressZero();
        },
        testing::KilledBySignal(SIGSEGV),
        "Fatal error: Read access violation at data address 0x0,\nprogram address 0x[0-9A-F]+\\.\n"
        "Signal: 11\nStack trace:\n.*hook: code 0xC0000005\n");
}

TEST_F(FaultDeathTest, DivisionByZero) {
    EXPECT_EXIT(
        {
            win::StructuredException_t::InstallTranslator();
            volatile int quotient = Divide(1, 0);
            (void)quotient;
        },
        testing::KilledBySignal(SIGFPE), "Fatal error: Integer divide by zero at program address 0x[0-9A-F]+\\.");
}

TEST_F(FaultDeathTest, StackOverflowIsReported) {
    EXPECT_EXIT(
        {
            win::StructuredException_t::InstallTranslator();
            Recurse(nullptr);
        },
        testing::KilledBySignal(SIGSEGV), "Fatal error: Stack overflow at program address 0x[0-9A-F]+\\.");
}

}  // namespace
