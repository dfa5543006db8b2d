// Setup's readers of outside text: a text file in whatever encoding its marks
// claim, the tag and element search over what it held, a mount table, a
// version file and the fault record an ended Setup left in its lock file.
// None of them throws; every input is a result.
#include "FUZZ_Support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "Bootstrap.h"
#include "MountTable.h"
#include "SetupFaultRecord.h"
#include "TextUtilities.h"

namespace {

// The input as a file in memory, reached by its /proc path: a file on disk
// rewritten thousands of times makes the file system, not the reader, the
// cost of the run.
std::wstring MemoryFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("setup_text", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return fuzz::ScratchFile(data, size, ".txt").wstring();
    }
    return L"/proc/self/fd/" + std::to_wstring(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    if (ReadTextFile(MemoryFile(data, size), text)) {
        std::wstring value;
        GetTagValue(text, L"Id", value);
        GetTagValue(text, L"<Id>", value);
        GetTagValue(text, L"<", value);
        GetElementValue(text, L"PreProgrammedMaps", L"BaseName", value);
        GetElementValue(text, L"Id", L"", value);
    }
    const std::string bytes = fuzz::Bytes(data, size);
    ParseMountTable(bytes);
    std::uint32_t version = 0;
    CBootstrap::ParseVersion(bytes, version);
    if (!bytes.empty() && setupfault::RecordText(bytes).empty()) {
        std::abort();  // any record is told
    }
    setupfault::RecordStack(bytes);
    return 0;
}
