// Lines of a text answer: reading always ends, every byte is either text or
// one of the line ends, and the stored answer holds no CR.
#include "FUZZ_Support.h"

#include "impl/NET_LineReader.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz read line: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::Bytes(data, size);
    net::impl::LineReader_t reader(input);
    std::string line;
    std::size_t textBytes = 0;
    while (!reader.IsEndOfData()) {
        const std::size_t before = reader.GetPosition();
        if (!reader.ReadLine(line) || reader.GetPosition() <= before) {
            Finding("a line read made no progress");
        }
        if (line.find_first_of("\r\n") != std::string::npos) {
            Finding("a line holds a line end");
        }
        textBytes += line.size();
    }
    if (textBytes > input.size()) {
        Finding("more text than input");
    }
    const std::string stored = net::impl::NormaliseLines(input);
    if (stored.find('\r') != std::string::npos || (!stored.empty() && stored.back() != '\n')) {
        Finding("the stored answer is not LF-ended lines");
    }
    return 0;
}
