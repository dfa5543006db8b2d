/*
 * Carries waypoints between their database form and frame bytes for the tests. Outbound, a key and
 * record go through FromDatabase and ToFrame; inbound, bytes go through FromFrame and ToDatabase,
 * and CheckWaypointRoundTrip holds both against one expected wire. Each direction works on a newly
 * made type object, so no fields carry over. Exceptions pass through to the caller, which the
 * refusal tests depend on. RunFilter stands apart: it feeds text to a shell command and collects
 * the output.
 */
#include "IOD_TestSupport.h"

#include "IOD_TypeFactory.h"
#include "IOD_Waypoint.h"

#include <memory>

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

namespace {

// The A904 entry makes the factory answer D109 with the D109B class.
ioa::Protocols_t UnitProtocols(bool a904) {
    std::vector<ioa::ProtocolEntry_t> entries{{'A', 100}, {'D', 109}};
    if (a904) {
        entries.push_back({'A', 904});
    }
    return ioa::Protocols_t(entries);
}

std::unique_ptr<iod::WaypointInterface_t> MakeType(std::uint16_t type, bool a904,
                                                   const ioa::ProtocolEntry_t& application = A100) {
    return iod::CreateWaypointType(application, {'D', type}, UnitProtocols(a904));
}

// The database side and the frame side are separate interfaces; the reference cast throws
// std::bad_cast if an object lacks the second.
iol::Packet_t& PacketOf(iod::WaypointInterface_t& type) { return dynamic_cast<iol::Packet_t&>(type); }

}  // namespace

// Id 35 matches the default application A100; a frame with another id fails the packet's check.
Received_t ReceiveWaypoint(std::uint16_t type, const Bytes_t& wire, bool a904) {
    auto in = MakeType(type, a904);
    PacketOf(*in).FromFrame(iol::Frame_t(35, wire));
    Received_t received;
    in->ToDatabase(received.rawName, received.key, received.record);
    return received;
}

Bytes_t SendWaypoint(std::uint16_t type, const wdb::WaypointId_t& key, const wdb::Waypoint_t& record, bool a904) {
    auto out = MakeType(type, a904);
    out->FromDatabase(key, record);
    const iol::Frame_t frame = PacketOf(*out).ToFrame();
    EXPECT_EQ(35, frame.GetId());
    return frame.GetData();
}

void CheckWaypointRoundTrip(const WaypointCase_t& c) {
    SCOPED_TRACE(c.name);
    auto out = MakeType(c.type, c.a904, c.application);
    out->FromDatabase(c.key, c.record);
    const iol::Frame_t frame = PacketOf(*out).ToFrame();
    EXPECT_EQ(PacketOf(*out).GetPacketId(), frame.GetId());
    EXPECT_EQ(Hex(c.wire), Hex(frame.GetData()));

    // The way back reads the expected wire, not the frame just produced, so an encoding error
    // cannot hide or cause a decoding one.
    auto in = MakeType(c.type, c.a904, c.application);
    PacketOf(*in).FromFrame(iol::Frame_t(PacketOf(*in).GetPacketId(), c.wire));
    // Leftover values: whatever ToDatabase fails to overwrite shows up in the comparisons below.
    std::string rawName = "old";
    wdb::WaypointId_t key(L"old");
    wdb::Waypoint_t record = Record(5, 5);
    in->ToDatabase(rawName, key, record);
    EXPECT_EQ(glo::WideToNarrow(c.key.GetName(), glo::Utf8CodePage), rawName);
    wdb::WaypointId_t expectedKey = c.key;
    expectedKey.SetName(std::wstring());
    ExpectSameKey(c.backKey.IsSet() ? c.backKey.Get() : expectedKey, key);
    const wdb::Waypoint_t& expected = c.backRecord.IsSet() ? c.backRecord.Get() : c.record;
    EXPECT_TRUE(expected == record) << "record differs";
    EXPECT_EQ(expected.GetTime(), record.GetTime());
}

std::string RunFilter(const std::string& command, const std::string& input) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/iod-filter-XXXXXX";
    // mkstemp writes the final name over the six X characters, so it needs a writable,
    // zero-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        ADD_FAILURE() << "no temporary file";
        return std::string();
    }
    ::close(fd);
    {
        // The temporary stream closes at the end of the statement, so the input is on disk before
        // the command opens it.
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
        // Any exit code passes; the check only wants the shell to have ended by itself, not by a
        // signal.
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
        // setw lasts for one output only, hence its place in the loop; int keeps the byte from
        // printing as a character. {0x0A, 0xFF} gives "0a ff ".
        text << std::hex << std::setw(2) << std::setfill('0') << int(byte) << ' ';
    }
    return text.str();
}

}  // namespace iodtest
