#include "WIN_StructuredException.h"
#include "WIN_Thread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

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

void Say(const char* text) { [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text)); }

void HookWritesToStderr(const win::FaultInfo_t& fault, win::FaultStage_t stage) {
    char text[] = "hook: fault 0x00000000\n";
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        text[14 + i] = digits[(fault.code >> (28 - 4 * i)) & 0xF];
    }
    Say(stage == win::FaultStage_t::Fault ? text : "hook: stack\n");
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

// The hook hears of the fault before anything else is done, then of its
// stack; the error channel's report comes last.
TEST_F(FaultDeathTest, NullReadIsReportedAndEndsTheProcess) {
    EXPECT_EXIT(
        {
            win::StructuredException_t::InstallTranslator();
            win::SetFaultHook(HookWritesToStderr);
            ReadAddressZero();
        },
        testing::KilledBySignal(SIGSEGV),
        "^hook: fault 0xC0000005\nhook: stack\nFatal error: Read access violation at data address 0x0,\nprogram "
        "address 0x[0-9A-F]+\\.\nSignal: 11\nStack trace:\n");
}

// Where the faulting instruction lies: the program's file, and the offset
// the file gives the faulting function's code (its address less the load
// bias, as the loader tells it here, not the way the handler finds it).
std::uint64_t g_functionOffset = 0;
std::uint64_t g_loadBias = 0;
char g_moduleName[256];

void HookChecksThePlace(const win::FaultInfo_t& fault, win::FaultStage_t stage) {
    if (stage != win::FaultStage_t::Stack) {
        return;
    }
    const win::FaultFrame_t& place = *fault.place;
    // The instrumented function is longer than the plain one, but not this long.
    const bool inFunction = place.offset >= g_functionOffset && place.offset < g_functionOffset + 1024 &&
                            place.address - place.offset == g_loadBias;
    const bool first = fault.frameCount > 0 && fault.frames[0].address == place.address &&
                       fault.frames[0].offset == place.offset && std::strcmp(fault.frames[0].module, place.module) == 0;
    Say(std::strcmp(place.module, g_moduleName) == 0 ? "module right\n" : "module wrong\n");
    Say(inFunction ? "offset right\n" : "offset wrong\n");
    Say(first ? "first frame right\n" : "first frame wrong\n");
    std::size_t named = 0;
    for (std::size_t i = 0; i < fault.frameCount; ++i) {
        named += fault.frames[i].module[0] != '\0' ? 1 : 0;
    }
    Say(named == fault.frameCount ? "every frame named\n" : "a frame unnamed\n");
}

TEST_F(FaultDeathTest, TheFaultsPlaceAndFramesAreGivenInTheirModules) {
    EXPECT_EXIT(
        {
            // The program itself is the first object the loader lists.
            ::dl_iterate_phdr(
                [](dl_phdr_info* info, std::size_t, void*) {
                    g_loadBias = info->dlpi_addr;
                    return 1;
                },
                nullptr);
            g_functionOffset = reinterpret_cast<std::uintptr_t>(&ReadAddressZero) - g_loadBias;
            char path[4096] = {};
            if (::readlink("/proc/self/exe", path, sizeof path - 1) <= 0) {
                std::_Exit(2);
            }
            std::strncpy(g_moduleName, std::strrchr(path, '/') + 1, sizeof g_moduleName - 1);
            win::StructuredException_t::InstallTranslator();
            win::SetFaultHook(HookChecksThePlace);
            ReadAddressZero();
        },
        testing::KilledBySignal(SIGSEGV), "^module right\noffset right\nfirst frame right\nevery frame named\n");
}

// A second signal sent while the handler is at work on the first (here by
// the hook itself, to the faulting thread) does not cut the report short;
// a fault inside the report ends the process at once, by that fault.
void HookIsSentASecondSignal(const win::FaultInfo_t&, win::FaultStage_t stage) {
    if (stage == win::FaultStage_t::Fault) {
        ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), SIGBUS);
    }
    Say(stage == win::FaultStage_t::Fault ? "hook: fault\n" : "hook: stack\n");
}

void HookFaults(const win::FaultInfo_t&, win::FaultStage_t stage) {
    Say(stage == win::FaultStage_t::Fault ? "hook: fault\n" : "hook: stack\n");
    Divide(1, 0);
}

TEST_F(FaultDeathTest, ASecondSignalWaitsForTheReportAFaultInsideItDoesNot) {
    EXPECT_EXIT(
        {
            win::StructuredException_t::InstallTranslator();
            win::SetFaultHook(HookIsSentASecondSignal);
            ReadAddressZero();
        },
        testing::KilledBySignal(SIGSEGV), "^hook: fault\nhook: stack\nFatal error: Read access violation");
    EXPECT_EXIT(
        {
            win::StructuredException_t::InstallTranslator();
            win::SetFaultHook(HookFaults);
            ReadAddressZero();
        },
        testing::KilledBySignal(SIGFPE), "^hook: fault\n$");
}

// A file the process maps that has been cut short since (a library cut in
// place): the handler reads the start of every mapped file to place the
// frames, and a read past the file's new end must not fault it again. The
// report comes whole, by the first fault.
TEST_F(FaultDeathTest, AMappedFileCutShortSinceLeavesTheReportWhole) {
    EXPECT_EXIT(
        {
            char path[] = "/tmp/win-cut-XXXXXX";
            const int file = ::mkstemp(path);
            const long page = ::sysconf(_SC_PAGESIZE);
            if (file < 0 || ::ftruncate(file, 3 * page) != 0 ||
                ::mmap(nullptr, static_cast<std::size_t>(3 * page), PROT_READ, MAP_SHARED, file, 0) == MAP_FAILED ||
                ::ftruncate(file, 0) != 0) {
                std::_Exit(2);
            }
            ::unlink(path);
            win::StructuredException_t::InstallTranslator();
            win::SetFaultHook(HookWritesToStderr);
            ReadAddressZero();
        },
        testing::KilledBySignal(SIGSEGV),
        "^hook: fault 0xC0000005\nhook: stack\nFatal error: Read access violation at data address 0x0,");
}

// A fatal signal that another process sent (kill, sigqueue, tgkill) is no
// fault of the program's: it is told as sent, by the sender's process and
// user, at the instruction it stopped.
TEST_F(FaultDeathTest, ASignalSentByAnotherProcessIsToldAsSentByIt) {
    struct Way_t {
        const char* name;
        int signal;
        std::function<void(pid_t)> send;
    };
    const Way_t ways[] = {
        {"kill", SIGSEGV, [](pid_t target) { ::kill(target, SIGSEGV); }},
        {"sigqueue", SIGBUS, [](pid_t target) { ::sigqueue(target, SIGBUS, sigval{}); }},
        {"tgkill", SIGFPE, [](pid_t target) { ::syscall(SYS_tgkill, target, target, SIGFPE); }},
    };
    const std::string user = std::to_string(::getuid());
    for (const Way_t& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string name = way.signal == SIGSEGV ? "SIGSEGV" : way.signal == SIGBUS ? "SIGBUS" : "SIGFPE";
        EXPECT_EXIT(
            {
                win::StructuredException_t::InstallTranslator();
                win::SetFaultHook(HookWritesToStderr);
                const pid_t self = ::getpid();
                const pid_t sender = ::fork();
                if (sender == 0) {
                    way.send(self);
                    std::_Exit(0);
                }
                ::waitpid(sender, nullptr, 0);
                for (;;) {
                    ::pause();
                }
            },
            testing::KilledBySignal(way.signal),
            "^hook: fault 0x40000015\nhook: stack\nFatal error: Signal " + name + " sent by process [0-9]+ of user " +
                user + " at program address 0x[0-9A-F]+\\.\nSignal: " + std::to_string(way.signal) + "\n");
    }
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

// On a worker thread too: each has a signal stack of its own for the handler,
// the stack that overflowed having no room left. (The address sanitizer
// gives every thread one of its own unless told not to: the test process is,
// as a release build has none.)
TEST_F(FaultDeathTest, StackOverflowOnAWorkerIsReported) {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string saved = options != nullptr ? options : "";
    ::setenv("ASAN_OPTIONS", (saved + ":use_sigaltstack=0").c_str(), 1);
    EXPECT_EXIT(
        {
            win::StructuredException_t::InstallTranslator();
            win::Thread_t worker(
                [](win::Thread_t&) -> std::uint32_t {
                    Recurse(nullptr);
                    return 0;
                },
                nullptr);
            for (;;) {
                ::pause();
            }
        },
        testing::KilledBySignal(SIGSEGV), "Fatal error: Stack overflow at program address 0x[0-9A-F]+\\.");
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
}

}  // namespace
