// Another instance of a program: takes the instance lock of the name given,
// writes "1" when another instance holds it and "0" when it took it, then
// keeps running until its standard input closes.

#include "AFX_InstanceChecker.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: afx_test_instance <name>\n");
        return 64;
    }
    const std::string name = argv[1];
    const afx::InstanceChecker_t checker(std::wstring(name.begin(), name.end()));
    const char answer = checker.IsAlreadyRunning() ? '1' : '0';
    if (::write(STDOUT_FILENO, &answer, 1) != 1) {
        return 2;
    }
    char ignored = 0;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    return checker.IsAlreadyRunning() ? 1 : 0;
}
