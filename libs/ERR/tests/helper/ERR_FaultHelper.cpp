// A program that faults with the fault recorder installed, for the tests of
// the records a fault leaves. Reads address 0 ("read"), divides by zero
// ("divide"), aborts ("abort"), lets an exception escape a thread ("throw")
// or says "ready" on its output and waits to be ended by a signal ("wait");
// any other argument ends normally.

#include "ERR_FaultRecorder.h"
#include "GLO_Exception.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    err::InstallFaultRecorder();
    if (argc > 1 && std::strcmp(argv[1], "read") == 0) {
        return ReadAddressZero();
    }
    if (argc > 1 && std::strcmp(argv[1], "divide") == 0) {
        return Divide(1, 0);
    }
    if (argc > 1 && std::strcmp(argv[1], "abort") == 0) {
        std::abort();
    }
    if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
        [[maybe_unused]] const ssize_t said = ::write(STDOUT_FILENO, "ready\n", 6);
        for (;;) {
            ::pause();
        }
    }
    if (argc > 1 && std::strcmp(argv[1], "throw") == 0) {
        std::thread([] { throw glo::Exception_t(__FILE__, __LINE__, L"the helper's own failure"); }).join();
    }
    return 0;
}
