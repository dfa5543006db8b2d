// The serial front end seen from the program's end of the pseudo-terminal,
// with a frame coder of the test's own: acknowledgements, answers, bad
// blocks, the rate the unit listens at, the faults, unplugging and the tool.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Records.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Bytes_t = std::vector<std::uint8_t>;

Bytes_t Line(std::uint8_t id, const Bytes_t& data, int checksumError = 0) {
    Bytes_t out{0x10};
    unsigned sum = 0;
    auto put = [&](std::uint8_t b) {
        out.push_back(b);
        if (b == 0x10) {
            out.push_back(b);
        }
        sum += b;
    };
    put(id);
    put(static_cast<std::uint8_t>(data.size()));
    for (std::uint8_t b : data) {
        put(b);
    }
    put(static_cast<std::uint8_t>(256 - sum % 256 + checksumError));
    out.push_back(0x10);
    out.push_back(0x03);
    return out;
}

struct Got_t {
    int id;
    Bytes_t data;
};

// The program's end: the slave, raw, at a rate of the test's choosing.
class Program_t {
public:
    explicit Program_t(const std::string& path, std::uint32_t rate = 9600) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_fd, 0);
        SetRate(rate);
    }
    ~Program_t() { ::close(m_fd); }

    void SetRate(std::uint32_t rate) {
        struct termios2 t {};
        ::ioctl(m_fd, TCGETS2, &t);
        t.c_iflag = 0;
        t.c_oflag = 0;
        t.c_lflag = 0;
        t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
        t.c_ispeed = t.c_ospeed = rate;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::ioctl(m_fd, TCSETS2, &t);
    }
    void Send(const Bytes_t& bytes) { EXPECT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // The next frame within the time, a ceiling for a hang (undoubled,
    // checksum checked by the test).
    std::optional<Got_t> Next(int milliseconds = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            if (std::optional<Got_t> got = Parse()) {
                return got;
            }
            struct pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, 10) > 0 && (fd.revents & POLLIN) != 0) {
                std::uint8_t buffer[256];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0) {
                    m_pending.insert(m_pending.end(), buffer, buffer + n);
                }
            }
            if ((fd.revents & POLLHUP) != 0) {
                hungUp = true;
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool hungUp = false;

private:
    std::optional<Got_t> Parse() {
        for (std::size_t i = 0; i + 1 < m_pending.size(); ++i) {
            if (m_pending[i] != 0x10 || m_pending[i + 1] == 0x10 || m_pending[i + 1] == 0x03) {
                continue;
            }
            Bytes_t block;
            for (std::size_t j = i + 1; j < m_pending.size(); ++j) {
                if (m_pending[j] != 0x10) {
                    block.push_back(m_pending[j]);
                    continue;
                }
                if (j + 1 >= m_pending.size()) {
                    return std::nullopt;
                }
                if (m_pending[j + 1] == 0x03) {
                    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(j + 2));
                    unsigned sum = 0;
                    for (std::uint8_t b : block) {
                        sum += b;
                    }
                    if (block.size() < 3 || sum % 256 != 0) {
                        return Got_t{-1, block};
                    }
                    return Got_t{block[0], Bytes_t(block.begin() + 2, block.end() - 1)};
                }
                block.push_back(0x10);
                ++j;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    int m_fd = -1;
    Bytes_t m_pending;
};

// Polls until the condition holds; false when a ceiling for a hang passed.
template <typename Condition>
bool Await(Condition condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

gpssim::SerialTiming_t Timing(std::chrono::milliseconds ackWait, std::chrono::milliseconds repeatGap) {
    gpssim::SerialTiming_t timing;
    timing.ackWait = ackWait;
    timing.repeatGap = repeatGap;
    return timing;
}

class GpssimSerial : public ::testing::Test {
protected:
    void Plug(void (*edit)(gpssim::UnitEntry_t&) = nullptr) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        if (edit != nullptr) {
            edit(entry);
        }
        gpssim::CreateUnit("unit", entry, true);
        if (!unit) {
            unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
        }
    }

    devsim::ScopedDeviceFolder_t folder;
    std::unique_ptr<gpssim::SerialUnit_t> unit;
};

// Unacknowledged, its answer comes again once the unit's own ACK wait has
// passed (and later still, for a unit whose resends come late).
TEST_F(GpssimSerial, AcknowledgesAndAnswersTheProductRequestAndSendsItAgainAfterItsAckWait) {
    Plug();
    using ms = std::chrono::milliseconds;
    for (const auto& [ackWait, late] : {std::pair{ms(300), ms(0)}, {ms(1500), ms(0)}, {ms(300), ms(700)}}) {
        SCOPED_TRACE(ackWait.count());
        gpssim::SerialTiming_t timing = Timing(ackWait, ms(500));
        timing.lateResends = late;
        unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Dropped,
                                                      timing);
        Program_t program(unit->GetPortPath());
        const auto asked = std::chrono::steady_clock::now();
        program.Send(Line(254, {}));
        const std::optional<Got_t> ack = program.Next();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->id, 6);
        EXPECT_EQ(ack->data, (Bytes_t{254, 0}));
        std::vector<std::chrono::steady_clock::time_point> came;
        for (int copy = 0; copy < 3; ++copy) {
            const std::optional<Got_t> product = program.Next();
            came.push_back(std::chrono::steady_clock::now());
            ASSERT_TRUE(product);
            EXPECT_EQ(product->id, 255);
            EXPECT_EQ(Bytes_t(product->data.begin(), product->data.begin() + 2), (Bytes_t{0xE8, 0x03}));
        }
        // Each copy goes no sooner than an ACK wait after the one before,
        // which went no sooner than the request came.
        EXPECT_GE(came[1] - asked, ackWait);
        EXPECT_GE(came[2] - asked, 2 * ackWait);
        EXPECT_EQ(unit->GetCounters().resends, 2u);
    }
}

TEST_F(GpssimSerial, ABadBlockIsNakedWithItsId) {
    Plug();
    Program_t program(unit->GetPortPath());
    program.Send(Line(36, {1, 2, 3}, 1));
    const std::optional<Got_t> nak = program.Next();
    ASSERT_TRUE(nak);
    EXPECT_EQ(nak->id, 21);
    EXPECT_EQ(nak->data, Bytes_t{36});
}

// Waiting for the ACK of its own frame, the unit reads a bad block (our ACK
// damaged on the line) as no ACK: it sends its frame again at once, long
// before its ACK wait, and NAKs nothing, as the wire format's sender does.
TEST_F(GpssimSerial, ABadBlockWhileItsFrameAwaitsTheAckHasItSentAgainAtOnce) {
    Plug();
    const auto ackWait = std::chrono::milliseconds(3000);
    unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Dropped,
                                                  Timing(ackWait, std::chrono::milliseconds(500)));
    Program_t program(unit->GetPortPath());
    program.Send(Line(254, {}));
    EXPECT_EQ(program.Next()->id, 6);
    const std::optional<Got_t> product = program.Next();
    ASSERT_TRUE(product);
    ASSERT_EQ(product->id, 255);
    const auto damaged = std::chrono::steady_clock::now();
    program.Send(Line(6, {255, 0}, 1));
    const std::optional<Got_t> again = program.Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, 255);
    EXPECT_EQ(again->data, product->data);
    EXPECT_LT(std::chrono::steady_clock::now() - damaged, ackWait);
    EXPECT_EQ(unit->GetCounters().naksSent, 0u);
    EXPECT_EQ(unit->GetCounters().resends, 1u);
}

// A unit that ACKs late reads each frame of the records the PC sends only
// after its busy time, and what came meanwhile after that; a command it
// reads at once.
TEST_F(GpssimSerial, AUnitThatAcksLateReadsEachRecordAfterItsBusyTime) {
    Plug();
    gpssim::SerialTiming_t timing = Timing(std::chrono::milliseconds(3000), std::chrono::milliseconds(100));
    timing.lateAckLeast = std::chrono::milliseconds(400);
    timing.lateAckMost = std::chrono::milliseconds(600);
    unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Kept,
                                                  timing);
    Program_t program(unit->GetPortPath());
    const auto sent = std::chrono::steady_clock::now();
    program.Send(Line(27, {1, 0}));
    program.Send(Line(35, {1, 2}));
    const std::optional<Got_t> first = program.Next();
    const auto came = std::chrono::steady_clock::now();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, (Bytes_t{27, 0}));
    EXPECT_GE(came - sent, timing.lateAckLeast);
    const std::optional<Got_t> second = program.Next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data, (Bytes_t{35, 0}));
    EXPECT_EQ(unit->GetCounters().framesIn, 2u);
    const auto asked = std::chrono::steady_clock::now();
    program.Send(Line(10, {58, 0}));
    const std::optional<Got_t> ping = program.Next();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->data, (Bytes_t{10, 0}));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, timing.lateAckLeast);
}

// Bytes at another rate are lost: the unit, once it has read them, answers
// only what came at its own rate.
TEST_F(GpssimSerial, BytesAtAnotherRateAreLost) {
    Plug();
    Program_t program(unit->GetPortPath(), 4800);
    program.Send(Line(10, {58, 0}));
    ASSERT_TRUE(Await([&] { return unit->GetCounters().foreignBytes > 0; }));
    program.SetRate(9600);
    program.Send(Line(254, {}));
    const std::optional<Got_t> first = program.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 6);
    EXPECT_EQ(first->data, (Bytes_t{254, 0}));
}

TEST_F(GpssimSerial, TheRateRequestIsAnsweredAndTheUnitSwitchesUntilAMapUploadEnds) {
    Plug();
    Program_t program(unit->GetPortPath());
    program.Send(Line(48, {0x00, 0xC2, 0x01, 0x00}));  // 115200
    EXPECT_EQ(program.Next()->id, 6);
    const std::optional<Got_t> accepted = program.Next();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->id, 49);
    EXPECT_EQ(accepted->data, (Bytes_t{0x00, 0xC2, 0x01, 0x00}));
    program.Send(Line(6, {49, 0}));
    EXPECT_TRUE(Await([&] { return unit->GetRate() == 115200; }));

    // A map upload at that rate; its complete packet, acknowledged at
    // 115200, brings the unit back to 9600 by itself.
    program.SetRate(115200);
    program.Send(Line(75, {1, 0}));  // region start, region 1
    EXPECT_EQ(program.Next()->id, 6);
    const std::optional<Got_t> status = program.Next();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->id, 74);
    program.Send(Line(6, {74, 0}));
    program.Send(Line(36, {0, 0, 0, 0, 0xAA, 0xBB}));
    EXPECT_EQ(program.Next()->id, 6);
    EXPECT_EQ(unit->GetRate(), 115200u);
    program.Send(Line(45, {1, 0}));
    EXPECT_EQ(program.Next()->id, 6);
    EXPECT_TRUE(Await([&] { return unit->GetRate() == 9600; }));
    program.SetRate(9600);
    program.Send(Line(10, {58, 0}));
    EXPECT_EQ(program.Next()->id, 6);
}

// The faults, each answer read as it comes: every 2nd frame NAKed, the ACK
// of every 3rd withheld. The unit counts a frame before it answers.
TEST_F(GpssimSerial, FaultsNakAndWithholdAcks) {
    Plug([](gpssim::UnitEntry_t& e) {
        e.faults.nakEvery = 2;
        e.faults.lostAckEvery = 3;
    });
    // A repeat gap long beside the test's own pace, so that a frame sent at
    // once is the PC's next whatever the load.
    const auto gap = std::chrono::milliseconds(1500);
    unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Dropped,
                                                  Timing(std::chrono::milliseconds(1000), gap));
    Program_t program(unit->GetPortPath());
    program.Send(Line(28, {0, 0}));
    EXPECT_EQ(program.Next()->id, 6);
    program.Send(Line(28, {1, 0}));
    EXPECT_EQ(program.Next()->id, 21);
    program.Send(Line(28, {2, 0}));
    ASSERT_TRUE(Await([&] { return unit->GetCounters().acksLost == 1; }));
    EXPECT_EQ(unit->GetCounters().framesIn, 2u);
    // The same frame again once the repeat gap has passed is the PC's
    // resend after a lost ACK: acknowledged, not taken twice. The same frame
    // right behind that ACK is the PC's next frame.
    std::this_thread::sleep_for(gap);
    program.Send(Line(28, {2, 0}));
    EXPECT_EQ(program.Next()->id, 6);
    EXPECT_EQ(unit->GetCounters().repeatsFromPc, 1u);
    EXPECT_EQ(unit->GetCounters().framesIn, 2u);
    program.Send(Line(28, {2, 0}));
    EXPECT_EQ(program.Next()->id, 21);  // a new frame: every second one is refused
    EXPECT_EQ(unit->GetCounters().repeatsFromPc, 1u);
    EXPECT_EQ(unit->GetCounters().naksSent, 2u);
}

// A unit of the other kind keeps every frame it acknowledges, a resend
// after a lost ACK included.
TEST_F(GpssimSerial, AUnitThatKeepsEveryFrameTakesAResendAgain) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.lostAckEvery = 1; });
    const auto gap = std::chrono::milliseconds(100);
    unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Kept,
                                                  Timing(std::chrono::milliseconds(1000), gap));
    Program_t program(unit->GetPortPath());
    program.Send(Line(28, {2, 0}));
    ASSERT_TRUE(Await([&] { return unit->GetCounters().framesIn == 1; }));
    std::this_thread::sleep_for(gap);
    program.Send(Line(28, {2, 0}));
    ASSERT_TRUE(Await([&] { return unit->GetCounters().framesIn == 2; }));
    EXPECT_EQ(unit->GetCounters().keptTwice, 1u);
    EXPECT_EQ(unit->GetCounters().repeatsFromPc, 0u);
    EXPECT_EQ(unit->GetCounters().acksLost, 2u);
}

// A copy of the PC's frame that came before the unit's answer to that frame
// went out is counted, whatever the unit makes of it: one that came while
// the unit was busy with the frame, one that came with it, or right behind
// a frame that fills one read of the unit's; not a copy sent after the
// answer, nor a frame of its own that came before it.
TEST_F(GpssimSerial, CopiesThatCameBeforeTheAnswerAreCounted) {
    const gpssim::Frame_t frame{28, {2, 0}};
    const gpssim::Frame_t other{28, {3, 0}};
    // 512 bytes on the line (its DLE bytes doubled): the unit reads it whole
    // in one read, and its copy is left waiting at the port.
    gpssim::Frame_t longFrame{35, Bytes_t(252, 0x10)};
    longFrame.data.insert(longFrame.data.end(), {1, 1});
    ASSERT_EQ(Line(35, longFrame.data).size(), 512u);
    struct Case_t {
        const char* what;
        bool busy;  // the unit takes the frame late (fault.late-ack)
        std::vector<std::vector<gpssim::Frame_t>> writes;  // in turn, each write's frames
        std::vector<gpssim::Frame_t> copies;
    };
    const Case_t cases[] = {
        {"a copy while the unit is busy with the frame", true, {{frame}, {frame}}, {frame}},
        {"a copy with the frame", false, {{frame, frame}}, {frame}},
        {"a copy behind a frame that fills one read", false, {{longFrame, longFrame}}, {longFrame}},
        {"two copies while the unit is busy", true, {{frame}, {frame}, {frame}}, {frame, frame}},
        {"another frame while the unit is busy", true, {{frame}, {other}}, {}},
        {"a copy after the answer", false, {{frame}, {}, {frame}}, {}},
    };
    for (const auto repeats : {gpssim::SerialUnit_t::Repeats_t::Dropped, gpssim::SerialUnit_t::Repeats_t::Kept}) {
        for (const Case_t& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (repeats == gpssim::SerialUnit_t::Repeats_t::Kept ? ", keeping" : ", dropping"));
            const auto late = [](gpssim::UnitEntry_t& e) { e.faults.lateAck = gpssim::LateFrame_t{28, 300}; };
            Plug(c.busy ? +late : nullptr);
            unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), repeats,
                                                          Timing(std::chrono::milliseconds(1000), std::chrono::milliseconds(100)));
            Program_t program(unit->GetPortPath());
            std::size_t sent = 0;
            for (const std::vector<gpssim::Frame_t>& write : c.writes) {
                if (write.empty()) {
                    // The answers to what went so far first.
                    for (; sent > 0; --sent) {
                        const std::optional<Got_t> ack = program.Next();
                        ASSERT_TRUE(ack);
                        EXPECT_EQ(ack->id, 6);
                    }
                    continue;
                }
                Bytes_t bytes;
                for (const gpssim::Frame_t& f : write) {
                    const Bytes_t line = Line(static_cast<std::uint8_t>(f.id), f.data);
                    bytes.insert(bytes.end(), line.begin(), line.end());
                }
                program.Send(bytes);
                sent += write.size();
            }
            for (; sent > 0; --sent) {
                const std::optional<Got_t> ack = program.Next();
                ASSERT_TRUE(ack);
                EXPECT_EQ(ack->id, 6);
            }
            EXPECT_EQ(unit->GetCounters().copiesBeforeAnswer, c.copies.size());
            EXPECT_TRUE(unit->GetCopiesBeforeAnswer() == c.copies) << unit->GetCopiesBeforeAnswer().size() << " copies";
        }
    }
}

// A unit that pauses before its records sends them all the same, each
// after its pause; its count and completion go at once.
TEST_F(GpssimSerial, AUnitPausesBeforeARecordOnly) {
    Plug();
    gpssim::Records_t records;
    records.frames = {gpssim::Frame_t{35, {1}}, gpssim::Frame_t{35, {1}}, gpssim::Frame_t{35, {2}}};
    records.count = 3;
    gpssim::PutRecords("unit", gpssim::command::Waypoints, records);
    gpssim::SerialTiming_t timing = Timing(std::chrono::milliseconds(1000), std::chrono::milliseconds(500));
    timing.pause = std::chrono::milliseconds(300);
    timing.pauseChance = 100;
    unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"), gpssim::SerialUnit_t::Repeats_t::Dropped,
                                                  timing);
    Program_t program(unit->GetPortPath());
    program.Send(Line(10, {gpssim::command::Waypoints, 0}));
    EXPECT_EQ(program.Next()->id, 6);
    std::vector<int> ids;
    while (ids.empty() || ids.back() != 12) {
        const std::optional<Got_t> frame = program.Next();
        ASSERT_TRUE(frame);
        ids.push_back(frame->id);
        program.Send(Line(6, {static_cast<std::uint8_t>(frame->id), 0}));
    }
    EXPECT_EQ(ids, (std::vector<int>{27, 35, 35, 35, 12}));
    EXPECT_EQ(unit->GetCounters().paused, 3u);
    EXPECT_EQ(unit->GetCounters().resends, 0u);
}

// Any unit the wire format allows: an ACK wait of 0.3 to 3 s, its resends
// within those 3 s, the same unit for the same seed.
TEST(GpssimSerialTiming, ADrawnUnitWaitsAsTheWireFormatAllows) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const gpssim::SerialTiming_t timing = gpssim::SerialTiming_t::Draw(seed);
        EXPECT_GE(timing.ackWait, std::chrono::milliseconds(300)) << seed;
        EXPECT_LE(timing.ackWait + timing.lateResends, std::chrono::milliseconds(3000)) << seed;
        EXPECT_EQ(gpssim::SerialTiming_t::Draw(seed).Describe(), timing.Describe());
    }
}

TEST_F(GpssimSerial, UnpluggingHangsTheProgramsPortUp) {
    Plug();
    Program_t program(unit->GetPortPath());
    unit->Unplug();
    EXPECT_FALSE(program.Next(500));
    EXPECT_TRUE(program.hungUp);
}

TEST_F(GpssimSerial, PluggedBackInTheUnitKeepsItsRate) {
    Plug();
    const std::string before = unit->GetPortPath();
    {
        Program_t program(before);
        program.Send(Line(48, {0x00, 0x96, 0x00, 0x00}));  // 38400
        EXPECT_EQ(program.Next()->id, 6);
        EXPECT_EQ(program.Next()->id, 49);
        program.Send(Line(6, {49, 0}));
        program.SetRate(38400);
        program.Send(Line(10, {58, 0}));  // proves the rate
        EXPECT_EQ(program.Next()->id, 6);
    }
    unit->Unplug();
    unit->PlugBackIn();
    EXPECT_EQ(unit->GetRate(), 38400u);
    Program_t program(unit->GetPortPath(), 38400);
    program.Send(Line(10, {58, 0}));
    EXPECT_EQ(program.Next()->id, 6);
}

// A unit that its own fault unplugged closes its ends before it stops: a
// plug-back that comes as soon as the program sees the hang-up still finds
// the unit on its way out, and must wait for it rather than leave it pulled.
TEST_F(GpssimSerial, APlugBackRightAfterTheUnitsOwnPullPlugsItIn) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.unplugAfter = 1; });
    unit->SetPullLinger(std::chrono::milliseconds(300));
    {
        Program_t program(unit->GetPortPath());
        program.Send(Line(10, {58, 0}));
        while (program.Next(2000)) {
        }  // its ACK, then the hang-up
        ASSERT_TRUE(program.hungUp);
    }
    Plug();
    unit->PlugBackIn();
    EXPECT_TRUE(unit->IsRunning());
    Program_t program(unit->GetPortPath());
    program.Send(Line(10, {58, 0}));
    const auto answer = program.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, 6);
}

TEST_F(GpssimSerial, TheToolServesAUnitFromTheDeviceFolder) {
    Plug();
    const std::string tool = GPSSIM_TOOL;
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("serve"), const_cast<char*>("unit"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ), 0);
    const std::filesystem::path link = gpssim::EntryPath("unit").string() + ".tty";
    for (int i = 0; i < 400 && !std::filesystem::exists(link); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        Program_t program(link.string());
        program.Send(Line(254, {}));
        const std::optional<Got_t> ack = program.Next();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->id, 6);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// A SIGTERM as soon as the tool's link exists: the tool is held right after
// making the link (strace delays the return of its symlink call) when the
// machine lets a process be traced, so the signal finds the tool between
// the link and anything after it. It still ends cleanly.
TEST_F(GpssimSerial, TheToolTakesAStopAsSoonAsItsLinkExists) {
    Plug();
    const bool traced = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
    std::vector<std::string> words;
    if (traced) {
        // The leak check of a sanitized tool cannot run under a tracer.
        const char* options = std::getenv("ASAN_OPTIONS");
        words = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=symlink,symlinkat",
                 "-e", "inject=symlink,symlinkat:delay_exit=500000",
                 "-E", std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") + ":detect_leaks=0"};
    }
    words.insert(words.end(), {GPSSIM_TOOL, "serve", "unit"});
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const std::filesystem::path link = gpssim::EntryPath("unit").string() + ".tty";
    for (int i = 0; i < 4000 && !std::filesystem::exists(std::filesystem::symlink_status(link)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The tool itself: strace's child when traced.
    pid_t tool = 0;
    if (traced) {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        children >> tool;
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    ::kill(tool > 0 ? tool : pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

}  // namespace
