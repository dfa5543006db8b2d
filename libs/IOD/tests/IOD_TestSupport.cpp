#include "IOD_TestSupport.h"

#include "IOD_Waypoint.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace iodtest {

namespace {

// The tests pin the user's locale: UTF-8 text (code page 65001) and English
// casing, whatever the machine's environment says. Set before main, before
// anything reads the locale.
const bool kLocalePinned = [] {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    return true;
}();

}  // namespace

wdb::Waypoint_t Record(std::int32_t latitude, std::int32_t longitude) {
    wdb::Waypoint_t record = iod::DefaultWaypointRecord();
    record.SetPosition(geo::Position_t(latitude, longitude));
    return record;
}

wdb::WaypointId_t Key(const std::wstring& name, wdb::WaypointType_t::Type_t type) {
    wdb::WaypointId_t key(name);
    key.SetType(type);
    return key;
}

void ExpectSameKey(const wdb::WaypointId_t& expected, const wdb::WaypointId_t& actual) {
    EXPECT_EQ(expected.GetName(), actual.GetName());
    EXPECT_EQ(expected.GetType(), actual.GetType());
    EXPECT_EQ(expected.GetCountryCode(), actual.GetCountryCode());
    EXPECT_EQ(expected.GetSubclassA(), actual.GetSubclassA());
    EXPECT_EQ(expected.GetSubclassB(), actual.GetSubclassB());
    EXPECT_EQ(expected.GetSubclassBytes(), actual.GetSubclassBytes());
    EXPECT_EQ(expected.GetSubclassShort(), actual.GetSubclassShort());
    EXPECT_EQ(expected.GetLastNumber(), actual.GetLastNumber());
}

std::string RunFilter(const std::string& command, const std::string& input) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/iod-filter-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        ADD_FAILURE() << "no temporary file";
        return std::string();
    }
    ::close(fd);
    {
        std::ofstream(name.data(), std::ios::binary) << input;
    }
    std::string output;
    FILE* pipe = ::popen((command + " < '" + std::string(name.data()) + "'").c_str(), "r");
    if (pipe != nullptr) {
        std::array<char, 4096> chunk{};
        std::size_t n = 0;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
            output.append(chunk.data(), n);
        }
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status)) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    ::unlink(name.data());
    return output;
}

std::string Hex(const Bytes_t& bytes) {
    std::ostringstream text;
    for (std::uint8_t byte : bytes) {
        text << std::hex << std::setw(2) << std::setfill('0') << int(byte) << ' ';
    }
    return text.str();
}

}  // namespace iodtest
