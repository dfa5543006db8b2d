// unity: alone (file-local names that another source of its target defines too)
// The USB GPS unit against the simulated unit of the device folder: its name,
// capability codes, the small exchanges and the unit lock.
#include "BIO_Gfx.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_UsbGps.h"
#include "DVX_SerialGps.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "XFR_FoundDevice.h"
#include "BIN_MemStream.h"
#include "IOA_AVDChannel.h"
#include "IOA_Channel.h"
#include "IOL_Link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The last part must match the name Plug gives to CreateUnit, or the program would open another
// unit.
const std::wstring UnitPath = L"\\\\.\\unit";

// SetUp plugs in a default simulated unit, and a test that needs other answers calls Plug again
// before it opens a UsbGps_t on UnitPath. The program then talks to the unit through its normal
// link, while the trace of the entry records the frames for SentFrames. The device folder is a
// member, so it exists before SetUp runs and outlasts the units that a test opens.
class DvxUsbGps : public ::testing::Test {
protected:
    void SetUp() override { Plug([](gpssim::UnitEntry_t&) {}); }

    // Each call starts again from DefaultUnit, so changes from an earlier call do not carry over;
    // a test must set everything it needs in one change.
    void Plug(const std::function<void(gpssim::UnitEntry_t&)>& change) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.trace = true;
        change(entry);
        gpssim::CreateUnit("unit", entry, true);
    }

    // The frames the program sent, one "id: bytes" line each.
    std::vector<std::string> SentFrames() const {
        std::ifstream in(gpssim::TracePath(gpssim::EntryPath("unit")));
        std::vector<std::string> frames;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("pc ", 0) == 0) {
                // Drops the "pc " mark and any padding after it: "pc  10: 97 00" becomes "10: 97
                // 00". Other trace lines are skipped, and a trace that cannot be opened gives an
                // empty list.
                frames.push_back(line.substr(line.find_first_not_of(' ', 3)));
            }
        }
        return frames;
    }

    devsim::ScopedDeviceFolder_t folder;
};

struct NameCase_t {
    const char* what;
    std::function<void(gpssim::UnitEntry_t&)> change;
    std::wstring name;
};

TEST_F(DvxUsbGps, NamedByTheUnitOrByItsSoftwareAndUnitId) {
    const std::vector<NameCase_t> cases = {
        {"the unit's own name", [](gpssim::UnitEntry_t&) {}, L"GPS Unit 100"},
        {"no A601: the software name",
         [](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 T001 A100 D110"; },
         L"GPS Unit 100 (Unit ID 3500000001)"},
        {"A601 but the request goes unanswered",
         [](gpssim::UnitEntry_t& e) {
             // Without a name to give, the unit leaves the request unanswered and the software
             // name steps in. It is cut from the first description, "Trail 20 Beta Software 2.00"
             // giving "Trail 20", and the unit ID is added; "Extra" plays no part.
             e.unitName.reset();
             e.descriptions = {"Trail 20 Beta Software 2.00", "Extra"};
         },
         L"Trail 20 (Unit ID 3500000001)"},
    };
    for (const NameCase_t& c : cases) {
        SCOPED_TRACE(c.what);
        Plug(c.change);
        dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
        EXPECT_EQ(unit.GetName(), c.name);
        EXPECT_EQ(unit.GetDevicePath(), UnitPath);
        EXPECT_EQ(unit.GetProductData().productId, 1000);
    }
}

TEST_F(DvxUsbGps, CapabilitiesAddAviationImageAndTheAlwaysCode) {
    ioa::Protocols_t protocols;
    // The expected codes are derived from this list, so it must stay the same as the protocols
    // plugged in for each case below.
    std::istringstream entries("P000 L001 A010 T001 A100 D110 A600 D600 A601 A900 A903");
    ioa::ReadProtocolEntries(entries, protocols);
    dvx::DataTypes_t fromFinders;
    dvx::CapabilitiesFinderList_t::Get().FindCapabilities(protocols, fromFinders);

    // A product of each table that the other lacks.
    const auto& avd = ioa::GetBuiltInAvdInfo();
    // Zero means that no product was found; the assertions after the two searches then stop the
    // test before a case runs with a meaningless product.
    std::uint16_t avdProduct = 0;
    for (const auto& row : avd) {
        if (bio::FindScreenFormat(static_cast<std::uint16_t>(row.first)) == nullptr) {
            avdProduct = static_cast<std::uint16_t>(row.first);
            break;
        }
    }
    std::uint16_t imageProduct = 0;
    for (const auto& row : bio::GetScreenFormatRows()) {
        if (avd.find(row.first) == avd.end()) {
            imageProduct = row.first;
            break;
        }
    }
    ASSERT_NE(avdProduct, 0);
    ASSERT_NE(imageProduct, 0);
    struct Case_t {
        std::uint16_t product;
        std::vector<int> added;
    };
    // Code 26 is expected for every product. A product found only in the AVD table adds 16, one
    // found only among the screen formats adds 13, and 1000 adds neither.
    for (const Case_t& c : {Case_t{1000, {26}}, Case_t{avdProduct, {16, 26}}, Case_t{imageProduct, {13, 26}}}) {
        SCOPED_TRACE(c.product);
        Plug([&](gpssim::UnitEntry_t& e) {
            e.productId = c.product;
            e.protocols = "P000 L001 A010 T001 A100 D110 A600 D600 A601 A900 A903";
        });
        dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
        dvx::DataTypes_t expected = fromFinders;
        expected.insert(c.added.begin(), c.added.end());
        EXPECT_EQ(unit.GetDataTypes(), expected);
    }
}

TEST_F(DvxUsbGps, SmallExchanges) {
    Plug([](gpssim::UnitEntry_t& e) {
        // The capacity of 3000000000 is above 2147483647, so reading it as a signed 32-bit number
        // would show.
        e.regionInfo = gpssim::RegionInfo_t{7, 40, 3000000000u, std::nullopt};
        // The flags 0x05 have bits 0 and 2 set and must come back as the bit numbers {0, 2}.
        e.inventory = {{1, 250, 0x05, "006-D1234-00", "006-D1234-01", "City Maps"}};
        e.initFix = gpssim::InitFix_t{1, 2, 300};
        e.disconnectTimeout = 45;
    });
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    EXPECT_EQ(unit.GetMapCapacity().Get(), 3000000000u);
    EXPECT_EQ(unit.GetProductInventory().GetItems(),
              (std::vector<ioa::ProductInventory_t::Item_t>{
                  {1, 250, {0, 2}, L"006-D1234-00", L"006-D1234-01", L"City Maps"}}));
    EXPECT_EQ(unit.GetDisconnectTimeout(), 45u);
    const ioa::InitFixData_t fix = unit.GetInitFixData();
    EXPECT_EQ(fix.first, 1);
    EXPECT_EQ(fix.second, 2);
    EXPECT_EQ(fix.value, 300);
    EXPECT_EQ(unit.GetUnitId(), 3500000001u);
}

TEST_F(DvxUsbGps, TheUnitsTime) {
    Plug([](gpssim::UnitEntry_t& e) { e.time = gpssim::UnitTime_t{2024, 5, 1, 12, 30, 15}; });
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    EXPECT_EQ(unit.GetDateTime().GetTime(), glo::Time_t(2024, 5, 1, 12, 30, 15).GetTime());
}

TEST_F(DvxUsbGps, ASilentInitialFixGivesTheDefault) {
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    const ioa::InitFixData_t fix = unit.GetInitFixData();
    EXPECT_EQ(fix.first, 255);
    EXPECT_EQ(fix.second, 255);
    // The cast reads 0xFFFF as -1, so the check holds whether the field is signed or unsigned.
    EXPECT_EQ(static_cast<std::int16_t>(fix.value), -1);
}

TEST_F(DvxUsbGps, FailuresOfTheOtherExchangesReachTheCaller) {
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    // No region information: command 63 goes unanswered.
    EXPECT_THROW(unit.GetMapCapacity(), glo::Timeout_t);
    // Unplugged: even the initial fix fails, since no link opens.
    ASSERT_TRUE(gpssim::RemoveUnit("unit"));
    // The default values stand in only for a unit that stays silent; a link that cannot be opened
    // still throws.
    EXPECT_THROW(unit.GetInitFixData(), glo::Exception_t);
}

TEST_F(DvxUsbGps, SetNameSendsTheNamePacket) {
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    // Opening the unit may already have sent frames, so only growth beyond this count proves that
    // SetName sent something.
    const std::size_t before = SentFrames().size();
    unit.SetName(L"Boat");
    const std::vector<std::string> frames = SentFrames();
    ASSERT_GT(frames.size(), before);
    // The payload is the text in single bytes, 42 6f 61 74 for "Boat", followed by a closing zero.
    EXPECT_EQ(frames.back(), "525: 42 6f 61 74 00");
}

// Each exchange starts with the product request (254) and ends with its one
// device command (10): with the lock, no other exchange's frames come between.
TEST_F(DvxUsbGps, TwoThreadsNeverInterleaveAtTheUnit) {
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    const std::size_t before = SentFrames().size();
    // Being constexpr, it can be used in the lambda without a capture.
    constexpr int Rounds = 6;
    std::thread other([&unit] {
        for (int i = 0; i < Rounds; ++i) {
            // Without the lock the second link finds the unit busy.
            EXPECT_NO_THROW(EXPECT_EQ(unit.GetDisconnectTimeout(), 300u));
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        EXPECT_NO_THROW(EXPECT_EQ(unit.GetProductInventory().GetItems().size(), 0u));
    }
    // The join must come before the trace is read, so that all frames of both threads are in it.
    other.join();

    const std::vector<std::string> all = SentFrames();
    std::vector<std::string> sessions;
    for (std::size_t i = before; i < all.size(); ++i) {
        const std::string id = all[i].substr(0, all[i].find(':'));
        if (id == "254") {
            // Each product request opens a new session, and the commands that follow are gathered
            // there until the next request. A frame ahead of the first request fails the assertion
            // below.
            sessions.emplace_back();
        }
        ASSERT_FALSE(sessions.empty());
        if (id == "10") {
            sessions.back() += all[i].substr(all[i].find(':') + 2) + ";";
        }
    }
    ASSERT_EQ(sessions.size(), 2u * Rounds);
    int inventories = 0;
    for (const std::string& commands : sessions) {
        // A session must hold exactly one command: 97 asks for the inventory, ad for the
        // disconnect timeout. Mixed exchanges would leave one session empty or with two commands,
        // such as "97 00;ad 02;".
        EXPECT_TRUE(commands == "97 00;" || commands == "ad 02;") << commands;
        inventories += commands == "97 00;";
    }
    // Of the 12 sessions 6 are inventories, which leaves 6 for the timeout, so neither thread lost
    // a round.
    EXPECT_EQ(inventories, Rounds);
}

}  // namespace

namespace {

TEST_F(DvxUsbGps, ARegionFileReachesTheUnitByteForByte) {
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    // 70000 bytes are more than a 16-bit length can hold, so a size cut to 16 bits would lose
    // data.
    std::vector<std::uint8_t> region(70000);
    for (std::size_t i = 0; i < region.size(); ++i) {
        region[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    {
        // The block closes channel and link before the result is compared. The event is declared
        // first so that it outlives the link opened with it.
        win::Event_t abort(true, false);
        glo::AutoPtr_t<iol::Link_t> link = unit.OpenLink(abort);
        ioa::Channel_t channel(*link);
        bin::imemstream stream(region.data(), static_cast<std::uint32_t>(region.size()));
        dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
        // The last argument, 9, is the region number; the comparison below must ask RegionPath for
        // the same one.
        unit.SendRegionFile(*link, channel, progress, stream, static_cast<std::uint32_t>(region.size()), 9);
    }
    const std::filesystem::path sent = folder.GetPath() / "sent.bin";
    // The temporary stream closes at the end of this statement, so cmp finds the file complete.
    std::ofstream(sent, std::ios::binary).write(reinterpret_cast<const char*>(region.data()),
                                                 static_cast<std::streamsize>(region.size()));
    const std::string command = "cmp -s '" + sent.string() + "' '" +
                                gpssim::RegionPath(gpssim::EntryPath("unit"), 9).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace

namespace {

TEST_F(DvxUsbGps, TheSerialUnitTalksOnItsPort) {
    // The port serves the same entry that the USB tests use, so Plug and PutImage also change what
    // the serial unit answers.
    gpssim::SerialUnit_t port(gpssim::EntryPath("unit"));
    xfr::FoundDevice_t found;
    const std::string& path = port.GetPortPath();
    // Widens the path character by character, which is right for plain ASCII port names.
    found.portName.assign(path.begin(), path.end());
    found.unitName = L"GPS Unit 100";
    dvx::SerialGps_t unit(found, dvx::CapabilitiesFinderList_t::Get());
    EXPECT_EQ(unit.GetDisconnectTimeout(), 300u);
    EXPECT_EQ(unit.GetUnitId(), 3500000001u);
    // The entry is replaced while the serial unit stays open; the new time must arrive without
    // making the unit again.
    Plug([](gpssim::UnitEntry_t& e) { e.time = gpssim::UnitTime_t{2024, 5, 1, 12, 30, 15}; });
    EXPECT_EQ(unit.GetDateTime().GetTime(), glo::Time_t(2024, 5, 1, 12, 30, 15).GetTime());
    gpssim::SimImage_t image;
    image.id = 5;
    image.name = "Splash";
    gpssim::PutImage(gpssim::EntryPath("unit"), image);
    bio::ImageList_t list;
    unit.GetImageList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, L"Splash");
}

}  // namespace

namespace {

TEST_F(DvxUsbGps, TheImageListOfTheUnit) {
    dvx::UsbGps_t unit(UnitPath, dvx::CapabilitiesFinderList_t::Get());
    gpssim::SimImage_t image;
    image.id = 5;
    image.category = 1;
    image.name = "Splash";
    gpssim::PutImage(gpssim::EntryPath("unit"), image);
    gpssim::PutImageCategory(gpssim::EntryPath("unit"), 1, "Start-up");
    bio::ImageList_t list;
    // The call fills the caller's list and returns a reference to that same object, not to a copy.
    ASSERT_EQ(&unit.GetImageList(list), &list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].imageId, 5);
    EXPECT_EQ(list[0].name, L"Splash");
    // The image carries only category number 1; its name comes from the category stored separately
    // under that number.
    EXPECT_EQ(list[0].categoryName, L"Start-up");
}

}  // namespace
