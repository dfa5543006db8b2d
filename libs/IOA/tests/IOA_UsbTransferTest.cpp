// unity: alone (file-local names that another source of its target defines too)
// Regions and aviation databases sent to the simulated unit over the USB
// link: what the unit keeps, the packets it sees, and how each fault ends.
#include "BIN_MemStream.h"
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Units.h"
#include "IOA_AVDChannel.h"
#include "IOA_Exception.h"
#include "IOL_Exception.h"
#include "IOL_FakeLink.h"
#include "IOU_Exception.h"
#include "IOU_UsbLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;

// The list Plug starts from: A901 with D902 behind it, and D110 after A100. Tests that need
// another answer replace the whole string.
const char kAviationList[] = "P000 L001 A001 A010 A100 D110 A901 D902";

// The factor 7 alone repeats every 256 bytes, so the shift adds one more every 512: bytes 0 and
// 256 are both 0, byte 512 is 1. Data written 512 bytes too early or too late therefore compares
// unequal.
Bytes_t Pattern(std::size_t size) {
    Bytes_t bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    }
    return bytes;
}

// A file that cannot be opened gives an empty vector, because the iterator over a closed buffer is
// at its end at once.
Bytes_t ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A progress whose changes a test can act on (a cancel, an unplugged unit).
class HookedProgress_t : public ioa::TransferProgress_t {
public:
    HookedProgress_t() : ioa::TransferProgress_t(0, ioa::Phase_t::Initializing) {}
    // Runs inside the channel's own call whenever the progress changes, so what it does lands in
    // the middle of a transfer. Empty until a test sets it.
    std::function<void(std::uint32_t position)> hook;

protected:
    void OnChanged() override {
        if (hook) {
            hook(GetPosition());
        }
    }
};

// A frame of the unit's trace: who sent it, its id and its bytes.
struct Traced_t {
    std::string who;
    int id;
    Bytes_t data;
};

// Works on one simulated unit named "unit". The constructor plugs a standard one, a test may plug
// it again with other settings, and after a transfer the test reads back the region or database
// file and the trace.
class IoaUsbTransfer : public ::testing::Test {
protected:
    IoaUsbTransfer() { Plug([](gpssim::UnitEntry_t&) {}); }

    // The edit runs after the defaults are filled in, so it can override each of them. A link
    // opened before a second call belongs to the earlier unit, which is why tests that plug again
    // open their own.
    template <typename Edit>
    void Plug(Edit edit) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = kAviationList;
        entry.avdInfo = gpssim::AvdInfo_t{0x100, 0x2000, {1, 2, 3, 4, 5, 6, 7}, 9};
        entry.taws = {{"TAWS-1234", 4}, {"T2", std::nullopt}};
        entry.trace = true;
        edit(entry);
        // Without this the frames of an earlier plug would stand in front of those the test is
        // about to count.
        fs::remove(gpssim::TracePath(gpssim::EntryPath("unit")));
        gpssim::CreateUnit("unit", entry, true);
    }

    // Opened on first use, so a test can still plug another unit before it. The same link then
    // serves the rest of the test.
    iou::UsbLink_t& Link() {
        if (!m_link) {
            m_link = std::make_unique<iou::UsbLink_t>(abort, L"\\\\.\\unit");
        }
        return *m_link;
    }

    // The application frames of the unit's trace from the PC, in order.
    std::vector<Traced_t> FromPc() const {
        std::vector<Traced_t> frames;
        std::ifstream in(gpssim::TracePath(gpssim::EntryPath("unit")));
        std::string line;
        while (std::getline(in, line)) {
            // Lines that do not begin with "pc " are passed over; the id and the bytes follow
            // those three characters.
            if (line.compare(0, 3, "pc ") != 0) {
                continue;
            }
            std::istringstream words(line.substr(3));
            Traced_t frame{"pc", 0, {}};
            char colon = 0;
            // Reading a char skips blanks and takes the one character after the id. A line "pc 10:
            // 00 00" gives id 10 and the data {0, 0}.
            words >> frame.id >> colon;
            std::string hex;
            while (words >> hex) {
                frame.data.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
            }
            frames.push_back(std::move(frame));
        }
        return frames;
    }

    std::vector<int> IdsFromPc() const {
        std::vector<int> ids;
        for (const Traced_t& frame : FromPc()) {
            ids.push_back(frame.id);
        }
        return ids;
    }

    fs::path Region(std::int16_t id) const { return gpssim::RegionPath(gpssim::EntryPath("unit"), id); }
    fs::path Avd() const { return gpssim::AvdPath(gpssim::EntryPath("unit")); }

    // Declared first, so the folder exists before the constructor's body calls Plug and goes only
    // after the link has been closed.
    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
    HookedProgress_t progress;

private:
    // Declared last and so destroyed first, while the event it was given still exists.
    std::unique_ptr<iou::UsbLink_t> m_link;
};

TEST_F(IoaUsbTransfer, ARegionArrivesWholeInChunksOfTheUnitsSize) {
    struct Case_t {
        // From 4108, taking off 12 leaves 4096, and the 4 bytes before the data leave 4092. From
        // 4111 that gives 4095, and the expected chunk is 4094, the even number below it.
        std::uint32_t announced;  // the unit's maximum transfer size: data size + 12
        std::size_t chunk;
    };
    for (const Case_t c : {Case_t{4108, 4092}, Case_t{4111, 4094}}) {
        Plug([&](gpssim::UnitEntry_t& e) { e.usb.maxTransfer = c.announced; });
        iou::UsbLink_t link(abort, L"\\\\.\\unit");
        ioa::Channel_t channel(link);
        const Bytes_t bytes = Pattern(10000);
        bin::imemstream source(bytes.data(), 10000);
        channel.SendRegionFile(3, 10000, source, progress);
        EXPECT_EQ(ReadFile(Region(3)), bytes);
        std::vector<std::size_t> sizes;
        for (const Traced_t& frame : FromPc()) {
            if (frame.id == 36) {
                // The first four bytes of a packet 36 are not file data, so they do not count
                // towards the chunk.
                sizes.push_back(frame.data.size() - 4);
            }
        }
        // For chunks of 4092 the last one holds 10000 - 8184 = 1816 bytes, for 4094 it holds 1812.
        EXPECT_EQ(sizes, (std::vector<std::size_t>{c.chunk, c.chunk, 10000 - 2 * c.chunk})) << c.announced;
        EXPECT_EQ(IdsFromPc().back(), 45);
    }
}

TEST_F(IoaUsbTransfer, ALargeRegionKeepsItsPacketsInsideTheBlocks) {
    // The unit refuses a packet across a 64 KB block: a missing split would fail here.
    ioa::Channel_t channel(Link());
    // 204800 bytes fill three blocks of 65536 and 8192 bytes of a fourth, so the transfer meets
    // three block borders.
    const Bytes_t bytes = Pattern(200 * 1024);
    bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    channel.SendRegionFile(-1, static_cast<std::uint32_t>(bytes.size()), source, progress);
    EXPECT_EQ(ReadFile(Region(-1)), bytes);
    EXPECT_EQ(progress.GetPosition(), bytes.size());
}

// Both faults reach the caller as iol::Abort_t and differ in the reason alone. Packet 45 must have
// gone out before the exception arrives.
TEST_F(IoaUsbTransfer, RegionFaultsEndWithTheClosingPacket) {
    struct Case_t {
        const char* what;
        void (*edit)(gpssim::UnitEntry_t&);
        std::int32_t reason;
    };
    const Case_t cases[] = {
        {"a refusing status", [](gpssim::UnitEntry_t& e) { e.faults.regionStatus = 3; }, iol::Abort_t::UnitRefused},
        {"74 in mid-data", [](gpssim::UnitEntry_t& e) { e.faults.dataAbortAfter = 2; }, iol::Abort_t::UnitAborted},
    };
    for (const Case_t& c : cases) {
        Plug(c.edit);
        iou::UsbLink_t link(abort, L"\\\\.\\unit");
        ioa::Channel_t channel(link);
        // Long enough for the unit's status to come back while data still goes out.
        const Bytes_t bytes = Pattern(400000);
        bin::imemstream source(bytes.data(), 400000);
        try {
            channel.SendRegionFile(3, 400000, source, progress);
            ADD_FAILURE() << c.what;
        } catch (const iol::Abort_t& e) {
            EXPECT_EQ(e.GetReason(), c.reason) << c.what;
        }
        EXPECT_EQ(IdsFromPc().back(), 45) << c.what;
    }
}

TEST_F(IoaUsbTransfer, ARegionWhoseSourceRunsOutIsAbortedNotCompleted) {
    ioa::Channel_t channel(Link());
    const Bytes_t bytes = Pattern(20000);
    // The stream holds 9000 bytes while 20000 are announced, so the source fails after the
    // transfer has begun.
    bin::imemstream source(bytes.data(), 9000);  // a file cut short
    try {
        channel.SendRegionFile(3, 20000, source, progress);
        ADD_FAILURE();
    } catch (const iol::Abort_t& e) {
        EXPECT_EQ(e.GetReason(), iol::Abort_t::SourceFailed);
    }
    const std::vector<int> ids = IdsFromPc();
    // A closing 45 would end the region as though it were whole; command 10 with the value 0 has
    // to be the last packet instead.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 45), 0);
    EXPECT_EQ(ids.back(), 10);
    EXPECT_EQ(FromPc().back().data, (Bytes_t{0, 0}));
}

TEST_F(IoaUsbTransfer, ACancelDuringTheRegionStillClosesIt) {
    ioa::Channel_t channel(Link());
    progress.hook = [this](std::uint32_t position) {
        // The default unit takes chunks of 4080 bytes, so the first position at or above 8000 is
        // 8160, after the second chunk.
        if (position >= 8000) {
            abort.Set();
        }
    };
    const Bytes_t bytes = Pattern(20000);
    bin::imemstream source(bytes.data(), 20000);
    EXPECT_THROW(channel.SendRegionFile(3, 20000, source, progress), glo::Terminate_t);
    EXPECT_EQ(IdsFromPc().back(), 45);
    // The event is clear again once the cancel has come out, so it does not cancel the next
    // transfer as well.
    EXPECT_FALSE(abort.Wait(0));
    EXPECT_LT(ReadFile(Region(3)).size(), 20000u);
}

TEST_F(IoaUsbTransfer, AnUnpluggedUnitEndsTheTransferWithTheLinksFailure) {
    ioa::Channel_t channel(Link());
    progress.hook = [](std::uint32_t position) {
        if (position >= 8000) {
            // Removing the entry takes the unit away after the second chunk. Unlike a cancel, no
            // 45 can follow, and the caller gets the link's own exception.
            fs::remove(gpssim::EntryPath("unit"));
        }
    };
    const Bytes_t bytes = Pattern(20000);
    bin::imemstream source(bytes.data(), 20000);
    EXPECT_THROW(channel.SendRegionFile(3, 20000, source, progress), iou::Exception_t);
    const std::vector<int> ids = IdsFromPc();
    EXPECT_EQ(ids.back(), 36);  // nothing after the last packet the unit took
    EXPECT_EQ(ReadFile(Region(3)), Bytes_t(bytes.begin(), bytes.begin() + 2 * 4080));  // two chunks
}

TEST_F(IoaUsbTransfer, TheUnitsAviationDatabaseInformation) {
    {
        // The inner scope closes this link before the unit is made anew under the same name.
        iou::UsbLink_t link(abort, L"\\\\.\\unit");
        ioa::AVDChannel_t channel(link);
        const ioa::UnitAVDInfo_t info = channel.GetUnitAVDInfo();
        EXPECT_EQ(info.unitId, gpssim::DefaultUnit().unitId);
        EXPECT_EQ(info.unitIdOffset, 0x100u);
        EXPECT_EQ(info.partNumberOffset, 0x2000u);
        EXPECT_EQ(info.navDataPartNumber, (Bytes_t{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(info.databaseRegion, 9);
        EXPECT_EQ(info.transferKind, 0);
        EXPECT_FALSE(info.built);
        const ioa::TawsInfo_t taws = channel.GetTawsInfo();
        EXPECT_EQ(taws.databases[0], (ioa::TawsDatabase_t{L"TAWS-1234", 4}));
        EXPECT_EQ(taws.databases[1], (ioa::TawsDatabase_t{L"T2", std::nullopt}));
        // The unit was given two databases; the slot left over has an empty name and no second
        // value.
        EXPECT_EQ(taws.databases[2], (ioa::TawsDatabase_t{L"", std::nullopt}));
    }
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A001 A010 A901 D901"; });
    iou::UsbLink_t link(abort, L"\\\\.\\unit");
    ioa::AVDChannel_t d901(link);
    const ioa::UnitAVDInfo_t info = d901.GetUnitAVDInfo();
    EXPECT_EQ(info.databaseRegion, 9);
    EXPECT_EQ(info.transferKind, 0);
    // D901 gives the database information but no TAWS list, so the request fails on the data type.
    EXPECT_THROW(d901.GetTawsInfo(), ioa::DataTypeNotFound_t);
}

TEST_F(IoaUsbTransfer, UnitsWithoutTheInformation) {
    struct Case_t {
        const char* protocols;
        int outcome;  // 0: not supported, 1: nothing after A901, 2: unknown record
    };
    for (const Case_t c : {Case_t{"P000 L001 A001 A010 A100 D110", 0}, Case_t{"P000 L001 A001 A010 A901", 1},
                           Case_t{"P000 L001 A001 A010 A901 D903", 2}}) {
        Plug([&](gpssim::UnitEntry_t& e) { e.protocols = c.protocols; });
        iou::UsbLink_t link(abort, L"\\\\.\\unit");
        ioa::AVDChannel_t channel(link);
        try {
            channel.GetUnitAVDInfo();
            ADD_FAILURE() << c.protocols;
        } catch (const ioa::ProtocolNotSupportedException_t&) {
            EXPECT_EQ(c.outcome, 0);
        } catch (const ioa::DataTypeNotFound_t&) {
            EXPECT_EQ(c.outcome, 2);
        } catch (const ioa::Exception_t&) {
            EXPECT_EQ(c.outcome, 1);
        }
        EXPECT_EQ(IdsFromPc(), (std::vector<int>{254, 28})) << c.protocols;  // nothing sent after the handshake
    }
}

TEST_F(IoaUsbTransfer, AnAviationDatabaseArrivesInBlocks) {
    ioa::AVDChannel_t channel(Link());
    channel.PrepareMemory(progress);
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::UserData);
    const Bytes_t bytes = Pattern(256);
    bin::imemstream source(bytes.data(), 256);
    channel.SendData(256, source, progress);
    EXPECT_EQ(ReadFile(Avd()), bytes);
    const std::vector<Traced_t> frames = FromPc();
    // 256 bytes make two blocks of 128, and each block is a packet 36.
    ASSERT_EQ(frames.size(), 7u);  // handshake 254, 28; command 13; 27; two blocks; 12
    EXPECT_EQ(frames[2].data, (Bytes_t{13, 0}));
    EXPECT_EQ(frames[3].id, 27);
    EXPECT_EQ(frames[3].data, (Bytes_t{2, 0}));
    EXPECT_EQ(frames[4].id, 36);
    // The second block starts at offset 128, sent as four bytes with the lowest first.
    EXPECT_EQ(Bytes_t(frames[5].data.begin(), frames[5].data.begin() + 4), (Bytes_t{128, 0, 0, 0}));
    EXPECT_EQ(frames[6].id, 12);
    EXPECT_EQ(frames[6].data, (Bytes_t{12, 0}));
    EXPECT_EQ(progress.GetPhase(), ioa::Phase_t::UserDataTransfer);
    EXPECT_EQ(progress.GetPosition(), 256u);
}

TEST_F(IoaUsbTransfer, AviationDatabaseFaults) {
    const Bytes_t bytes = Pattern(64 * 1024);
    {
        Plug([](gpssim::UnitEntry_t& e) { e.faults.prepareAnswer = 7; });
        iou::UsbLink_t link(abort, L"\\\\.\\unit");
        ioa::AVDChannel_t channel(link);
        try {
            channel.PrepareMemory(progress);
            ADD_FAILURE();
        } catch (const iol::Abort_t& e) {
            EXPECT_EQ(e.GetReason(), iol::Abort_t::UnitRefused);
        }
    }
    {
        Plug([](gpssim::UnitEntry_t& e) { e.faults.dataAbortAfter = 3; });
        iou::UsbLink_t link(abort, L"\\\\.\\unit");
        ioa::AVDChannel_t channel(link);
        channel.PrepareMemory(progress);
        // Long enough for the unit's 37 to come back while blocks still go out.
        bin::imemstream source(bytes.data(), 64 * 1024);
        try {
            channel.SendData(64 * 1024, source, progress);
            ADD_FAILURE();
        } catch (const iol::Abort_t& e) {
            EXPECT_EQ(e.GetReason(), iol::Abort_t::UnitAborted);
        }
        // The unit keeps the three blocks it took before it gave up, 384 bytes, though more were
        // sent.
        EXPECT_EQ(ReadFile(Avd()), Bytes_t(bytes.begin(), bytes.begin() + 3 * 128));
        EXPECT_EQ(FromPc().back().id, 12);
        EXPECT_EQ(FromPc().back().data, (Bytes_t{12, 0}));
    }
    {
        // A source that ends after two blocks: no garbage block reaches the unit.
        Plug([](gpssim::UnitEntry_t&) {});
        iou::UsbLink_t link(abort, L"\\\\.\\unit");
        ioa::AVDChannel_t channel(link);
        channel.PrepareMemory(progress);
        // 300 bytes give two full blocks; the 44 left over cannot fill a third.
        bin::imemstream source(bytes.data(), 300);
        try {
            channel.SendData(64 * 1024, source, progress);
            ADD_FAILURE();
        } catch (const iol::Abort_t& e) {
            EXPECT_EQ(e.GetReason(), iol::Abort_t::SourceFailed);
        }
        EXPECT_EQ(ReadFile(Avd()), Bytes_t(bytes.begin(), bytes.begin() + 256));
        // Ended by the abort command, not the completion the unit would take
        // for a whole database.
        const std::vector<int> ids = IdsFromPc();
        EXPECT_EQ(std::vector<int>(ids.end() - 3, ids.end()), (std::vector<int>{36, 36, 10}));
        EXPECT_EQ(FromPc().back().data, (Bytes_t{0, 0}));
    }
}

TEST_F(IoaUsbTransfer, ACancelDuringTheDatabaseTellsTheUnit) {
    ioa::AVDChannel_t channel(Link());
    channel.PrepareMemory(progress);
    progress.hook = [this](std::uint32_t position) {
        // An exact match works because the position grows by 128 and meets 512 after the fourth
        // block.
        if (position == 512) {
            abort.Set();
        }
    };
    const Bytes_t bytes = Pattern(1024);
    bin::imemstream source(bytes.data(), 1024);
    EXPECT_THROW(channel.SendData(1024, source, progress), glo::Terminate_t);
    EXPECT_EQ(FromPc().back().id, 10);
    EXPECT_EQ(FromPc().back().data, (Bytes_t{0, 0}));  // the abort command
    EXPECT_TRUE(channel.IsCancelRequested());
}

TEST(IoaAvdChannel, PrepareMemoryPassesOverOtherPackets) {
    win::Event_t abort(true, false);
    ioltest::FakeLink_t link(abort);
    // Queued before the channel is made, since its constructor already takes the unit's first
    // packets from the link.
    link.Queue(255, Bytes_t{0xE8, 0x03, 0x4A, 0x01, 'U', 0}).Queue(253, Bytes_t{'A', 10, 0});
    ioa::AVDChannel_t channel(link);
    // The 12 and the 27 must be read and passed over; the 10 that carries 12 ends the wait.
    link.Queue(12, Bytes_t{12, 0}).Queue(27, Bytes_t{1, 0}).Queue(10, Bytes_t{12, 0});
    HookedProgress_t progress;
    channel.PrepareMemory(progress);
    // Nothing left in the queue shows that the wait went on to the third packet.
    EXPECT_EQ(link.GetPending(), 0u);
    EXPECT_EQ(link.GetFrameTimeouts().back(), ioa::AVDChannel_t::PrepareTimeout);
}

}  // namespace
