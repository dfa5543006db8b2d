#include "WIN_StructuredException.h"

#include "GLO_String.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace win {

namespace {

// ------------------------------------------------- text without allocation

class Text_t {
public:
    Text_t(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) { Terminate(); }

    Text_t& operator<<(const char* text) {
        for (; *text != '\0'; ++text) {
            Put(*text);
        }
        return *this;
    }

    // Hexadecimal digits, at least minDigits of them (zero-filled).
    Text_t& Hex(std::uint64_t value, unsigned minDigits, bool upper) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[16];
        unsigned count = 0;
        do {
            reversed[count++] = digits[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (; count < minDigits && count < sizeof reversed; ++count) {
            reversed[count] = '0';
        }
        while (count > 0) {
            Put(reversed[--count]);
        }
        return *this;
    }

    Text_t& Decimal(std::uint64_t value) {
        char reversed[20];
        unsigned count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) {
            Put(reversed[--count]);
        }
        return *this;
    }

    std::size_t Length() const { return m_length; }

private:
    void Put(char c) {
        if (m_size != 0 && m_length + 1 < m_size) {
            m_buffer[m_length++] = c;
            Terminate();
        }
    }
    void Terminate() {
        if (m_size != 0) {
            m_buffer[m_length] = '\0';
        }
    }

    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
};

struct Lead_t {
    std::uint32_t code;
    const char* text;
};

constexpr std::uint32_t kAccessViolation = 0xC0000005;

constexpr Lead_t kLeads[] = {
    {0x80000001, "Guard page at "},
    {0x80000002, "Data type misalignment at "},
    {0x80000003, "Breakpoint at "},
    {0x80000004, "Single step at "},
    {0xC0000006, "In page error at "},
    {0xC0000008, "Invalid handle at "},
    {0xC000001D, "Illegal instruction at "},
    {0xC0000025, "Non-continuable exception at "},
    {0xC0000026, "Invalid disposition at "},
    {0xC000008C, "Array bounds exceeded at "},
    {0xC000008D, "Float denormal operand at "},
    {0xC000008E, "Float divide by zero at "},
    {0xC000008F, "Float inexact result at "},
    {0xC0000090, "Float invalid operation at "},
    {0xC0000091, "Float overflow at "},
    {0xC0000092, "Float stack check at "},
    {0xC0000093, "Float underflow at "},
    {0xC0000094, "Integer divide by zero at "},
    {0xC0000095, "Integer overflow at "},
    {0xC0000096, "Privileged instruction at "},
    {0xC00000FD, "Stack overflow at "},
};

// The program address in at least eight digits: 64-bit addresses need more.
void ProgramAddress(Text_t& text, std::uint64_t address) {
    text << "program address 0x";
    text.Hex(address, 8, true) << ".";
}

// ------------------------------------------------------------ the handler

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr std::uint32_t kFatalAppExit = 0x40000015;
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr std::size_t kMaxFrames = glo::ExceptionBase_t::MaxFrames;

std::atomic<FaultHook_t> g_hook{nullptr};
std::atomic<long> g_handlingThread{0};

// Static memory of the handler: nothing is allocated once a fault has come.
char g_message[512];
char g_subId[32];
char g_report[1024];
void* g_rawFrames[kMaxFrames + 16];
std::uint64_t g_frames[kMaxFrames];

struct Fault_t {
    std::uint32_t code = 0;
    bool write = false;
    std::uint64_t dataAddress = 0;
    std::uint64_t pc = 0;
};

std::uint64_t ProgramCounter(const ucontext_t* context) {
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return context->uc_mcontext.pc;
#else
    (void)context;
    return 0;
#endif
}

std::uint64_t StackPointer(const ucontext_t* context) {
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return context->uc_mcontext.sp;
#else
    (void)context;
    return 0;
#endif
}

bool IsWrite(const ucontext_t* context) {
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code: the access was a write.
    return (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
    return false;
#endif
}

// A fault right beside the stack pointer is the stack running into its guard.
bool IsStackOverflow(std::uint64_t address, std::uint64_t sp) {
    const std::uint64_t distance = address > sp ? address - sp : sp - address;
    return sp != 0 && distance <= 64 * 1024;
}

Fault_t Classify(int signal, const siginfo_t* info, const ucontext_t* context) {
    Fault_t fault;
    fault.pc = ProgramCounter(context);
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    switch (signal) {
    case SIGSEGV:
        if (IsStackOverflow(address, StackPointer(context))) {
            fault.code = 0xC00000FD;
        } else {
            fault.code = kAccessViolation;
            fault.write = IsWrite(context);
            fault.dataAddress = address;
        }
        break;
    case SIGBUS: fault.code = info->si_code == BUS_ADRALN ? 0x80000002 : 0xC0000006; break;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: fault.code = 0xC0000094; break;
        case FPE_INTOVF: fault.code = 0xC0000095; break;
        case FPE_FLTDIV: fault.code = 0xC000008E; break;
        case FPE_FLTOVF: fault.code = 0xC0000091; break;
        case FPE_FLTUND: fault.code = 0xC0000093; break;
        case FPE_FLTRES: fault.code = 0xC000008F; break;
        case FPE_FLTSUB: fault.code = 0xC000008C; break;
        default: fault.code = 0xC0000090; break;
        }
        break;
    case SIGILL: fault.code = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? 0xC0000096 : 0xC000001D; break;
    case SIGTRAP: fault.code = info->si_code == TRAP_TRACE ? 0x80000004 : 0x80000003; break;
    default: fault.code = kFatalAppExit; break;
    }
    if (fault.pc == 0 && signal != SIGSEGV && signal != SIGBUS) {
        fault.pc = address;
    }
    return fault;
}

void WriteAll(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// The stack from the faulting instruction outward; the handler's own frames
// and the signal trampoline are left out when the faulting one is found.
std::size_t WalkStack(std::uint64_t pc) {
    const int raw = ::backtrace(g_rawFrames, static_cast<int>(sizeof g_rawFrames / sizeof g_rawFrames[0]));
    int first = 0;
    for (int i = 0; i < raw; ++i) {
        if (reinterpret_cast<std::uintptr_t>(g_rawFrames[i]) == pc) {
            first = i;
            break;
        }
    }
    std::size_t count = 0;
    for (int i = first; i < raw && count < kMaxFrames; ++i) {
        g_frames[count++] = reinterpret_cast<std::uintptr_t>(g_rawFrames[i]);
    }
    return count;
}

void Report(int signal, const Fault_t& fault) {
    FormatFaultText(g_message, sizeof g_message, fault.code, fault.write, fault.dataAddress, fault.pc);
    Text_t subId(g_subId, sizeof g_subId);
    subId << "0x";
    subId.Hex(fault.pc, 8, true);

    const std::size_t frameCount = WalkStack(fault.pc);
    Text_t report(g_report, sizeof g_report);
    report << "Fatal error: " << g_message << "\nSignal: ";
    report.Decimal(static_cast<std::uint64_t>(signal)) << "\nStack trace:\n";
    WriteAll(g_report, report.Length());
    for (std::size_t i = 0; i < frameCount; ++i) {
        g_rawFrames[i] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_frames[i]));
    }
    ::backtrace_symbols_fd(g_rawFrames, static_cast<int>(frameCount), STDERR_FILENO);

    if (FaultHook_t hook = g_hook.load(); hook != nullptr) {
        const FaultInfo_t info{signal, fault.code, g_message, g_subId, fault.pc, g_frames, frameCount};
        hook(info);
    }
}

void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Pending until the handler returns; a fault would come back by itself,
    // a signal sent from outside would not.
    ::raise(signal);
}

void OnFault(int signal, siginfo_t* info, void* context) {
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is reporting and will end the process.
            for (;;) {
                ::pause();
            }
        }
        EndBySignal(signal);  // a fault inside the report itself
        return;
    }
    Report(signal, Classify(signal, info, static_cast<const ucontext_t*>(context)));
    EndBySignal(signal);
}

// The calling thread's alternate stack, released at thread end unless somebody
// else has replaced it meanwhile.
class AltStack_t {
public:
    AltStack_t() {
        void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kAltStackSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, kAltStackSize);
            return;
        }
        m_memory = memory;
    }
    ~AltStack_t() {
        stack_t current{};
        if (m_memory == nullptr || ::sigaltstack(nullptr, &current) != 0 || current.ss_sp != m_memory) {
            return;
        }
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (::sigaltstack(&off, nullptr) == 0) {
            ::munmap(m_memory, kAltStackSize);
        }
    }
    AltStack_t(const AltStack_t&) = delete;
    AltStack_t& operator=(const AltStack_t&) = delete;

private:
    void* m_memory = nullptr;
};

void InstallHandlers() {
    // The first backtrace loads the unwinder, which allocates; do it now and
    // not in the handler.
    void* frame[1];
    ::backtrace(frame, 1);
    for (int signal : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

std::size_t FormatFaultText(char* buffer, std::size_t size, std::uint32_t code, bool writeAccess,
                            std::uint64_t dataAddress, std::uint64_t faultAddress) {
    Text_t text(buffer, size);
    if (code == kAccessViolation) {
        text << (writeAccess ? "Write" : "Read") << " access violation at data address 0x";
        text.Hex(dataAddress, 1, false) << ",\n";
    } else {
        const char* lead = nullptr;
        for (const Lead_t& entry : kLeads) {
            if (entry.code == code) {
                lead = entry.text;
            }
        }
        if (lead != nullptr) {
            text << lead;
        } else {
            text << "Exception: 0x";
            text.Hex(code, 1, true) << " at ";
        }
    }
    ProgramAddress(text, faultAddress);
    return text.Length();
}

void SetFaultHook(FaultHook_t hook) { g_hook.store(hook); }

StructuredException_t::StructuredException_t(const char* file, unsigned line, std::uint32_t code, bool writeAccess,
                                             std::uint64_t dataAddress, std::uint64_t faultAddress,
                                             const glo::StackTrace_t& frames)
    : glo::Exception_t(file, line, std::wstring()), m_code(code), m_faultAddress(faultAddress) {
    char text[256];
    FormatFaultText(text, sizeof text, code, writeAccess, dataAddress, faultAddress);
    AppendMessage(glo::NarrowToWide(text, glo::AsciiCodePage, true));
    char subId[32];
    Text_t id(subId, sizeof subId);
    id << "0x";
    id.Hex(faultAddress, 8, true);
    AppendSubId(subId);
    CaptureStackTraceFrom(frames);
}

void StructuredException_t::InstallTranslator() {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    thread_local AltStack_t altStack;
}

}  // namespace win
