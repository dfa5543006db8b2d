// The serial rate steps on a pty with a simulated unit: negotiation only with
// A001 and another rate, the rate texts, the return to 9600 proved by a ping,
// and an abort or a unit that never answers again.
#include "BIN_MemStream.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_SerialRateSteps.h"
#include "GLO_Exception.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "IOA_Channel.h"
#include "IOA_Phase.h"
#include "IOS_SerialLink.h"
#include "WIN_Event.h"
#include "THR_PhasedProgress.h"
#include "WIN_StopWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class DvxSerialRateSteps : public ::testing::Test {
protected:
    DvxSerialRateSteps() {
        Plug([](gpssim::UnitEntry_t&) {});
    }

    template <typename Edit>
    void Plug(Edit edit) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = "P000 L001 A001 A010 T001 A100 D110";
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
    // What the port's own terminal settings say, read by another program.
    std::string SttySpeed() const {
        const std::string command = "stty -F " + unit->GetPortPath() + " speed 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, pipe) != nullptr) {
                out = line;
            }
            ::pclose(pipe);
        }
        return out.substr(0, out.find('\n'));
    }
    dvx::RateText_t Recorder() {
        return [this](const std::wstring& text) { texts.push_back(text); };
    }

    devsim::ScopedDeviceFolder_t folder;
    std::unique_ptr<gpssim::SerialUnit_t> unit;
    win::Event_t abort{true, false};
    std::vector<std::wstring> texts;
};

TEST_F(DvxSerialRateSteps, NegotiatesOnlyWithA001AndAnotherRate) {
    ios::SerialLink_t link(abort, Port(), 9600);
    // Without A001, or at the chosen rate already: nothing happens.
    EXPECT_FALSE(dvx::NegotiateBaudRate(link, false, 57600, Recorder()));
    EXPECT_FALSE(dvx::NegotiateBaudRate(link, true, 9600, Recorder()));
    EXPECT_TRUE(texts.empty());

    EXPECT_EQ(SttySpeed(), "9600");
    EXPECT_TRUE(dvx::NegotiateBaudRate(link, true, 57600, Recorder()));
    EXPECT_EQ(SttySpeed(), "57600");
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Negotiating baud rate...", L"Serial port baud rate is 57600"}));
    EXPECT_EQ(unit->GetRate(), 57600u);
}

TEST_F(DvxSerialRateSteps, ReturnsTo9600AndPingsTheUnitThere) {
    // The port left at 38400 after the unit went back to 9600 (as it does
    // once an upload is over): the port follows and the pings find the unit.
    ios::SerialLink_t link(abort, Port(), 9600);
    link.GetPort().SetBaudRate(38400);
    EXPECT_EQ(SttySpeed(), "38400");
    dvx::RestoreDefaultBaud(link, abort, Recorder(), {100, 50, 300, 3000});
    EXPECT_EQ(SttySpeed(), "9600");
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Serial port baud rate is 9600"}));
    EXPECT_EQ(link.GetPort().GetBaudRate(), 9600u);

    // At 9600 already: no text, the ping alone.
    texts.clear();
    dvx::RestoreDefaultBaud(link, abort, Recorder(), {10, 10, 300, 3000});
    EXPECT_TRUE(texts.empty());
}

TEST_F(DvxSerialRateSteps, AMapUploadAtTheChosenRateEndsBackAt9600) {
    // The unit returns to 9600 by itself once the upload is over; the port
    // follows and the unit answers the pings there.
    ios::SerialLink_t link(abort, Port(), 9600);
    ioa::Channel_t channel(link);
    std::vector<std::string> speeds{SttySpeed()};
    ASSERT_TRUE(dvx::NegotiateBaudRate(link, true, 38400, Recorder()));
    speeds.push_back(SttySpeed());
    const std::vector<std::uint8_t> image(3000, 0x5A);
    bin::imemstream source(image.data(), static_cast<std::uint32_t>(image.size()));
    thr::PhasedProgress_t<ioa::Phase_t> progress(0, ioa::Phase_t::Initializing);
    channel.SendRegionFile(1, static_cast<std::uint32_t>(image.size()), source, progress);
    // The unit acknowledges the last packet at the upload rate and only then
    // restarts its port, so its rate is read once its answer to a ping at
    // 9600 has proved the return.
    dvx::RestoreDefaultBaud(link, abort, Recorder(), {100, 50, 300, 3000});
    EXPECT_EQ(unit->GetRate(), 9600u);
    speeds.push_back(SttySpeed());
    EXPECT_EQ(speeds, (std::vector<std::string>{"9600", "38400", "9600"}));
    EXPECT_EQ(texts.back(), L"Serial port baud rate is 9600");
}

TEST_F(DvxSerialRateSteps, AbortAndAUnitThatNeverAnswers) {
    ios::SerialLink_t link(abort, Port(), 9600);
    abort.Set();
    EXPECT_THROW(dvx::RestoreDefaultBaud(link, abort, Recorder(), {10, 10, 100, 500}), glo::Terminate_t);
    abort.Reset();

    // The unit stays at the negotiated rate: the pings at 9600 go unheard and
    // the last one's error passes once they have failed for longer than the
    // limit.
    ASSERT_TRUE(dvx::NegotiateBaudRate(link, true, 57600, Recorder()));
    const win::StopWatch_t watch;
    EXPECT_THROW(dvx::RestoreDefaultBaud(link, abort, Recorder(), {10, 10, 100, 400}),
                 glo::CommunicationsError_t);
    EXPECT_GE(watch.GetElapsed(), 400u);
}

}  // namespace
