#pragma once
// Faults: invalid memory access, division by zero, illegal instruction, stack
// overflow and the like.
//
// On Linux a fault cannot safely become a C++ exception: the signal stops the
// thread in the middle of an instruction, and unwinding from a signal handler
// through code that was not built for it is undefined. InstallTranslator
// therefore installs handlers for the fatal signals (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGABRT) that hand the failure to the fault hook (the
// error-report log installs one) - first the fault alone, then its stack -,
// write it - its text in the form of StructuredException_t, the signal and
// the stack - to the error channel (stderr), and end the process by the same
// signal, so that the parent sees how it died and a core dump can still be
// written. Each thread that installs the translator, and every worker thread
// from its start, also gets an alternate signal stack of its own, so that a
// stack overflow is reported too.
//
// A fatal signal another process sent (kill, sigqueue, tgkill) is no fault of
// the program's: it is told as sent, by whom - "Signal SIGSEGV sent by
// process 4242 of user 1000 at program address 0x..." (code 0x40000015) -,
// never as a fault at an address its siginfo does not hold.
//
// A signal that another process sends while the report is under way on the
// thread (a second kill) does not cut it short: the report goes on and ends
// the process. A fault inside the report itself ends it at once.

#include "GLO_Exception.h"

#include <cstddef>
#include <cstdint>

namespace win {

// One program counter of a fault's stack with the module it lies in: the
// module's file name (no folder: a path may name the user) and the offset
// from the module's load address, so that the frame can be read against the
// build of that module. An address in no module's file has an empty module
// name and the address itself as its offset.
struct FaultFrame_t {
    std::uint64_t address;
    const char* module;
    std::uint64_t offset;
};

// What the fault handler knows of a fault; all of it lives in the handler's
// own memory and stays valid until the hook returns.
struct FaultInfo_t {
    int signalNumber;
    std::uint32_t code;           // the Windows exception code standing for the fault
    const char* message;          // UTF-8, the text of StructuredException_t, or of a signal sent
    const char* subId;            // "0x" and the fault address
    std::uint64_t faultAddress;   // the program address of the faulting instruction
    const FaultFrame_t* place;    // the faulting instruction in its module; null at FaultStage_t::Fault
    const FaultFrame_t* frames;   // program counters, the faulting one first
    std::size_t frameCount;       // 0 at FaultStage_t::Fault
};

enum class FaultStage_t {
    Fault,  // as soon as the fault is classified: place and frames not known yet
    Stack,  // once the stack has been walked and its modules found
};

// Called on the faulting thread inside the signal handler, at most once per
// stage and process, Fault before Stack; the process ends after the Stack
// call (and after the error channel's report, which comes last), or before
// it when the walk of the stack faults. The fault may have struck inside the
// allocator or while a lock was held, so the hook should stay with calls that
// are safe in a signal handler (write to descriptors opened beforehand).
using FaultHook_t = void (*)(const FaultInfo_t& fault, FaultStage_t stage);
void SetFaultHook(FaultHook_t hook);

class StructuredException_t : public glo::Exception_t {
public:
    // writeAccess and dataAddress matter for access violations (0xC0000005)
    // only. The stack trace is taken from the given frames.
    StructuredException_t(const char* file, unsigned line, std::uint32_t code, bool writeAccess,
                          std::uint64_t dataAddress, std::uint64_t faultAddress,
                          const glo::StackTrace_t& frames = glo::StackTrace_t());

    std::uint32_t GetCode() const { return m_code; }
    std::uint64_t GetFaultAddress() const { return m_faultAddress; }

    // Installs the fault handlers (once per process) and the calling thread's
    // alternate signal stack. The application's start and the bodies of most
    // worker threads call it first.
    static void InstallTranslator();
    // The calling thread's alternate signal stack alone (once per thread), on
    // which the handlers report a stack overflow of the thread: without it
    // the overflow ends the process untold. Every worker thread of
    // win::Thread_t and thr::UIThread_t has it from its start.
    static void InstallSignalStack();

private:
    std::uint32_t m_code;
    std::uint64_t m_faultAddress;
};

// The text of a fault, as StructuredException_t's message, zero-terminated and
// cut to the buffer; answers its length. Safe in a signal handler.
std::size_t FormatFaultText(char* buffer, std::size_t size, std::uint32_t code, bool writeAccess,
                            std::uint64_t dataAddress, std::uint64_t faultAddress);

}  // namespace win
