// A program that faults with the fault recorder installed, for the tests of
// the records a fault leaves. Reads address 0 ("read"), divides by zero
// ("divide"), aborts ("abort"), lets an exception escape a thread ("throw")
// or says "ready" on its output and waits to be ended by a signal ("wait");
// "place" writes where it records its faults (the records' folder, why it
// could not take the record, the folder that did instead: a line each) on
// its output; any other argument ends normally.

#include "ERR_FaultRecorder.h"
#include "GLO_Exception.h"

#include "GLO_String.h"

#include <unistd.h>

#include <cstdio>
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
    if (argc > 1 && std::strcmp(argv[1], "place") == 0) {
        const err::FaultRecordPlace_t place = err::GetFaultRecordPlace();
        std::printf("%s\n%u\n%s\n", glo::WideToNarrow(place.folder, glo::Utf8CodePage).c_str(),
                    static_cast<unsigned>(place.failure), glo::WideToNarrow(place.elsewhere, glo::Utf8CodePage).c_str());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "throw") == 0) {
        std::thread([] { throw glo::Exception_t(__FILE__, __LINE__, L"the helper's own failure"); }).join();
    }
    return 0;
}
