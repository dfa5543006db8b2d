// A program that faults with the fault recorder installed, for the tests of
// the records a fault leaves. Reads address 0 ("read"), or divides by zero
// ("divide"); any other argument ends normally.

#include "ERR_FaultRecorder.h"

#include <cstring>

namespace {

__attribute__((noinline, no_sanitize("undefined"))) int ReadAddressZero() {
    volatile int* volatile address = nullptr;
    return *address;
}

__attribute__((noinline, no_sanitize("undefined"))) int Divide(int a, int b) {
    volatile int divisor = b;
    return a / divisor;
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
    return 0;
}
