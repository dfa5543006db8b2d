// The computer's data of an error record, from Linux: the distribution and
// kernel, the processor as /proc/cpuinfo describes it, the physical memory.

#include "ERR_ClientError.h"

#include "GLO_String.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace err {

namespace {

std::wstring Wide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

// The value of a "KEY=value" line of /etc/os-release, quotes removed.
std::string OsReleaseValue(const std::string& key) {
    // A file that cannot be opened yields no lines, so the loop simply moves on to the second
    // path. The same happens when the first file lacks the key.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            // Searching backwards from position 0 can match only at the start of the line, so the
            // key NAME does not hit a line PRETTY_NAME=.
            if (line.rfind(key + "=", 0) == 0) {
                std::string value = line.substr(key.size() + 1);
                // Quotes go only as a matching pair; the length check keeps a lone quote from
                // counting as both ends.
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front()) {
                    value = value.substr(1, value.size() - 2);
                }
                return value;
            }
        }
    }
    return std::string();
}

// The "name : value" lines of the first processor in /proc/cpuinfo.
std::map<std::string, std::string> FirstProcessor() {
    std::map<std::string, std::string> fields;
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    // An empty line closes the block of one processor, so reading stops before the second.
    while (std::getline(file, line) && !line.empty()) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        // Turns "cpu family\t" into "cpu family". For a name of blanks only, the search gives
        // npos, and npos + 1 is 0, so the whole name is erased.
        name.erase(name.find_last_not_of(" \t") + 1);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        fields.emplace(name, value);
    }
    return fields;
}

// A field that is missing or does not start with a number counts as 0.
unsigned Number(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? 0u : static_cast<unsigned>(std::strtoul(found->second.c_str(), nullptr, 10));
}

}  // namespace

std::wstring GetOsDescription() {
    // Worked out at the first call and kept for the life of the process.
    static const std::wstring s_description = [] {
        struct utsname system {};
        ::uname(&system);
        std::string text = OsReleaseValue("PRETTY_NAME");
        // The comma appears only after a distribution name; without one the text starts with the
        // kernel's name.
        text += (text.empty() ? "" : ", ") + std::string(system.sysname) + " " + system.release + " " + system.version;
        return Wide(text);
    }();
    return s_description;
}

std::wstring GetProcessorDescription() {
    struct utsname system {};
    ::uname(&system);
    const std::string machine = system.machine;
    const std::map<std::string, std::string> processor = FirstProcessor();
    std::wostringstream text;
    if (machine == "x86_64") {
        text << L"x64, Processor Level: " << Number(processor, "cpu family");
    } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        text << L"x86, Processor Level: " << Number(processor, "cpu family");
    } else if (machine == "ia64") {
        text << L"Itanium, Processor Level: " << Number(processor, "cpu family");
    } else {
        text << L"Unknown Processor type";
    }
    // sysconf gives -1 on failure, which is reported as one processor.
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    text << L", Processors:" << (count > 0 ? count : 1) << L", Model: " << (Number(processor, "model") & 0xFF)
         << L" Stepping: " << (Number(processor, "stepping") & 0xFF);
    return text.str();
}

std::uint32_t GetPhysicalMemoryKb() {
    struct sysinfo memory {};
    if (::sysinfo(&memory) != 0) {
        return 0;
    }
    // Widened before the multiplication so that it cannot wrap in a 32-bit long; the shift by 10
    // turns bytes into kilobytes, 8589934592 into 8388608.
    const unsigned long long kilobytes =
        (static_cast<unsigned long long>(memory.totalram) * memory.mem_unit) >> 10;
    // Four terabytes are 4294967296 KB, one more than the result can hold, so larger values stay
    // at 4294967295 instead of wrapping to 0.
    return static_cast<std::uint32_t>(
        std::min<unsigned long long>(kilobytes, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace err
