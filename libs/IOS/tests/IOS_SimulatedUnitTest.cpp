// unity: alone (file-local names that another source of its target defines too)
// The serial link against the simulated unit behind a pseudo-terminal: the
// application channel's handshake, long frames both ways, a region sent under
// the line's faults, the rate change and a unit pulled out mid-transfer.
#include "BIN_MemStream.h"
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_LossyLine.h"
#include "GPSSIM_Records.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "IOA_AVDChannel.h"
#include "IOA_Channel.h"
#include "IOA_Exception.h"
#include "IOL_Exception.h"
#include "IOS_PtyPeer.h"
#include "IOS_SerialLink.h"
#include "SPO_Exception.h"
#include "WIN_Event.h"
#include "WIN_StopWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;

Bytes_t Pattern(std::size_t size) {
    Bytes_t bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));  // DLE bytes among them
    }
    return bytes;
}

const char* Kind(gpssim::SerialUnit_t::Repeats_t repeats) {
    return repeats == gpssim::SerialUnit_t::Repeats_t::Kept ? "a unit that keeps every frame"
                                                            : "a unit that drops a repeat";
}

Bytes_t ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HookedProgress_t : public ioa::TransferProgress_t {
public:
    HookedProgress_t() : ioa::TransferProgress_t(0, ioa::Phase_t::Initializing) {}
    std::function<void(std::uint32_t position)> hook;

protected:
    void OnChanged() override {
        if (hook) {
            hook(GetPosition());
        }
    }
};

class IosSimulatedUnit : public ::testing::Test {
protected:
    IosSimulatedUnit() { Plug([](gpssim::UnitEntry_t&) {}); }

    template <typename Edit>
    void Plug(Edit edit) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = "P000 L001 A010 T001 A100 D110 A601 A901 D902";
        entry.avdInfo = gpssim::AvdInfo_t{0x100, 0x2000, {1, 2, 3, 4, 5, 6, 7}, 9};
        edit(entry);
        gpssim::CreateUnit("unit", entry, true);
        if (!unit) {
            unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
        }
    }

    std::wstring Port() const {
        const std::string& path = unit->GetPortPath();
        return std::wstring(path.begin(), path.end());
    }
    fs::path Region(std::int16_t id) const { return gpssim::RegionPath(gpssim::EntryPath("unit"), id); }

    devsim::ScopedDeviceFolder_t folder;
    std::unique_ptr<gpssim::SerialUnit_t> unit;
    win::Event_t abort{true, false};
    HookedProgress_t progress;
};

TEST_F(IosSimulatedUnit, TheChannelOpensAndLongFramesGoBothWays) {
    ios::SerialLink_t link(abort, Port(), 9600);
    ioa::Channel_t channel(link);
    EXPECT_EQ(channel.GetProductData().productId, 1000);
    EXPECT_TRUE(link.m_longFramesAllowed);
    // 526 goes out as a long frame, 525 comes back as one.
    EXPECT_EQ(channel.GetUnitName(), L"GPS Unit 100");
    EXPECT_EQ(channel.GetUnitId(), 3500000001u);
}

// A unit of the given ACK wait, its resends on time.
gpssim::SerialTiming_t Waiting(std::chrono::milliseconds ackWait) {
    gpssim::SerialTiming_t timing;
    timing.ackWait = ackWait;
    return timing;
}

// One frame lost in the handshake, our ACK of the product data or the
// protocol list itself (a long one, full of DLE bytes), costs the unit's
// resend, whatever its ACK wait, not the unit's own protocols: neither for
// a unit in no product table (without its list the channel could not
// open), nor for one the table knows that sends its own list all the same.
TEST_F(IosSimulatedUnit, OneFrameLostInTheHandshakeCostsOnlyTheUnitsResend) {
    std::string longList = "P000 L001 A010 T001 A100 D110 A601 A901 D902";
    for (int i = 0; i < 76; ++i) {
        longList += " D4112";  // 'D' 0x10 0x10
    }
    struct Case_t {
        const char* what;
        gpssim::LossyLine_t::Direction_t direction;
        std::uint32_t frame;  // its number in its direction
        std::chrono::milliseconds ackWait;
        gpssim::SerialUnit_t::Repeats_t repeats;
        bool known = false;  // to the product table, which has no A901 for it
    };
    using ms = std::chrono::milliseconds;
    const Case_t cases[] = {
        {"our ACK of the product data, a unit of 0.3 s", gpssim::LossyLine_t::ToUnit, 2, ms(300),
         gpssim::SerialUnit_t::Repeats_t::Kept},
        {"our ACK of the product data, a unit of 3 s", gpssim::LossyLine_t::ToUnit, 2, ms(3000),
         gpssim::SerialUnit_t::Repeats_t::Dropped},
        {"the protocol list, a unit of 0.3 s", gpssim::LossyLine_t::ToPc, 3, ms(300),
         gpssim::SerialUnit_t::Repeats_t::Dropped},
        {"the protocol list, a unit of 3 s", gpssim::LossyLine_t::ToPc, 3, ms(3000),
         gpssim::SerialUnit_t::Repeats_t::Kept},
        {"our ACK of a known unit's product data, a unit of 2 s", gpssim::LossyLine_t::ToUnit, 2, ms(2000),
         gpssim::SerialUnit_t::Repeats_t::Dropped, true},
        {"a known unit's protocol list, a unit of 2 s", gpssim::LossyLine_t::ToPc, 3, ms(2000),
         gpssim::SerialUnit_t::Repeats_t::Dropped, true},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        Plug([&](gpssim::UnitEntry_t& e) {
            e.protocols = longList;
            if (c.known) {
                e.productId = 29;
                e.softwareVersion = 400;
            }
        });
        unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), c.repeats, Waiting(c.ackWait));
        gpssim::LineFaults_t faults;
        faults.lose[c.direction] = {c.frame};
        const auto line = std::make_shared<gpssim::LossyLine_t>(1, faults);
        unit->SetLine(line);
        ios::SerialLink_t link(abort, Port(), 9600);
        ioa::Channel_t channel(link);
        EXPECT_TRUE(channel.GetProtocols().Supports(ioa::ProtocolEntry_t{'A', 901}));
        EXPECT_EQ(line->GetCounts(c.direction).dropped, 1u);
        EXPECT_GE(unit->GetCounters().resends, 1u);  // more where our ACK came later than its wait
        unit->SetLine(nullptr);
    }
}

// Our ACK of a record lost on the line costs the unit's resend, whatever
// its ACK wait, and the records come whole and once: the resend is never
// told as a record beyond the count the unit announced.
TEST_F(IosSimulatedUnit, OurLostAckOfARecordCostsOnlyTheUnitsResend) {
    gpssim::Records_t records;
    for (const std::uint8_t value : {1, 2, 2, 3}) {
        records.frames.push_back(gpssim::Frame_t{35, Bytes_t(20, value)});
    }
    records.count = static_cast<std::uint16_t>(records.frames.size());
    gpssim::PutRecords("unit", 7, records);
    for (const auto ackWait : {std::chrono::milliseconds(300), std::chrono::milliseconds(3000)}) {
        SCOPED_TRACE(ackWait.count());
        unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Dropped,
                                                      Waiting(ackWait));
        ios::SerialLink_t link(abort, Port(), 9600);
        ioa::Channel_t channel(link);
        // Ours on the line from here: the command, the ACK of the count, of
        // the first record, then this one.
        gpssim::LineFaults_t faults;
        faults.lose[gpssim::LossyLine_t::ToUnit] = {4};
        const auto line = std::make_shared<gpssim::LossyLine_t>(1, faults);
        unit->SetLine(line);
        std::vector<gpssim::Frame_t> read;
        try {
            channel.SendCommand(7);
            const std::uint16_t count = channel.ReceiveRecordCount();
            for (std::uint16_t i = 0; i < count; ++i) {
                iostest::KeptPacket_t record(35);
                link.GetPacket(record, link.GetTimeout());
                read.push_back(gpssim::Frame_t{35, record.data});
            }
            channel.WaitTransferComplete(7, {35});
        } catch (const glo::Exception_t& error) {
            ADD_FAILURE() << error.what();
        }
        unit->SetLine(nullptr);
        EXPECT_TRUE(read == records.frames) << read.size() << " records read";
        EXPECT_EQ(line->GetCounts(gpssim::LossyLine_t::ToUnit).dropped, 1u);
        EXPECT_GE(unit->GetCounters().resends, 1u);  // more where our ACK came later than its wait
    }
}

// Where more than one run of equal records may hold the resend the count
// tells of, nothing singles it out: the unit read our ACK of a record
// damaged and sent the record again at once, as its next one would come,
// while an equal record of another run came after a pause (as a resend
// after a lost ACK may). The receive ends as a failure of the line, not as
// done with a record moved.
TEST_F(IosSimulatedUnit, AResendNothingSinglesOutEndsTheReceiveAsTheLinesFault) {
    gpssim::Records_t records;
    for (const std::uint8_t value : {1, 1, 2, 2}) {
        records.frames.push_back(gpssim::Frame_t{35, Bytes_t(20, value)});
    }
    records.count = static_cast<std::uint16_t>(records.frames.size());
    gpssim::PutRecords("unit", 7, records);
    unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Dropped,
                                                  Waiting(std::chrono::milliseconds(1000)));
    ios::SerialLink_t link(abort, Port(), 9600);
    ioa::Channel_t channel(link);
    // Ours from here: the command, the ACKs of the count and of the records;
    // the unit's: the count, then the records.
    gpssim::LineFaults_t faults;
    faults.spoil[gpssim::LossyLine_t::ToUnit] = {5};  // our ACK of the third record
    faults.hold[gpssim::LossyLine_t::ToPc] = {{3, std::chrono::milliseconds(800)}};  // the second record
    const auto line = std::make_shared<gpssim::LossyLine_t>(1, faults);
    unit->SetLine(line);
    std::vector<gpssim::Frame_t> read;
    try {
        channel.SendCommand(7);
        const std::uint16_t count = channel.ReceiveRecordCount();
        for (std::uint16_t i = 0; i < count; ++i) {
            iostest::KeptPacket_t record(35);
            link.GetPacket(record, link.GetTimeout());
            read.push_back(gpssim::Frame_t{35, record.data});
        }
        channel.WaitTransferComplete(7, {35});
        ADD_FAILURE() << "told done with " << read.size() << " records, " << (read == records.frames ? "right" : "wrong");
    } catch (const ios::Exception_t&) {
    }
    unit->SetLine(nullptr);
    EXPECT_EQ(line->GetCounts(gpssim::LossyLine_t::ToUnit).damaged, 1u);
    EXPECT_EQ(unit->GetCounters().resends, 1u);  // at once, no NAK
    EXPECT_EQ(unit->GetCounters().naksSent, 0u);
}

// A unit that keeps every frame and ACKs each of ours later than our first
// wait, on a clean line: once the handshake showed it so, the records go
// once each, as the wire format's own sender sends them.
TEST_F(IosSimulatedUnit, AUnitSeenToAckLateGetsEachRecordOnce) {
    gpssim::SerialTiming_t timing = Waiting(std::chrono::milliseconds(3000));
    timing.lateAckLeast = std::chrono::milliseconds(1100);
    timing.lateAckMost = std::chrono::milliseconds(1400);
    unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Kept,
                                                  timing);
    ios::SerialLink_t link(abort, Port(), 9600);
    ioa::Channel_t channel(link);
    const std::vector<gpssim::Frame_t> sent{{35, Bytes_t(20, 1)}, {35, Bytes_t(20, 2)}};
    link.SendFrame(iol::Frame_t(27, Bytes_t{2, 0}), link.GetTimeout());
    for (const gpssim::Frame_t& record : sent) {
        link.SendFrame(iol::Frame_t(record.id, record.data), link.GetTimeout());
    }
    link.SendFrame(iol::Frame_t(12, Bytes_t{7, 0}), link.GetTimeout());
    std::optional<gpssim::Records_t> kept;
    for (int i = 0; i < 300 && !kept; ++i) {  // the unit keeps them once it has read the completion
        kept = gpssim::GetRecords("unit", 7);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->frames == sent) << kept->frames.size() << " records kept of " << sent.size();
}

TEST_F(IosSimulatedUnit, ARegionArrivesWholeUnderTheLinesFaults) {
    struct Case_t {
        const char* what;
        void (*edit)(gpssim::UnitEntry_t&);
    };
    const Case_t cases[] = {
        {"clean", [](gpssim::UnitEntry_t&) {}},
        {"every 3rd frame NAKed", [](gpssim::UnitEntry_t& e) { e.faults.nakEvery = 3; }},
        {"every 4th ACK lost", [](gpssim::UnitEntry_t& e) { e.faults.lostAckEvery = 4; }},
        {"every 2nd answer with a bad checksum", [](gpssim::UnitEntry_t& e) { e.faults.badChecksumEvery = 2; }},
        {"a slow unit (bytes at the line rate)", [](gpssim::UnitEntry_t& e) { e.faults.linePaced = true; }},
    };
    for (const Case_t& c : cases) {
        Plug(c.edit);
        ios::SerialLink_t link(abort, Port(), 9600);
        link.SetTimeout(300);  // a lost ACK costs one time-out
        ioa::Channel_t channel(link);
        const Bytes_t bytes = Pattern(6000);
        bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        channel.SendRegionFile(3, static_cast<std::uint32_t>(bytes.size()), source, progress);
        EXPECT_EQ(ReadFile(Region(3)), bytes) << c.what;
    }
    const gpssim::SerialUnit_t::Counters_t counters = unit->GetCounters();
    EXPECT_GT(counters.naksSent, 0u);
    EXPECT_GT(counters.acksLost, 0u);
    EXPECT_GT(counters.corrupted, 0u);
}

// The unit loses the ACK of the fifth frame (the second region packet): the
// packet goes again once the unit has had a second, not once the transfer's
// time-out of 15 s has passed.
TEST_F(IosSimulatedUnit, ALostAckDuringAnUploadCostsASecondNotTheTimeOut) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.lostAckEvery = 5; });
    ios::SerialLink_t link(abort, Port(), 9600);
    link.SetTimeout(15000);
    ioa::Channel_t channel(link);
    const Bytes_t bytes = Pattern(1000);
    bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const win::StopWatch_t watch;
    channel.SendRegionFile(3, static_cast<std::uint32_t>(bytes.size()), source, progress);
    EXPECT_LT(watch.GetElapsed(), 5000u);
    EXPECT_EQ(ReadFile(Region(3)), bytes);
    EXPECT_EQ(unit->GetCounters().acksLost, 1u);
}

TEST_F(IosSimulatedUnit, TheRegionStatusInsteadOfAnAckAbortsTheSend) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.dataAbortAfter = 3; });
    ios::SerialLink_t link(abort, Port(), 9600);
    ioa::Channel_t channel(link);
    const Bytes_t bytes = Pattern(20000);
    bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    try {
        channel.SendRegionFile(3, static_cast<std::uint32_t>(bytes.size()), source, progress);
        ADD_FAILURE();
    } catch (const iol::Abort_t& e) {
        EXPECT_EQ(e.GetReason(), iol::Abort_t::UnitAborted);
    }
}

TEST_F(IosSimulatedUnit, AnAviationDatabaseArrivesUnderNaks) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.nakEvery = 5; });
    ios::SerialLink_t link(abort, Port(), 9600);
    ioa::AVDChannel_t channel(link);
    const Bytes_t bytes = Pattern(128 * 20);
    bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    channel.PrepareMemory(progress);
    channel.SendData(static_cast<std::uint32_t>(bytes.size()), source, progress);
    EXPECT_EQ(ReadFile(gpssim::AvdPath(gpssim::EntryPath("unit"))), bytes);
}

TEST_F(IosSimulatedUnit, AUnitPulledOutMidTransferFailsTheSend) {
    ios::SerialLink_t link(abort, Port(), 9600);
    ioa::Channel_t channel(link);
    progress.hook = [this](std::uint32_t position) {
        if (position >= 2000) {
            unit->Unplug();
        }
    };
    const Bytes_t bytes = Pattern(8000);
    bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_THROW(channel.SendRegionFile(3, static_cast<std::uint32_t>(bytes.size()), source, progress),
                 glo::CommunicationsError_t);
}

TEST_F(IosSimulatedUnit, TheRateChange) {
    struct Case_t {
        const char* what;
        std::uint32_t requested;
        std::optional<std::uint32_t> accept;
        std::uint32_t expected;
    };
    const Case_t cases[] = {
        {"accepted as asked", 115200, std::nullopt, 115200},
        {"57000 is 57600", 115200, 57000, 57600},
        {"14400 needs an arbitrary rate", 14400, std::nullopt, 14400},
    };
    for (const Case_t& c : cases) {
        Plug([&](gpssim::UnitEntry_t& e) { e.faults.acceptRate = c.accept; });
        ios::SerialLink_t link(abort, Port(), 9600);
        link.ChangeBaudRate(c.requested);
        EXPECT_EQ(link.GetPort().GetBaudRate(), c.expected) << c.what;
        link.Ping(300);  // both ends still understand each other
        Plug([&](gpssim::UnitEntry_t& e) { e.faults.acceptRate.reset(); });
        link.ChangeBaudRate(9600);
        EXPECT_EQ(unit->GetRate(), 9600u) << c.what;
    }
}

TEST_F(IosSimulatedUnit, AnAcceptedRateFarFromEveryRateLeavesThePortAt9600) {
    // The unit went where the port cannot follow: the link waits for it to
    // fall back to 9600 rather than leaving it there (times shortened on
    // both ends).
    for (const std::uint32_t accepted : {7000u, 230400u}) {
        Plug([&](gpssim::UnitEntry_t& e) { e.faults.acceptRate = accepted; });
        unit->SetFallbackTime(std::chrono::milliseconds(200));
        ios::SerialLink_t link(abort, Port(), 9600);
        link.SetFallbackWait(300);
        link.ChangeBaudRate(38400);
        EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u) << accepted;
        EXPECT_EQ(unit->GetRate(), 9600u) << accepted;
        link.Ping(300);
    }
}

TEST_F(IosSimulatedUnit, FailingPingsStepTheRateDown) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.deafAbove = 57600; });
    ios::SerialLink_t link(abort, Port(), 9600);
    link.ChangeBaudRate(115200);
    EXPECT_EQ(link.GetPort().GetBaudRate(), 57600u);
    EXPECT_EQ(unit->GetRate(), 57600u);
    link.Ping(300);
}

TEST_F(IosSimulatedUnit, AStepDownThatLandsOn9600EndsWithoutPinging) {
    // Deaf above 9600: 19200 fails, the step down asks 14400, which fails
    // as well, and the next step down asks 9600.
    Plug([](gpssim::UnitEntry_t& e) { e.faults.deafAbove = 9600; });
    ios::SerialLink_t link(abort, Port(), 9600);
    link.ChangeBaudRate(19200);
    EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
    link.Ping(300);
}

TEST_F(IosSimulatedUnit, ALostRateAnswerNeverLeavesTheEndsOnTwoRates) {
    // The unit switches to 115200 but its answer never arrives: the link
    // finds the unit gone from 9600 and follows it back to 9600.
    Plug([](gpssim::UnitEntry_t& e) { e.faults.silent = {49}; });
    ios::SerialLink_t link(abort, Port(), 9600);
    link.SetTimeout(500);
    link.ChangeBaudRate(115200);
    EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
    EXPECT_EQ(unit->GetRate(), 9600u);
    link.Ping(300);
}

TEST_F(IosSimulatedUnit, SetPortRateWaitsForTheLastBytesAtTheOldRate) {
    ios::SerialLink_t link(abort, Port(), 9600);
    const win::StopWatch_t watch;
    link.SetPortRate(57600);
    EXPECT_GE(watch.GetElapsed(), 14u);  // 140000 / 9600
    EXPECT_EQ(link.GetPort().GetBaudRate(), 57600u);
}

TEST_F(IosSimulatedUnit, TheNegotiatorPutsTheLinkBackTo9600) {
    ios::SerialLink_t link(abort, Port(), 9600);
    {
        ios::BaudRateNegotiator_t negotiator(link);
        negotiator.ChangeBaudRate(38400);
        EXPECT_EQ(link.GetPort().GetBaudRate(), 38400u);
    }
    EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
    EXPECT_EQ(unit->GetRate(), 9600u);
}

TEST_F(IosSimulatedUnit, ARegionCompleteAt115200EndsAt9600WithoutAWait) {
    // The unit goes back to 9600 by itself after the region complete; the
    // negotiator finds it there instead of asking it at the old rate.
    ios::SerialLink_t link(abort, Port(), 9600);
    link.SetTimeout(15000);  // the transfers' send time-out
    win::StopWatch_t watch;
    {
        ios::BaudRateNegotiator_t negotiator(link);
        negotiator.ChangeBaudRate(115200);
        ioa::Channel_t channel(link);
        const Bytes_t bytes = Pattern(20000);
        bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        channel.SendRegionFile(3, static_cast<std::uint32_t>(bytes.size()), source, progress);
        EXPECT_EQ(ReadFile(Region(3)), bytes);
        watch.Start();
    }
    EXPECT_LT(watch.GetElapsed(), 5000u);  // asking it at 115200 took 15 s
    EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
    EXPECT_EQ(unit->GetRate(), 9600u);
}

TEST_F(IosSimulatedUnit, AStopWhileTheUnitSwitchesStillEndsBothAt9600) {
    // The unit takes 115200 but its answer is lost, and the user stops while
    // the link still waits for it.
    Plug([](gpssim::UnitEntry_t& e) { e.faults.silent = {49}; });
    ios::SerialLink_t link(abort, Port(), 9600);
    std::thread stop([this] {
        while (unit->GetRate() == 9600) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        Plug([](gpssim::UnitEntry_t&) {});
        abort.Set();
    });
    {
        ios::BaudRateNegotiator_t negotiator(link);
        EXPECT_THROW(negotiator.ChangeBaudRate(115200), glo::Terminate_t);
    }
    stop.join();
    EXPECT_EQ(unit->GetRate(), 9600u);
    EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
    EXPECT_TRUE(abort.Wait(0));  // the Stop still stands
    abort.Reset();
    link.Ping(300);
}

TEST_F(IosSimulatedUnit, AUnitThatMissesTheAckOfItsAnswerTo9600IsAskedAgain) {
    // Its answer arrives, but our ACK of it does not: the unit stays at
    // 115200, where the return finds it and asks once more, instead of
    // stepping down from 9600 and waiting for a unit that will not come.
    // Asked again, it sends its first answer again once its ACK wait has
    // passed, whatever that wait is.
    for (const auto ackWait : {std::chrono::milliseconds(300), std::chrono::milliseconds(3000)}) {
        SCOPED_TRACE(ackWait.count());
        Plug([](gpssim::UnitEntry_t& e) { e.faults.rateAckMissed.reset(); });
        unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Dropped,
                                                      Waiting(ackWait));
        ios::SerialLink_t link(abort, Port(), 9600);
        link.SetTimeout(15000);  // the transfers' send time-out
        link.ChangeBaudRate(115200);
        ASSERT_EQ(unit->GetRate(), 115200u);
        Plug([](gpssim::UnitEntry_t& e) { e.faults.rateAckMissed = 9600; });
        const win::StopWatch_t watch;
        EXPECT_TRUE(link.ReturnToDefaultRate());
        EXPECT_LT(watch.GetElapsed(), 5000u + ackWait.count());
        EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
        EXPECT_EQ(unit->GetRate(), 9600u);
        link.Ping(300);
    }
}

// The unit's answer to a rate request is still on its way when the user
// stops, and it comes while the return to 9600 waits for the ACK of its
// ping (the unit takes the ping late). The return never takes the answer
// for that ACK: acknowledging it would send the unit to 115200 after the
// return had found it at 9600.
TEST_F(IosSimulatedUnit, ARateAnswerAStopCutShortNeverSwitchesTheUnitAfterTheReturn) {
    Plug([](gpssim::UnitEntry_t& e) {
        e.faults.late = gpssim::LateFrame_t{49, 300};
        e.faults.lateAck = gpssim::LateFrame_t{10, 600};
    });
    ios::SerialLink_t link(abort, Port(), 9600);
    const std::uint32_t taken = unit->GetCounters().framesIn;
    std::thread stop([&] {
        while (unit->GetCounters().framesIn == taken) {  // the request is the unit's
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        abort.Set();
    });
    {
        ios::BaudRateNegotiator_t negotiator(link);
        EXPECT_THROW(negotiator.ChangeBaudRate(115200), glo::Terminate_t);
    }
    stop.join();
    // Long enough for an ACK of the answer to have reached the unit.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(unit->GetRate(), 9600u);
    EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
    abort.Reset();
    Plug([](gpssim::UnitEntry_t&) {});
    link.Ping(300);
}

// A source that runs out at 115200, by either method of an aviation
// database: the abort command is acknowledged where it goes, so its ACK is
// never taken for the unit's answer at 9600, and unit and port end at 9600.
TEST_F(IosSimulatedUnit, ASourceThatRunsOutAtAHighRateStillEndsBothAt9600) {
    for (const bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "aviation database blocks" : "region");
        Plug([](gpssim::UnitEntry_t&) {});
        ios::SerialLink_t link(abort, Port(), 9600);
        link.SetTimeout(15000);  // the transfers' send time-out
        const Bytes_t bytes = Pattern(128 * 20);
        {
            ioa::AVDChannel_t channel(link);
            ios::BaudRateNegotiator_t negotiator(link);
            negotiator.ChangeBaudRate(115200);
            ASSERT_EQ(unit->GetRate(), 115200u);
            bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            const std::uint32_t announced = 2 * static_cast<std::uint32_t>(bytes.size());
            try {
                if (blocks) {
                    channel.PrepareMemory(progress);
                    channel.SendData(announced, source, progress);
                } else {
                    channel.SendRegionFile(3, announced, source, progress);
                }
                ADD_FAILURE() << "told as sent";
            } catch (const iol::Abort_t& e) {
                EXPECT_EQ(e.GetReason(), iol::Abort_t::SourceFailed);
            }
        }
        EXPECT_EQ(unit->GetRate(), 9600u);
        EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
        link.Ping(300);
    }
}

// A receive stopped while the unit goes on sending what it queued: its
// frames are leftovers to the next link, which drops them where it opens
// and before each probe, so that its rate change goes as on a quiet line.
TEST_F(IosSimulatedUnit, FramesOfAStoppedExchangeCostTheNextLinkNothing) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.ignoreAbort = true; });
    gpssim::Records_t records;
    records.count = 60;
    for (std::uint8_t i = 0; i < records.count; ++i) {
        records.frames.push_back(gpssim::Frame_t{35, Bytes_t(40, i)});
    }
    gpssim::PutRecords("unit", 7, records);
    {
        ios::SerialLink_t link(abort, Port(), 9600);
        ioa::Channel_t channel(link);
        channel.SendCommand(7);
        ASSERT_EQ(channel.ReceiveRecordCount(), 60u);
        for (int i = 0; i < 5; ++i) {
            link.GetFrame(link.GetTimeout());
        }
        abort.Set();  // the user's Stop
        channel.AbortTransfer();
        abort.Reset();
    }
    ios::SerialLink_t link(abort, Port(), 9600);
    link.SetTimeout(15000);
    const win::StopWatch_t watch;
    EXPECT_TRUE(link.ReturnToDefaultRate(115200));
    ioa::Channel_t channel(link);
    link.ChangeBaudRate(115200);
    EXPECT_EQ(link.GetPort().GetBaudRate(), 115200u);
    EXPECT_EQ(unit->GetRate(), 115200u);
    EXPECT_TRUE(link.ReturnToDefaultRate());
    // The frame the unit had on the line when the link opened comes again
    // only once its ACK wait passed.
    const gpssim::SerialTiming_t& timing = unit->GetTiming();
    EXPECT_LT(watch.GetElapsed(), 3000u + timing.ackWait.count() + timing.lateResends.count());
    EXPECT_EQ(unit->GetRate(), 9600u);
}

// A probe that closes before the unit's answer comes leaves the unit
// sending that answer for a while. The next link's rate request is lost on
// the line, and the answer of the closed probe comes while the request
// waits for its ACK: it stands for none (only the request's own answer
// would), so the request goes again and the rate change goes through. The
// unit keeps the rate it was asked for while it waits for the ACK of that
// old answer.
TEST_F(IosSimulatedUnit, OnlyARequestsOwnAnswerStandsForItsLostAck) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.late = gpssim::LateFrame_t{38, 300}; });
    for (const auto repeats : {gpssim::SerialUnit_t::Repeats_t::Dropped, gpssim::SerialUnit_t::Repeats_t::Kept}) {
        SCOPED_TRACE(Kind(repeats));
        unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), repeats);
        {
            ios::SerialLink_t probe(abort, Port(), 9600);
            ioa::Channel_t channel(probe);
            channel.SendCommand(ioa::command::TransferUnitId);  // and gone before the answer
        }
        ios::SerialLink_t link(abort, Port(), 9600);
        gpssim::LineFaults_t faults;
        faults.lose[gpssim::LossyLine_t::ToUnit] = {1};  // the rate request
        const auto line = std::make_shared<gpssim::LossyLine_t>(1, faults);
        unit->SetLine(line);
        const win::StopWatch_t watch;
        link.ChangeBaudRate(115200);
        EXPECT_EQ(link.GetPort().GetBaudRate(), 115200u);
        EXPECT_EQ(unit->GetRate(), 115200u);
        EXPECT_LT(watch.GetElapsed(), 3000u);
        EXPECT_EQ(line->GetCounts(gpssim::LossyLine_t::ToUnit).dropped, 1u);
        unit->SetLine(nullptr);
        link.ChangeBaudRate(9600);
    }
}

// A cable pulled while the unit was at 57600: the next transfer, at another
// rate, looks at every rate and brings the unit back to 9600.
TEST_F(IosSimulatedUnit, ANewLinkFindsTheUnitAtAnyRateAnEarlierOneLeftItAt) {
    {
        ios::SerialLink_t link(abort, Port(), 9600);
        link.ChangeBaudRate(57600);
        ASSERT_EQ(unit->GetRate(), 57600u);
    }
    ios::SerialLink_t link(abort, Port(), 9600);
    EXPECT_TRUE(link.ReturnToDefaultRate(38400));
    EXPECT_EQ(unit->GetRate(), 9600u);
    EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);
    link.Ping(300);
}

// A unit that acknowledges the region start late (it readies its memory
// first) is not sent the start again meanwhile.
TEST_F(IosSimulatedUnit, ARegionStartAcknowledgedLateGoesOnce) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.lateAck = gpssim::LateFrame_t{75, 2500}; });
    ios::SerialLink_t link(abort, Port(), 9600);
    link.SetTimeout(15000);
    ioa::Channel_t channel(link);
    const Bytes_t bytes = Pattern(1000);
    bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    channel.SendRegionFile(3, static_cast<std::uint32_t>(bytes.size()), source, progress);
    EXPECT_EQ(ReadFile(Region(3)), bytes);
    EXPECT_EQ(unit->GetCounters().repeatsFromPc, 0u);
}

TEST(IosRates, NearestSupportedRate) {
    EXPECT_EQ(ios::SerialLink_t::NearestSupportedRate(57000), 57600u);
    EXPECT_EQ(ios::SerialLink_t::NearestSupportedRate(7000), 9600u);
    EXPECT_EQ(ios::SerialLink_t::NearestSupportedRate(112320), 115200u);  // 2.5 % exactly
    EXPECT_EQ(ios::SerialLink_t::NearestSupportedRate(112000), 9600u);
    EXPECT_EQ(ios::SerialLink_t::NearestSupportedRate(0), 9600u);
}

}  // namespace
