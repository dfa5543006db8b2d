// The channel against the simulated unit of the device folder.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_LoopbackLink.h"
#include "GPSSIM_Units.h"
#include "IOA_Channel.h"
#include "IOA_Exception.h"
#include "WIN_StopWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;

// The channel talks through the loopback link to a unit whose state is an entry in a temporary
// device folder. Tests shape that entry with Change and PutFile and then look at what the channel
// returns or writes.
class IoaSimulatedUnit : public ::testing::Test {
protected:
    // The members are built before this body runs, so the folder already exists when the unit is
    // created, while the link has been given just the path of an entry still to come.
    IoaSimulatedUnit() {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.time = gpssim::UnitTime_t{2024, 5, 1, 12, 30, 59};
        // The region info has no trailing byte, which the channel must report as 0.
        entry.regionInfo = gpssim::RegionInfo_t{3, 4, 5, std::nullopt};
        entry.initFix = gpssim::InitFix_t{1, 2, 300};
        entry.inventory = {{1, 250, 0x05, "006-D1234-00", "006-D1234-01", "City Maps"}};
        gpssim::CreateUnit("unit", entry, false);
    }

    // Reads the entry, edits it and stores it whole, so that the fields not touched survive. The
    // plain function pointer accepts lambdas without captures.
    void Change(void (*edit)(gpssim::UnitEntry_t&)) {
        gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
        edit(entry);
        gpssim::SetUnit("unit", entry);
    }

    Bytes_t PutFile(std::size_t size) {
        Bytes_t bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        const fs::path source = folder.GetPath() / "source";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is put on the unit.
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
        gpssim::PutFile("unit", source, "CHARTBAY.CBX");
        return bytes;
    }

    // A missing target reads as no bytes.
    Bytes_t Fetched() const {
        std::ifstream in(target, std::ios::binary);
        return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Must stay first: the link and the target below take their paths from it, and being destroyed
    // last it outlives them.
    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
    gpssim::LoopbackLink_t link{abort, gpssim::EntryPath("unit")};
    fs::path target = folder.GetPath() / "fetched.cbx";
};

TEST_F(IoaSimulatedUnit, HandshakeAndRequests) {
    ioa::Channel_t channel(link);
    EXPECT_EQ(channel.GetProductData().productId, 1000);
    EXPECT_EQ(channel.GetProductData().softwareVersion, 330);
    // The default list has no A001, so the channel adds it at the end.
    EXPECT_EQ(channel.GetProtocols().ToText(), *gpssim::DefaultUnit().protocols + " A001");
    EXPECT_EQ(channel.GetSoftwareName(), L"GPS Unit 100");
    EXPECT_EQ(channel.GetDisplayName(L"USB"), L"GPS Unit 100");
    EXPECT_EQ(channel.GetUnitId(), 3500000001u);
    EXPECT_EQ(channel.GetDisconnectTimeout(), 300u);

    const ioa::TimeData_t time = channel.GetTimeData();
    EXPECT_EQ(time.year, 2024);
    EXPECT_EQ(time.month, 5);
    EXPECT_EQ(time.second, 59);
    // Unix time for 2024-05-01 12:30:59 less that of the protocol's epoch, 1989-12-31.
    EXPECT_EQ(ioa::FromTime(glo::Time_t(time.year, time.month, time.day, time.hour, time.minute, time.second)),
              1714566659u - 631065600u);

    ioa::VmapRgnInfo_t region;
    channel.GetMapRegionInfo(region);
    EXPECT_EQ(region.third, 5u);
    EXPECT_EQ(region.trailing, 0);
    ioa::InitFixData_t fix;
    channel.GetInitFixData(fix);
    EXPECT_EQ(fix.value, 300);
    ioa::ProductInventory_t inventory;
    channel.GetProductInventory(inventory);
    // The mask 0x05 has bits 0 and 2 set.
    EXPECT_EQ(inventory.GetItems(), (std::vector<ioa::ProductInventory_t::Item_t>{
                                        {1, 250, {0, 2}, L"006-D1234-00", L"006-D1234-01", L"City Maps"}}));
}

TEST_F(IoaSimulatedUnit, AnOlderUnitWithoutAList) {
    Change([](gpssim::UnitEntry_t& e) {
        // Product 77 at version 355 falls into the table row that starts at 350.
        e.productId = 77;
        e.softwareVersion = 355;
        e.protocols.reset();
        e.descriptions = {"Old Unit Software Version 3.55"};
    });
    const win::StopWatch_t watch;
    const ioa::Channel_t channel(link);
    // The channel waits about a second for a list before it turns to the table; the bound leaves
    // ten milliseconds for the clock.
    EXPECT_GE(watch.GetElapsed(), 990u);  // the list had its second
    EXPECT_EQ(channel.GetProtocols().ToText(),
              "L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501 P000 A000 A600 D600 A700 D700");

    // No table row exists for this product, so with the list still missing the constructor itself
    // raises.
    Change([](gpssim::UnitEntry_t& e) { e.productId = 4321; });
    EXPECT_THROW(ioa::Channel_t channel(link), ioa::InvalidProtocolInformation_t);
}

TEST_F(IoaSimulatedUnit, AUnitThatDoesNotTellItsName) {
    Change([](gpssim::UnitEntry_t& e) { e.unitName.reset(); });
    ioa::Channel_t channel(link);
    // Set after the handshake, so that just the wait for the unanswered name gets shorter. The
    // name then falls back to the software name with the given port text in brackets.
    link.SetTimeout(100);
    EXPECT_EQ(channel.GetDisplayName(L"USB"), L"GPS Unit 100 (USB)");
}

TEST_F(IoaSimulatedUnit, FetchesAFile) {
    const Bytes_t file = PutFile(600);
    ioa::Channel_t channel(link);
    channel.ReceiveDeviceFile(ioa::VftpDescriptor_t{0, 10, L"CHARTBAY.CBX"}, target.wstring());
    EXPECT_EQ(Fetched(), file);

    // Sequence numbers from 255 and a repeated packet.
    Change([](gpssim::UnitEntry_t& e) {
        // The sequence number is one byte, so it wraps from 255 to 0 within this file. The
        // repeated packet has to be dropped, or the result would be longer than the source.
        e.faults.firstSequence = 255;
        e.faults.repeatData = 1;
    });
    // Shorter than the 600 bytes fetched before, so leftovers of the old target would be noticed.
    const Bytes_t whole = PutFile(508);
    channel.ReceiveDeviceFile(ioa::VftpDescriptor_t{0, 10, L"CHARTBAY.CBX"}, target.wstring());
    EXPECT_EQ(Fetched(), whole);
}

TEST_F(IoaSimulatedUnit, FileErrors) {
    ioa::Channel_t channel(link);
    // An existing target must survive both failures below; its content is checked at the end.
    std::ofstream(target) << "old";
    try {
        channel.ReceiveDeviceFile(ioa::VftpDescriptor_t{0, 10, L"NONE.CBX"}, target.wstring());
        FAIL();
    } catch (const ioa::VftpTransferError_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Code: 2");
    }
    PutFile(1000);
    // The unit gives up partway through, after data has already arrived, and sends its own text
    // with the code.
    Change([](gpssim::UnitEntry_t& e) { e.faults.fileAbortAfter = 2; });
    try {
        channel.ReceiveDeviceFile(ioa::VftpDescriptor_t{0, 10, L"CHARTBAY.CBX"}, target.wstring());
        FAIL();
    } catch (const ioa::VftpTransferError_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Code: 4, Transfer aborted");
    }
    EXPECT_EQ(Fetched(), (Bytes_t{'o', 'l', 'd'}));
}

TEST_F(IoaSimulatedUnit, CancelDuringAFetchThenTheAbortCommand) {
    // Large enough that packets are still outstanding when the cancel comes.
    PutFile(5000);
    std::ofstream(target) << "old";
    ioa::Channel_t channel(link);
    link.OnGetFrame([this](unsigned calls) {
        if (calls == 6) {  // product data, list, count, three data packets
            abort.Set();  // the user cancels
        }
    });
    EXPECT_THROW(channel.ReceiveDeviceFile(ioa::VftpDescriptor_t{0, 10, L"CHARTBAY.CBX"}, target.wstring()),
                 glo::Terminate_t);
    // The cancelled fetch ends on this side without telling the unit, so AbortTransfer has to
    // follow it.
    EXPECT_TRUE(link.GetUnit().Send().has_value());  // the unit was still sending
    channel.AbortTransfer();
    // Sending the abort command must not swallow the user's cancel, which callers can still ask
    // for afterwards.
    EXPECT_TRUE(channel.IsCancelRequested());
    EXPECT_FALSE(link.GetUnit().Send().has_value());  // the abort command stopped it
    EXPECT_EQ(Fetched(), (Bytes_t{'o', 'l', 'd'}));
}

}  // namespace
