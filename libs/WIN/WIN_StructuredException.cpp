#include "WIN_StructuredException.h"

#include "GLO_String.h"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
constexpr std::size_t kModuleNameSize = 64;

std::atomic<FaultHook_t> g_hook{nullptr};
std::atomic<long> g_handlingThread{0};
// The process's map of its memory, opened while the handlers are installed,
// so that a fault finds its modules with plain reads even when no descriptor
// is left to open.
std::atomic<int> g_maps{-1};

// Static memory of the handler: nothing is allocated once a fault has come.
char g_message[512];
char g_subId[32];
char g_report[1024];
void* g_rawFrames[kMaxFrames + 16];
// The frames, and after the last of them the faulting instruction itself.
FaultFrame_t g_frames[kMaxFrames + 1];
char g_moduleNames[kMaxFrames + 1][kModuleNameSize];
char g_mapsText[8192];
char g_mapsLine[1024];
char g_basePath[sizeof g_mapsLine];

struct Fault_t {
    std::uint32_t code = 0;
    bool write = false;
    std::uint64_t dataAddress = 0;
    std::uint64_t pc = 0;
    // A signal another process sent: its process and user.
    bool sent = false;
    pid_t sender = 0;
    uid_t senderUser = 0;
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

// A signal another process sent (kill, sigqueue, tgkill): its siginfo holds
// the sender's process and user where a fault's holds the address. The
// process's own raise and abort are told as they always were.
bool IsSentByAnother(const siginfo_t* info) {
    return (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) &&
           info->si_pid != ::getpid();
}

Fault_t Classify(int signal, const siginfo_t* info, const ucontext_t* context) {
    Fault_t fault;
    fault.pc = ProgramCounter(context);
    if (IsSentByAnother(info)) {
        fault.code = kFatalAppExit;
        fault.sent = true;
        fault.sender = info->si_pid;
        fault.senderUser = info->si_uid;
        return fault;
    }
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
        g_frames[count++] = FaultFrame_t{reinterpret_cast<std::uintptr_t>(g_rawFrames[i]), "", 0};
    }
    return count;
}

// ----------------------------------------------------- modules of the frames
//
// A line of /proc/self/maps: "start-end perms offset dev inode   path". A
// module's first mapping is the one at file offset 0, which holds its ELF
// header; an address in a later mapping of the same file is numbered as the
// first one's header says.

const char* ParseHex(const char* text, std::uint64_t& value) {
    value = 0;
    const char* start = text;
    for (;; ++text) {
        const char c = *text;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return text == start ? nullptr : text;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
}

const char* SkipField(const char* text) {
    while (*text != '\0' && *text != ' ') {
        ++text;
    }
    while (*text == ' ') {
        ++text;
    }
    return text;
}

bool SameText(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

void CopyText(char* target, std::size_t size, const char* text) {
    std::size_t i = 0;
    for (; i + 1 < size && text[i] != '\0'; ++i) {
        target[i] = text[i];
    }
    target[i] = '\0';
}

// Copies mapped memory of this process without touching it: a page of a
// file cut short since it was mapped (a library cut in place) would fault
// the handler if read; the kernel's copy only fails. False when not all of
// it could be had.
bool CopyMapped(std::uint64_t address, void* target, std::size_t size) {
    iovec local{target, size};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

ElfW(Phdr) g_segments[64];

// The load bias of a module whose mapping at file offset 0 starts there,
// from its ELF header in memory: the offset of an address is then the
// address the module's file gives it, as the build's tools read it (0 for a
// program linked at a fixed address; for a position-independent one, the
// start less its first segment's address).
std::uint64_t LoadBias(std::uint64_t start, std::uint64_t end) {
    ElfW(Ehdr) header;
    if (end - start < sizeof header || !CopyMapped(start, &header, sizeof header)) {
        return start;
    }
    if (header.e_ident[EI_MAG0] != ELFMAG0 || header.e_ident[EI_MAG1] != ELFMAG1 ||
        header.e_ident[EI_MAG2] != ELFMAG2 || header.e_ident[EI_MAG3] != ELFMAG3) {
        return start;
    }
    if (header.e_type == ET_EXEC) {
        return 0;
    }
    const std::size_t count = header.e_phnum;
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || count > sizeof g_segments / sizeof g_segments[0] ||
        header.e_phoff + count * sizeof(ElfW(Phdr)) > end - start ||
        !CopyMapped(start + header.e_phoff, g_segments, count * sizeof(ElfW(Phdr)))) {
        return start;
    }
    std::uint64_t lowest = ~std::uint64_t{0};
    for (std::size_t i = 0; i < count; ++i) {
        if (g_segments[i].p_type == PT_LOAD && g_segments[i].p_vaddr < lowest) {
            lowest = g_segments[i].p_vaddr;
        }
    }
    const std::uint64_t page = static_cast<std::uint64_t>(::getpagesize());
    return lowest == ~std::uint64_t{0} ? start : start - (lowest & ~(page - 1));
}

void LookUpLine(const char* line, FaultFrame_t* frames, std::size_t count, std::uint64_t& base) {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t fileOffset = 0;
    const char* at = ParseHex(line, start);
    if (at == nullptr || *at != '-' || (at = ParseHex(at + 1, end)) == nullptr || *at != ' ') {
        return;
    }
    const bool readable = at[1] == 'r';
    at = SkipField(at + 1);  // the permissions
    if (ParseHex(at, fileOffset) == nullptr) {
        return;
    }
    const char* path = SkipField(SkipField(SkipField(at)));  // offset, device, inode
    if (*path == '\0') {
        return;  // anonymous memory: no module
    }
    if (fileOffset == 0 && !SameText(path, g_basePath)) {
        CopyText(g_basePath, sizeof g_basePath, path);
        base = readable ? LoadBias(start, end) : start;
    }
    const std::uint64_t bias = SameText(path, g_basePath) ? base : start - fileOffset;
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/') {
            name = c + 1;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (frames[i].address >= start && frames[i].address < end && frames[i].module[0] == '\0') {
            CopyText(g_moduleNames[i], kModuleNameSize, name);
            frames[i].module = g_moduleNames[i];
            frames[i].offset = frames[i].address - bias;
        }
    }
}

// Gives each frame its module and offset, by plain reads of the memory map.
void FindModules(FaultFrame_t* frames, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        g_moduleNames[i][0] = '\0';
        frames[i].module = g_moduleNames[i];
        frames[i].offset = frames[i].address;
    }
    int maps = g_maps.load();
    const bool own = maps < 0;
    if (own) {
        maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    }
    if (maps < 0 || ::lseek(maps, 0, SEEK_SET) != 0) {
        return;
    }
    g_basePath[0] = '\0';
    std::uint64_t base = 0;
    std::size_t length = 0;
    bool overlong = false;
    for (;;) {
        const ssize_t got = ::read(maps, g_mapsText, sizeof g_mapsText);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = g_mapsText[i];
            if (c != '\n') {
                overlong = overlong || length + 1 >= sizeof g_mapsLine;
                if (!overlong) {
                    g_mapsLine[length++] = c;
                }
                continue;
            }
            g_mapsLine[length] = '\0';
            if (!overlong) {
                LookUpLine(g_mapsLine, frames, count, base);
            }
            length = 0;
            overlong = false;
        }
    }
    if (own) {
        ::close(maps);
    }
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

// "Signal SIGSEGV sent by process 4242 of user 1000 at program address ...".
void FormatSentText(char* buffer, std::size_t size, int signal, const Fault_t& fault) {
    Text_t text(buffer, size);
    text << "Signal " << SignalName(signal) << " sent by process ";
    text.Decimal(static_cast<std::uint64_t>(fault.sender)) << " of user ";
    text.Decimal(fault.senderUser) << " at ";
    ProgramAddress(text, fault.pc);
}

void Report(int signal, const Fault_t& fault) {
    if (fault.sent) {
        FormatSentText(g_message, sizeof g_message, signal, fault);
    } else {
        FormatFaultText(g_message, sizeof g_message, fault.code, fault.write, fault.dataAddress, fault.pc);
    }
    Text_t subId(g_subId, sizeof g_subId);
    subId << "0x";
    subId.Hex(fault.pc, 8, true);
    const FaultHook_t hook = g_hook.load();
    // The fault itself first, before anything that takes time or may fail.
    FaultInfo_t info{signal, fault.code, g_message, g_subId, fault.pc, nullptr, nullptr, 0};
    if (hook != nullptr) {
        hook(info, FaultStage_t::Fault);
    }

    const std::size_t frameCount = WalkStack(fault.pc);
    // The place is the faulting instruction's, whatever the walk found.
    g_frames[frameCount] = FaultFrame_t{fault.pc, "", 0};
    FindModules(g_frames, frameCount + 1);
    if (hook != nullptr) {
        info.place = &g_frames[frameCount];
        info.frames = g_frames;
        info.frameCount = frameCount;
        hook(info, FaultStage_t::Stack);
    }

    Text_t report(g_report, sizeof g_report);
    report << "Fatal error: " << g_message << "\nSignal: ";
    report.Decimal(static_cast<std::uint64_t>(signal)) << "\nStack trace:\n";
    WriteAll(g_report, report.Length());
    for (std::size_t i = 0; i < frameCount; ++i) {
        g_rawFrames[i] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_frames[i].address));
    }
    ::backtrace_symbols_fd(g_rawFrames, static_cast<int>(frameCount), STDERR_FILENO);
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

// A signal that a process sent (kill, tgkill, sigqueue), not a fault of the
// interrupted instruction.
bool IsSent(const siginfo_t* info) { return info->si_code <= 0; }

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
        if (IsSent(info)) {
            // A second kill while this thread reports the first: the report
            // goes on, and ends the process when it is done.
            return;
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
    g_maps.store(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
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
    InstallSignalStack();
}

void StructuredException_t::InstallSignalStack() { thread_local AltStack_t altStack; }

}  // namespace win
