// The device classes of both interface versions against the simulated
// handheld: the factory, product data, capabilities, records, tracks,
// categories, storage locations and the write stream.

#include "GEO_Position.h"
#include "GLO_Exception.h"
#include "IOD_Waypoint.h"
#include "PDASIM_PocketPc.h"
#include "PPD_CommandStream.h"
#include "PPD_Connection.h"
#include "PPD_Device.h"
#include "PPD_Exception.h"
#include "PPD_File.h"
#include "PPD_Utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace {

// The device over the remote API that the factory makes by default.
std::unique_ptr<ppd::RapiDevice_t> MakeDevice() {
    std::unique_ptr<ppd::Device_t> device = ppd::CreateDevice();
    // The cast is checked while the first pointer still owns the device, so a device of another
    // class is deleted when the exception leaves the function.
    auto* rapi = dynamic_cast<ppd::RapiDevice_t*>(device.get());
    if (rapi == nullptr) {
        throw std::logic_error("not a remote API device");
    }
    // Ownership moves by hand because a unique_ptr cannot be cast down. The release comes after
    // the check, and the new pointer takes the same object at once, so nothing that can throw
    // stands between the two.
    static_cast<void>(device.release());
    return std::unique_ptr<ppd::RapiDevice_t>(rapi);
}

// Returns the record's bytes by reference, so a test that writes through the result changes the
// record it later sends. The second cast is to a reference, so a record of neither class ends in
// std::bad_cast instead of a null pointer.
std::vector<std::uint8_t>& Bytes(ppd::TrovaWaypoint_t& record) {
    if (auto* d109 = dynamic_cast<ppd::TrovaWaypointD109_t*>(&record)) {
        return d109->Bytes();
    }
    return dynamic_cast<ppd::TrovaWaypointD110_t&>(record).Bytes();
}

// Reads in binary so that the bytes compare exactly. A file that does not open gives an empty
// string, which shows up as a failed comparison in the test.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DeviceFactoryTest, PicksTheClassOfTheReportedVersion) {
    {
        // The handheld is declared before the device in each block, so the device goes first and
        // still has its handheld while it closes.
        pdasim::ScopedPocketPc_t handheld(100);
        const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
        EXPECT_EQ(device->GetApiVersion(), 100U);
        const ioa::ProductData_t product = device->GetProductData();
        EXPECT_EQ(product.productId, 1);
        EXPECT_EQ(product.softwareVersion, 1);
        // At 1.00 the product data is the same as the connection's name and two ones, with no call
        // to the handheld behind it, as the trace count below shows.
        EXPECT_EQ(product.descriptions, std::vector<std::wstring>{L"Vorlix Trova"});
        EXPECT_EQ(ppd::Connection_t::Instance().GetName(), L"Vorlix Trova");
        EXPECT_FALSE(device->GetProtocols().IsSet());
        // Version 1.00 has no categories to send: the call answers false, and it does so without a
        // request.
        EXPECT_FALSE(device->PutWaypointCategories(std::vector<std::wstring>(16, L"x")));
        // 1.00 asks nothing of the handheld beyond its version.
        EXPECT_EQ(handheld.ReadTrace().size(), 1U);
    }
    {
        pdasim::ScopedPocketPc_t handheld(110);
        handheld.WriteFile("capabilities", "A100 D110 A914");
        const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
        EXPECT_EQ(device->GetApiVersion(), 110U);
        const ioa::ProductData_t product = device->GetProductData();
        // At 1.10 the numbers and the name come from the simulated unit, so they differ from the
        // fixed ones of the block above.
        EXPECT_EQ(product.productId, 1523);
        EXPECT_EQ(product.softwareVersion, 312);
        EXPECT_EQ(ppd::Connection_t::Instance().GetName(), L"Trova Pocket");
        ASSERT_TRUE(device->GetProtocols().IsSet());
        EXPECT_EQ(device->GetProtocols().Get().ToText(), "A100 D110 A914");
    }
    // Checked after both blocks, when both devices are gone: each must have given back its hold on
    // the shared connection.
    EXPECT_EQ(ppd::Connection_t::Instance().GetOpenCount(), 0);
}

TEST(DeviceFactoryTest, AnUnknownVersionIsNamedByTheUnitWhenItCanBeRead) {
    // 105 lies between the two known versions, so the factory must match the version exactly and
    // not take the nearest class below.
    pdasim::ScopedPocketPc_t handheld(105);
    try {
        ppd::CreateDevice();
        FAIL() << "built";
    } catch (const ppd::UnknownApiVersion_t& failure) {
        // The name and the word "Version" stand together with no separator, and the test pins the
        // text as it is.
        EXPECT_EQ(failure.GetMessage(), L"Trova PocketVersion: 105");
    }
    // With the unit's own name out of reach, the message falls back to "Pocket PC". The failed
    // name query must not replace the version error with one of its own.
    handheld.SetFault("GetUnitInfo", "fail:0x80004005:5");
    try {
        ppd::CreateDevice();
        FAIL() << "built";
    } catch (const ppd::UnknownApiVersion_t& failure) {
        EXPECT_EQ(failure.GetMessage(), L"Pocket PCVersion: 105");
    }
}

TEST(DeviceFactoryTest, CapabilitiesGrowTheirBufferAndAFailureLeavesNone) {
    pdasim::ScopedPocketPc_t handheld(110);
    std::string tokens;
    for (int i = 0; i < 50; ++i) {
        // The loop gives the 50 tokens D100 to D149, so the number of entries read back tells
        // whether the list came whole.
        tokens += "D" + std::to_string(100 + i) + " ";
    }
    handheld.WriteFile("capabilities", tokens);  // 200 bytes: 80 and 160 overflow
    {
        const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
        ASSERT_TRUE(device->GetProtocols().IsSet());
        EXPECT_EQ(device->GetProtocols().Get().GetEntries().size(), 50U);
    }
    handheld.SetFault("GetDevicePCP", "size:244");
    // A bad size and a failed call both leave the protocols unset, yet the device is built. The
    // temporary device lives to the end of the full expression, long enough for the reference that
    // GetProtocols returns.
    EXPECT_FALSE(MakeDevice()->GetProtocols().IsSet());
    handheld.SetFault("GetDevicePCP", "fail:0x80004005:5");
    EXPECT_FALSE(MakeDevice()->GetProtocols().IsSet());
}

// Runs each test once for 1.00 and once for 1.10. The handheld is a member, so it is there before
// the test body starts and outlives the devices made in it.
class DeviceTest : public testing::TestWithParam<std::uint32_t> {
protected:
    pdasim::ScopedPocketPc_t m_handheld{GetParam()};
};

TEST_P(DeviceTest, WaypointsTravelAsRecordsOfTheVersionAndARefusalIsFalse) {
    const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
    std::unique_ptr<ppd::TrovaWaypoint_t> record = device->NewWaypoint();
    // The record length belongs to the version: 312 bytes at 1.00 and 324 at 1.10.
    const std::size_t size = GetParam() == 100 ? 312 : 324;
    ASSERT_EQ(Bytes(*record).size(), size);
    Bytes(*record)[0] = 1;
    // With the first and the last byte marked, a copy that loses either end of the record fails
    // the comparison below.
    Bytes(*record)[size - 1] = 0x5A;
    ASSERT_TRUE(device->PutWaypoint(*record));
    EXPECT_EQ(device->GetWaypointCount(), 1U);
    const std::unique_ptr<ppd::TrovaWaypoint_t> back = device->GetWaypoint(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(*back), Bytes(*record));
    // The two wrong sizes end differently: a record that comes short is a null pointer, while one
    // larger than the record is an exception. Callers have to handle both.
    m_handheld.SetFault("GetWaypoint", "short");
    EXPECT_EQ(device->GetWaypoint(0), nullptr);
    m_handheld.SetFault("GetWaypoint", "long");
    EXPECT_THROW(device->GetWaypoint(0), ppd::MemoryOverflow_t);
    // A refusal by the handheld is an ordinary answer and comes back as false, not as an
    // exception.
    m_handheld.SetFault("PutWaypoint", "refuse");
    EXPECT_FALSE(device->PutWaypoint(*record));
    const ppd::TrovaWaypointD109_t d109;
    const ppd::TrovaWaypointD110_t d110;
    // Hands each version the record class of the other one, which is a caller's mistake and
    // asserts. The cast gives both arms of the conditional the common base type, without which it
    // would not compile.
    EXPECT_THROW(device->PutWaypoint(GetParam() == 100 ? static_cast<const ppd::TrovaWaypoint_t&>(d110) : d109),
                 glo::Assert_t);
}

TEST_P(DeviceTest, ADatabaseWaypointGoesOutAsThePacketBodyOfTheVersionAndComesBack) {
    const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
    const wdb::WaypointId_t key(L"HOME");
    wdb::Waypoint_t waypoint = iod::DefaultWaypointRecord();
    // The bytes of each number differ and the longitude is negative, so swapped bytes, exchanged
    // axes or a lost sign would show in the values read back.
    waypoint.SetPosition(geo::Position_t(0x1A2B3C4D, -0x0A0B0C0D));
    std::unique_ptr<ppd::TrovaWaypoint_t> record = device->NewWaypoint();
    record->FromDatabase(key, waypoint);
    EXPECT_EQ(Bytes(*record)[0], 1);                               // the packet's type byte
    EXPECT_EQ(Bytes(*record)[3], GetParam() == 100 ? 0x70 : 0x80);  // its attribute byte
    ASSERT_TRUE(device->PutWaypoint(*record));
    const std::unique_ptr<ppd::TrovaWaypoint_t> back = device->GetWaypoint(0);
    ASSERT_NE(back, nullptr);
    wdb::WaypointId_t backKey;
    // Starts again from the default record, so the position checked below can have come only from
    // the record that made the round trip.
    wdb::Waypoint_t backWaypoint = iod::DefaultWaypointRecord();
    EXPECT_EQ(back->ToDatabase(backKey, backWaypoint), "HOME");
    EXPECT_EQ(backWaypoint.GetPosition().GetLatitude(), 0x1A2B3C4D);
    EXPECT_EQ(backWaypoint.GetPosition().GetLongitude(), -0x0A0B0C0D);
}

TEST_P(DeviceTest, TracksGoOutByHandleAndComeBackInChunks) {
    const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
    ppd::TrackDescription_t description{};
    description[0] = 1;
    description[1] = 3;
    // The name starts at byte 8. Bytes 4 to 7 stay zero here, and the check of the description
    // read back relies on that.
    std::copy_n("Walk", 4, description.begin() + 8);
    std::uint32_t handle = 0;
    ASSERT_TRUE(device->PutTrack(description, handle));
    EXPECT_EQ(handle, 0U);
    std::vector<ppd::TrackPointRecord_t> points(3);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Each point is filled with its number from 1 to 3, so the first byte is enough to tell
        // which point came back.
        points[i].fill(static_cast<std::uint8_t>(i + 1));
    }
    ASSERT_TRUE(device->PutTrackPoints(handle, points));
    EXPECT_EQ(device->GetTrackCount(), 1U);
    const std::unique_ptr<ppd::TrackDescription_t> read = device->GetTrackDescription(0);
    ASSERT_NE(read, nullptr);
    // The description went out with zeros in these four bytes. The 3 is the number of points the
    // handheld has stored since.
    EXPECT_EQ(ppd::ReadUInt32(&(*read)[4]), 3U);
    std::vector<ppd::TrackPointRecord_t> chunk(2);
    // The request names the track, the first point counted from 0, and the number of points. From
    // point 1, two points are the records filled with 2 and 3.
    ASSERT_TRUE(device->GetTrackPoints({0, 1, 2}, chunk));
    EXPECT_EQ(chunk[0][0], 2);
    EXPECT_EQ(chunk[1][0], 3);
    // Only point 2 is left from there, and a request for two is not answered with a part.
    EXPECT_FALSE(device->GetTrackPoints({0, 2, 2}, chunk));  // past the end: nothing comes back
    std::vector<ppd::TrackPointRecord_t> wrong(1);
    // The vector must already have as many entries as the request asks for. One entry for two
    // points asserts.
    EXPECT_THROW(device->GetTrackPoints({0, 0, 2}, wrong), glo::Assert_t);
    m_handheld.SetFault("GetTrackDescription", "short");
    EXPECT_EQ(device->GetTrackDescription(0), nullptr);
    m_handheld.SetFault("GetTrackDescription", "long");
    EXPECT_THROW(device->GetTrackDescription(0), ppd::MemoryOverflow_t);
    m_handheld.SetFault("PutTrack", "refuse");
    // A refused track still returns true, since the call itself went through. The refusal is told
    // by the handle alone, so a caller must compare it with RefusedTrack before sending points.
    ASSERT_TRUE(device->PutTrack(description, handle));
    EXPECT_EQ(handle, ppd::RefusedTrack);
    m_handheld.SetFault("PutTrackPoints", "refuse");
    EXPECT_FALSE(device->PutTrackPoints(0, points));
}

TEST_P(DeviceTest, StorageLocationsOfTheKindAndTheirWideTexts) {
    m_handheld.WriteFile("locations",
                         "1\t100\t5000\tMain memory\t\\My Documents\n"
                         "2\t0\t4000000000\tStorage Card\t\\Storage Card\\Trova\n"
                         "1\t7\t9\tCarte \xc3\xa9t\xc3\xa9\t\\Carte\n");
    const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
    std::vector<ppd::TrovaStorageLocation_t> locations;
    // Asks for kind 2, the first field of each line, so the two lines of kind 1 are passed over.
    device->GetStorageLocations(locations, 2);
    ASSERT_EQ(locations.size(), 1U);
    EXPECT_EQ(locations[0].GetName(), L"Storage Card");
    EXPECT_EQ(locations[0].GetUsedSpace(), 0U);
    // 4000000000 does not fit a signed 32-bit number, so this fails if the free space is ever held
    // in one.
    EXPECT_EQ(locations[0].GetFreeSpace().Get(), 4000000000U);
    // Records of version 1.00 carry no path, and the location then has an empty one.
    EXPECT_EQ(locations[0].GetPath(), GetParam() == 100 ? L"" : L"\\Storage Card\\Trova");
    if (GetParam() == 100) {
        device->GetStorageLocations(locations, 1);
        ASSERT_EQ(locations.size(), 3U);  // appended
        // Index 0 is still the card from the first call. The two locations of kind 1 follow in the
        // order of the file, so index 2 is its last line, with the UTF-8 text turned into wide
        // characters.
        EXPECT_EQ(locations[2].GetName(), L"Carte \u00e9t\u00e9");
    }
    // The user data lies under the location's name, not under its path, which at 1.10 has one
    // folder more.
    m_handheld.WriteFile("userdata/Storage Card", "CBX user data");
    std::vector<std::uint8_t> cbx;
    device->GetLocationCbx(locations[0], cbx);
    EXPECT_EQ(std::string(cbx.begin(), cbx.end()), "CBX user data");
}

TEST_P(DeviceTest, StorageLocationsGrowTheirBufferUpTo128Entries) {
    // The bytes one location takes in the version's reply. Forty of them come to 3040 bytes at
    // 1.00 and 22240 at 1.10.
    const std::size_t entry = GetParam() == 100 ? 76 : 556;
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        lines += "3\t0\t0\tL" + std::to_string(i) + "\t\\L" + std::to_string(i) + "\n";
    }
    m_handheld.WriteFile("locations", lines);
    const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
    std::vector<ppd::TrovaStorageLocation_t> locations;
    device->GetStorageLocations(locations, 3);
    EXPECT_EQ(locations.size(), 40U);
    // One byte more than 128 entries: 9729 at 1.00 and 71169 at 1.10. The buffer does not grow
    // past that limit, whatever size the handheld reports.
    m_handheld.SetFault("GetStorageLocations", "size:" + std::to_string(128 * entry + 1));
    // The call appends, so the list is emptied first. Otherwise the check that a failure adds
    // nothing would see the 40 locations from before.
    locations.clear();
    EXPECT_THROW(device->GetStorageLocations(locations, 3), ppd::MemoryOverflow_t);
    EXPECT_TRUE(locations.empty());
}

TEST_P(DeviceTest, AStreamWriteLandsWholeAndAnAbandonedOneIsNotReleased) {
    m_handheld.WriteFile("locations", "1\t0\t99999\tMain\t\\Main\n");
    std::vector<ppd::TrovaStorageLocation_t> locations;
    {
        const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
        device->GetStorageLocations(locations, 1);
        ASSERT_EQ(locations.size(), 1U);
        // The size is announced when the stream opens. The two writes below, of 6 and 4 bytes, add
        // up to these 10.
        device->OpenLocationForWrite(locations[0], 10);
        // A device holds one write stream at a time. The failed second open must leave the first
        // usable, as the writes after it show.
        EXPECT_THROW(device->OpenLocationForWrite(locations[0], 10), glo::Assert_t);
        const std::string data = "0123456789";
        device->Write(reinterpret_cast<const std::uint8_t*>(data.data()), 6);
        device->Write(reinterpret_cast<const std::uint8_t*>(data.data()) + 6, 4);
    }
    // Nothing closed the stream by name: it was released when the device went at the end of the
    // block.
    EXPECT_EQ(m_handheld.Device().GetReleaseCount(), 1);
    EXPECT_EQ(ReadFile(m_handheld.GetFolder() / "maps" / "Main"), "0123456789");
    {
        const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
        // The locations are plain values and outlive the device that read them, so the next device
        // can use them.
        device->OpenLocationForWrite(locations[0], 10);
        device->AbandonWriteStream();
    }
    // The count is still 1 from the first block. An abandoned stream is not released when its
    // device goes, so the handheld does not take the unwritten file for a finished one.
    EXPECT_EQ(m_handheld.Device().GetReleaseCount(), 1);
    m_handheld.SetFault("Write", "short");
    const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_THROW(device->Write(bytes, 4), ppd::Error_t);  // no stream open
    device->OpenLocationForWrite(locations[0], 4);
    // Now a stream is open, and the error comes from the fault: the handheld took fewer bytes than
    // it was given.
    EXPECT_THROW(device->Write(bytes, 4), ppd::Error_t);
}

TEST_P(DeviceTest, CategoriesKeepNamesForEmptySlotsAndCutLongOnes) {
    const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
    std::vector<std::wstring> names(16, L"keep");
    if (GetParam() == 100) {
        // Version 1.00 has no categories to read, so the call leaves the names as the caller
        // passed them.
        device->GetWaypointCategories(names);
        EXPECT_EQ(names, std::vector<std::wstring>(16, L"keep"));
        return;
    }
    m_handheld.WriteFile("categories", "Fuel\nFood\n\nCamp\n");
    device->GetWaypointCategories(names);
    EXPECT_EQ(names[0], L"Fuel");
    // The third line is blank. An empty slot keeps the caller's name, and the slots after it do
    // not move up.
    EXPECT_EQ(names[2], L"keep");
    EXPECT_EQ(names[3], L"Camp");
    names[0] = L"ABCDEFGHIJKLMNOPQRST";  // 20 characters: 17 bytes, no terminator
    ASSERT_TRUE(device->PutWaypointCategories(names));
    const std::vector<std::string> trace = m_handheld.ReadTrace();
    const std::string& put = trace.back();
    // 41 to 51 are the letters A to Q, the 17 bytes of the first slot. "Food" and its zero follow
    // at once, so a name that fills its slot has no zero to end it, and a reader must stop at 17
    // bytes.
    EXPECT_NE(put.find("\t4142434445464748494a4b4c4d4e4f5051466f6f6400"), std::string::npos) << put;
    m_handheld.SetFault("PutWaypointCategories", "refuse");
    EXPECT_FALSE(device->PutWaypointCategories(names));
    // A block of the wrong size is the handheld's garbage: a failed link.
    for (const char* fault : {"short", "long", "oversize"}) {
        m_handheld.SetFault("GetWaypointCategories", fault);
        EXPECT_THROW(device->GetWaypointCategories(names), ppd::Exception_t) << fault;
    }
}

// A name of letters wider than a byte goes out cut on a whole character, and
// the cut name coming back leaves the user's whole one; a name the handheld
// changed is taken, one that does not read as text is not.
TEST_P(DeviceTest, AnAccentedCategoryNameSurvivesASendAndAReceive) {
    // Version 1.00 sends no categories, so there is nothing to cut.
    if (GetParam() == 100) {
        return;
    }
    const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
    // 16 characters, 18 bytes in UTF-8: the 17-byte slot takes 15 of them.
    const std::wstring typed = L"\u00dcbernachtungspl\u00e4";
    std::vector<std::wstring> names(16, L"Rest");
    // The first letter takes 2 bytes and the next 14 take one each, which makes 16. The last
    // letter needs 2 and only one is left, so it is dropped whole instead of being split.
    names[0] = typed;
    names[1] = L"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4";  // 18 bytes: 8 whole characters go
    ASSERT_TRUE(device->PutWaypointCategories(names));
    std::string umlauts;
    for (int i = 0; i < 8; ++i) {
        umlauts += "\xc3\xa4";
    }
    // The first 34 bytes are two cut names of 16 bytes, each with its line end. The literal is
    // split after the first letter because the "be" that follows would be read as more hex digits.
    EXPECT_EQ(ReadFile(m_handheld.GetFolder() / "categories").substr(0, 34),
              "\xc3\x9c" "bernachtungspl\n" + umlauts + "\n");
    device->GetWaypointCategories(names);
    // The handheld returns the cut name, which is what this name would be cut to. It therefore
    // counts as unchanged and the longer one stays.
    EXPECT_EQ(names[0], typed);
    EXPECT_EQ(names[1].size(), 9u);

    m_handheld.WriteFile("categories", "Caf\xc3\xa9\n\xc3\n");  // a changed name; a lone lead byte
    device->GetWaypointCategories(names);
    EXPECT_EQ(names[0], L"Caf\u00e9");
    // The lone lead byte is not valid UTF-8, so the slot is treated as if nothing had come and the
    // old name stays.
    EXPECT_EQ(names[1], L"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4");
}

// The values are unsigned to match the parameter type, and each one serves both as the handheld's
// version and as the switch inside the tests.
INSTANTIATE_TEST_SUITE_P(Versions, DeviceTest, testing::Values(100U, 110U));

}  // namespace

namespace {

// The trace's UTF-16 fields read back by tools of their own: xxd turns the
// hex into bytes, iconv reads them as UTF-16LE.
std::string ReadWithTools(const std::string& hex) {
    // The hex goes through a shell command. The last step removes the zero characters that pad a
    // text in a field of fixed width, so the result compares with the bare text.
    const std::string command = "printf %s '" + hex + "' | xxd -r -p | iconv -f UTF-16LE -t UTF-8 | tr -d '\\000'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "<no pipe>";
    }
    std::string text;
    char buffer[256];
    // Reads until a call gives no bytes, so the text may be longer than the buffer. The count n
    // matters, as the buffer is not ended by a zero.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, n);
    }
    ::pclose(pipe);
    return text;
}

std::string RequestHex(const std::string& line) {
    const std::vector<std::string> fields = [&] {
        std::vector<std::string> parts;
        std::size_t from = 0;
        // Cuts at every tab and keeps empty fields, so a field's index does not depend on what
        // stands before it.
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            parts.push_back(line.substr(from, tab - from));
        }
        parts.push_back(line.substr(from));
        return parts;
    }();
    // The third field holds the request in hex, after the kind of line and the function. A line
    // with fewer fields gives an empty text.
    return fields.size() > 2 ? fields[2] : std::string();
}

TEST(DeviceTraceTest, LocationRequestsCarryUtf16TextsThatOtherToolsRead) {
    for (const std::uint32_t version : {100U, 110U}) {
        SCOPED_TRACE(version);
        pdasim::ScopedPocketPc_t handheld(version);
        // The last character of the name lies beyond U+FFFF and takes two UTF-16 units, so a
        // conversion of one unit per character would not read back.
        handheld.WriteFile("locations", "1\t0\t9\tCarte \xc3\xa9t\xc3\xa9 \xf0\x9f\x97\xba\t\\Carte \xc3\xa9t\xc3\xa9\\Trova\n");
        const std::unique_ptr<ppd::RapiDevice_t> device = MakeDevice();
        std::vector<ppd::TrovaStorageLocation_t> locations;
        device->GetStorageLocations(locations, 1);
        ASSERT_EQ(locations.size(), 1U);
        // The four bytes of the size all differ. In little-endian order they appear in the trace
        // as 04030201, which fixes both their place and their order.
        device->OpenLocationForWrite(locations[0], 0x01020304);
        const std::string request = RequestHex(handheld.ReadTrace().back());
        if (version == 100) {
            // 144 digits are 72 bytes: 4 bytes that are not checked here, 4 of size, and 64 for
            // the name, which is room for 32 UTF-16 units.
            ASSERT_EQ(request.size(), 144U);
            EXPECT_EQ(request.substr(8, 8), "04030201");
            EXPECT_EQ(ReadWithTools(request.substr(16)), "Carte \xc3\xa9t\xc3\xa9 \xf0\x9f\x97\xba");
        } else {
            // 1032 digits are 516 bytes: the size comes first, then 512 bytes for the path, or 256
            // units. This version names the location by its path, the older one by its name.
            ASSERT_EQ(request.size(), 1032U);
            EXPECT_EQ(request.substr(0, 8), "04030201");
            EXPECT_EQ(ReadWithTools(request.substr(8)), "\\Carte \xc3\xa9t\xc3\xa9\\Trova");
        }
    }
}

TEST(DeviceTraceTest, FileCallsCarryUtf16PathsThatOtherToolsRead) {
    pdasim::ScopedPocketPc_t handheld(110);
    // No device is made here, so the guard holds the shared connection open for the file calls.
    const ppd::ConnectionGuard_t connection(ppd::Connection_t::Instance());
    EXPECT_TRUE(ppd::CreatePath(L"\\Carte \u00e9t\u00e9 \U0001F5FA\\Maps"));
    const std::vector<std::string> trace = handheld.ReadTrace();
    ASSERT_GE(trace.size(), 2U);
    // CreatePath asks for one folder at a time, parent first, so the last two trace lines are the
    // outer folder and then the whole path.
    EXPECT_EQ(ReadWithTools(RequestHex(trace[trace.size() - 2])), "\\Carte \xc3\xa9t\xc3\xa9 \xf0\x9f\x97\xba");
    EXPECT_EQ(ReadWithTools(RequestHex(trace.back())), "\\Carte \xc3\xa9t\xc3\xa9 \xf0\x9f\x97\xba\\Maps");
    ppd::FindHandle_t found;
    found.Find(L"\\Carte \u00e9t\u00e9 \U0001F5FA\\");
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ(found.GetFileName(), L"Carte \u00e9t\u00e9 \U0001F5FA");
}

}  // namespace
