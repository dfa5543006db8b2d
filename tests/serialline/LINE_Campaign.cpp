// The serial link on a noisy line, a seeded campaign. Each run puts a
// simulated unit behind a noisy line (frames lost, sent twice, held back
// and damaged in both directions, at chances drawn from the run's seed),
// runs one of the link's transfers as its users run it (waypoints, a route
// or a track received or sent, with equal records in a row among them; a
// map region or an aviation database sent at a higher rate; a rate change),
// with the user's Stop at a moment drawn from the seed or none, brings unit
// and port back to 9600, calms the line and checks what the line's record
// of every frame explains:
//   - a transfer told as done brought its data whole and once: what a
//     receive brought is exactly what the unit holds, every record in its
//     place; what the unit keeps of a send is what a clean line brings it
//     (a clean line brings it each frame once: the send that tells what
//     that is goes again where the unit got our resend of a frame before
//     its answer), but that a unit that keeps every frame it acknowledges
//     may hold a record twice where the line lost, damaged or held back its
//     ACK (or sent the record twice), or where the unit got our resend of
//     it before its answer went out (its own count: a unit that answers
//     later than our ACK wait, as a machine held up makes the simulated
//     one), and one that takes an equal frame for our resend may miss one
//     where the line held an equal record, or the ACK of the one before
//     it, back as long as that unit takes for our resend (no unit can tell
//     such a record from our resend);
//   - a failed one was told as what it was: the Stop (only when there was
//     one) or a failure of the line, and that only when the line lost more
//     than the protocol recovers (one frame's exchange failed three times in
//     a row, a frame of the unit spoilt after a pause so long that with the
//     unit's ACK waits it came through later than the link waits for one, a
//     request the unit got twice from the line's faults and answered twice,
//     which may also end in the unit's abort or in more records than it
//     announced; a frame of the unit failed three times may also end in the
//     abort it equals), or where the unit's records as they came (more than
//     it announced: a resend among them) leave more than one run of equal
//     records that may hold the resends (no receiver can tell which);
//     never anything else;
//   - the port is at 9600; the unit too when the return told so, and when
//     it told the unit out of reach, the next link's opening finds it.
// The unit is any the wire format allows, drawn per seed: of either kind
// (one takes an exact repeat of our last frame for a resend, the other
// keeps every frame it acknowledges), with an ACK wait of its own (0.3 to
// 3 s, resends later still within the 3 s), sending a frame again at once
// after a NAK or a damaged block (our ACK), some pausing before records,
// and some busy before they read (and ACK) each record we send, up to
// 2.9 s. With --clean the runs are every transfer on a clean line, against
// units whose ACK waits are 0.3, 1 and 3 s, some pausing, and the records'
// sends against units that ACK them 1.2 to 1.6 s late (CleanRuns of them).
//
//   serial_line_campaign [--clean] [--first SEED] [--count N] [--jobs N] [--verbose]
//   serial_line_campaign [--clean] --seed SEED [--verbose]      one run again
//
// Exit status 0 when every run held; 1 after naming each seed that did not,
// with the command that replays it; 2 for a wrong argument.
#include "BIN_MemStream.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "GPSSIM_LossyLine.h"
#include "GPSSIM_Records.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "IOA_AVDChannel.h"
#include "IOA_Channel.h"
#include "IOA_Exception.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOD_Waypoint.h"
#include "IOL_Exception.h"
#include "IOS_SerialLink.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;
using Clock_t = std::chrono::steady_clock;

constexpr std::uint16_t WaypointsCommand = 7;
constexpr std::uint16_t RoutesCommand = 4;
constexpr std::uint16_t TracksCommand = 6;
// The transfers' own time-out for what they send.
constexpr std::uint32_t SendTimeout = 15000;
// Each end sends a frame again when its own ACK wait passes without the
// ACK (ours: the link's; the unit's: drawn per seed); an ACK that comes this
// close to the end of that wait may have come too late.
constexpr auto OurAckWait = std::chrono::milliseconds(ios::SerialLink_t::OurAckWait);
// The wire format's own sender waits this long for an ACK.
constexpr auto UnitsLongestAckWait = std::chrono::milliseconds(3000);
constexpr auto Margin = std::chrono::milliseconds(50);
// The line time of the longest frame at 9600, DLEs doubled.
constexpr auto LongestFrameTime = std::chrono::milliseconds(540);

enum class Operation_t {
    ReceiveWaypoints,
    ReceiveRoute,
    ReceiveTrack,
    SendWaypoints,
    SendRoute,
    SendTrack,
    Region,
    Database,
    RateChange
};
constexpr int Operations = 9;

const char* Name(Operation_t operation) {
    switch (operation) {
    case Operation_t::ReceiveWaypoints: return "receive waypoints";
    case Operation_t::ReceiveRoute: return "receive a route";
    case Operation_t::ReceiveTrack: return "receive a track";
    case Operation_t::SendWaypoints: return "send waypoints";
    case Operation_t::SendRoute: return "send a route";
    case Operation_t::SendTrack: return "send a track";
    case Operation_t::Region: return "send a map region";
    case Operation_t::Database: return "send an aviation database";
    case Operation_t::RateChange: return "change the rate";
    }
    return "?";
}

bool IsReceive(Operation_t operation) {
    return operation == Operation_t::ReceiveWaypoints || operation == Operation_t::ReceiveRoute ||
           operation == Operation_t::ReceiveTrack;
}

bool IsRecordsSend(Operation_t operation) {
    return operation == Operation_t::SendWaypoints || operation == Operation_t::SendRoute ||
           operation == Operation_t::SendTrack;
}

std::uint16_t CommandOf(Operation_t operation) {
    switch (operation) {
    case Operation_t::ReceiveRoute:
    case Operation_t::SendRoute: return RoutesCommand;
    case Operation_t::ReceiveTrack:
    case Operation_t::SendTrack: return TracksCommand;
    default: return WaypointsCommand;
    }
}

// Everything a run does, drawn from its seed.
struct Plan_t {
    std::uint64_t seed = 0;
    Operation_t operation = Operation_t::ReceiveWaypoints;
    gpssim::LineFaults_t faults;
    std::optional<std::chrono::milliseconds> stopAt;
    std::uint32_t rate = 9600;
    std::size_t items = 0;  // waypoints, route or track points, 128-byte blocks
    unsigned equalChance = 0;  // per cent of the records equal to the one before
    gpssim::SerialUnit_t::Repeats_t repeats = gpssim::SerialUnit_t::Repeats_t::Dropped;
    gpssim::SerialTiming_t timing;  // the unit's own

    std::string Describe() const {
        std::string text = std::string(Name(operation)) + " (" + std::to_string(items) + ")";
        if (operation == Operation_t::Region || operation == Operation_t::Database ||
            operation == Operation_t::RateChange) {
            text += " at " + std::to_string(rate);
        } else {
            text += ", " + std::to_string(equalChance) + " % equal to the one before";
        }
        text += repeats == gpssim::SerialUnit_t::Repeats_t::Kept ? ", a unit that keeps every frame"
                                                                 : ", a unit that drops a repeat";
        text += ", per mille lost " + std::to_string(faults.drop) + ", damaged " + std::to_string(faults.damage) +
                ", twice " + std::to_string(faults.repeat) + ", late " + std::to_string(faults.delay);
        text += stopAt ? ", Stop at " + std::to_string(stopAt->count()) + " ms" : ", no Stop";
        text += "; the unit's " + timing.Describe();
        return text;
    }
};

Plan_t PlanOf(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto pick = [&random](std::uint64_t below) { return random() % below; };
    Plan_t plan;
    plan.seed = seed;
    plan.operation = static_cast<Operation_t>(pick(Operations));
    plan.faults.drop = static_cast<unsigned>(pick(51));
    plan.faults.damage = static_cast<unsigned>(pick(51));
    plan.faults.repeat = static_cast<unsigned>(pick(61));
    plan.faults.delay = static_cast<unsigned>(pick(41));
    plan.faults.maxDelay = std::chrono::milliseconds(200 + pick(1300));
    if (pick(3) != 0) {
        plan.stopAt = std::chrono::milliseconds(pick(2500));
    }
    constexpr std::uint32_t rates[] = {19200, 38400, 57600, 115200};
    plan.rate = rates[pick(4)];
    plan.items = 4 + pick(40);
    plan.equalChance = static_cast<unsigned>(pick(61));
    plan.repeats = pick(2) == 0 ? gpssim::SerialUnit_t::Repeats_t::Dropped : gpssim::SerialUnit_t::Repeats_t::Kept;
    // Any unit the wire format allows, one in three pausing before some of
    // its records (a logger standing still) up to 2.4 s.
    plan.timing = gpssim::SerialTiming_t::Draw(seed + 3);
    if (pick(3) == 0) {
        plan.timing.pause = std::chrono::milliseconds(100 + pick(2301));
        plan.timing.pauseChance = static_cast<unsigned>(1 + pick(15));
    }
    // One in four units that keep every frame and are sent records busy
    // before they read (and ACK) each of them, late beyond our first wait
    // or not, within the wire format's own ACK wait (drawn apart, so that
    // the seeds above keep their draws). A unit that drops a repeat by its
    // gap cannot be that busy: it would take an equal record for a resend.
    std::mt19937_64 busy(seed + 4);
    if (IsRecordsSend(plan.operation) && plan.repeats == gpssim::SerialUnit_t::Repeats_t::Kept && busy() % 4 == 0) {
        const std::uint64_t least = 300 + busy() % 1201;
        plan.timing.lateAckLeast = std::chrono::milliseconds(least);
        plan.timing.lateAckMost = std::chrono::milliseconds(least + busy() % std::min<std::uint64_t>(1001, 2901 - least));
    }
    return plan;
}

// Every transfer on a clean line, with units whose ACK waits are 0.3, 1 and
// 3 s, pausing before a quarter of their records: runs from 1 on, nine a
// wait; then the records' sends against units of 1 s that keep every frame
// and ACK each record 1.2 to 1.6 s late.
Plan_t CleanPlanOf(std::uint64_t run) {
    constexpr std::int64_t waits[] = {300, 1000, 3000};
    Plan_t plan;
    plan.seed = run;
    plan.operation = static_cast<Operation_t>((run - 1) % Operations);
    plan.timing.ackWait = std::chrono::milliseconds(waits[((run - 1) / Operations) % 3]);
    if (run > 3 * Operations) {
        plan.operation = static_cast<Operation_t>(3 + (run - 1) % 3);  // the records' sends
        plan.timing.ackWait = std::chrono::milliseconds(1000);
        plan.timing.lateAckLeast = std::chrono::milliseconds(1200);
        plan.timing.lateAckMost = std::chrono::milliseconds(1600);
    }
    plan.repeats = run % 2 == 0 && run <= 3 * Operations ? gpssim::SerialUnit_t::Repeats_t::Dropped
                                                         : gpssim::SerialUnit_t::Repeats_t::Kept;
    plan.timing.pause = std::chrono::milliseconds(1500);
    plan.timing.pauseChance = 25;
    plan.timing.seed = run;
    constexpr std::uint32_t rates[] = {19200, 38400, 57600, 115200};
    plan.rate = rates[run % 4];
    plan.items = run > 3 * Operations ? 3 : 12;  // each frame of a unit that ACKs late takes over a second
    plan.equalChance = 40;
    return plan;
}
constexpr std::uint64_t CleanRuns = 3 * Operations + 3;

// What the line's record of every frame that crossed it explains.
struct Story_t {
    // A frame whose exchange failed three times in a row.
    bool lostThrice = false;
    // Per frame of ours (its id and data): how often the unit may have it
    // more than once (the line sent it twice, or spoilt its exchange after
    // it arrived), and how often it may have taken a new one for our resend
    // (it came equal to the one before, as long after that one's ACK as a
    // resend takes).
    std::map<gpssim::Frame_t, unsigned, bool (*)(const gpssim::Frame_t&, const gpssim::Frame_t&)> spare{
        [](const gpssim::Frame_t& a, const gpssim::Frame_t& b) { return std::tie(a.id, a.data) < std::tie(b.id, b.data); }};
    decltype(spare) mistakable{spare.key_comp()};
    // Whether the unit's records as they came (a copy that came together
    // with the one before it read as one) outnumber its count while more
    // than one run of equal records among them may hold the excess: which
    // are the resends, no receiver can tell then (the unit sends a record
    // again right behind our ACK it read damaged, or after its ACK wait,
    // and its next one may come at either time).
    bool unresolvable = false;
    // Whether a frame of the unit came through (or would have) later than a
    // receive waits for it (the link's time-out) after our ACK of the one
    // before: the unit paused before it, and the line spoilt its exchange,
    // which costs the unit's ACK wait each time.
    bool slowLoss = false;
    // Whether the unit got a request of ours (a frame it answers) twice in
    // a row from the line's faults (the line sent it twice, or we sent it
    // again after the line spoilt its exchange), or our resend of it before
    // its answer to it (the unit's own count): with no number on a frame,
    // no end can tell its answers apart (a second ready status of a region start, coming while
    // its data goes, is the unit's abort to any sender; a second batch of
    // records, more records than announced to any receiver).
    bool requestTwice = false;
    unsigned failedExchanges = 0;
};

// A frame as it went on the line (DLEs doubled) read back; nothing for
// bytes that are no frame.
std::optional<gpssim::Frame_t> Unstuff(const Bytes_t& raw) {
    if (raw.size() < 5 || raw.front() != 0x10) {
        return std::nullopt;
    }
    Bytes_t block;
    for (std::size_t i = 1; i + 2 < raw.size(); ++i) {
        block.push_back(raw[i]);
        if (raw[i] == 0x10) {
            ++i;
        }
    }
    if (block.size() < 3) {
        return std::nullopt;
    }
    return gpssim::Frame_t{block[0], Bytes_t(block.begin() + 2, block.end() - 1)};
}

// Whether the unit answers the frame with a frame of its own (the
// protocol's requests: product data, rate, file, unit name, region start,
// and the device commands that fetch something).
bool IsRequest(const gpssim::Frame_t& frame) {
    if (frame.id == 10 && frame.data.size() >= 2) {
        const unsigned command = frame.data[0] | frame.data[1] << 8;
        for (const unsigned answered : {3u, 4u, 5u, 6u, 7u, 13u, 14u, 32u, 63u, 121u, 151u, 644u, 685u}) {
            if (command == answered) {
                return true;
            }
        }
        return false;
    }
    return frame.id == 254 || frame.id == 48 || frame.id == 89 || frame.id == 75;
}

// How long each end waits, and how long a receive waits for the unit.
struct Waits_t {
    gpssim::SerialTiming_t unit;
    Clock_t::duration receive{};
};

Story_t ReadStory(const std::vector<gpssim::LossyLine_t::Crossing_t>& crossings, const Waits_t& waits) {
    using Fate_t = gpssim::LossyLine_t::Fate_t;
    using Crossing_t = gpssim::LossyLine_t::Crossing_t;
    // When the sender sends again without an ACK: we after our ACK wait,
    // the unit after its own, or later.
    // Ours is the wire format's own for a unit busy before it reads our
    // frames: an ACK that comes within it spoilt nothing.
    const auto waitOf = [&waits](int direction) {
        if (direction == gpssim::LossyLine_t::ToUnit) {
            return waits.unit.lateAckMost.count() > 0 ? Clock_t::duration(UnitsLongestAckWait)
                                                       : Clock_t::duration(OurAckWait);
        }
        return Clock_t::duration(waits.unit.ackWait);
    };
    const auto latestResendOf = [&](int direction) {
        return direction == gpssim::LossyLine_t::ToUnit ? waitOf(direction) + LongestFrameTime
                                                        : waitOf(direction) + waits.unit.lateResends;
    };
    // As late after the frame before it as the far end may take a frame for
    // that one's resend: a unit that drops a repeat takes ours so after its
    // repeat gap; our link takes the unit's so where it came as late as the
    // unit's resends.
    const auto asLateAsAResend = [&waits](int direction, Clock_t::duration d) {
        return d >= (direction == gpssim::LossyLine_t::ToUnit ? Clock_t::duration(waits.unit.repeatGap)
                                                               : Clock_t::duration(waits.unit.ackWait)) -
                        Margin;
    };
    struct Data_t {
        std::size_t at;
        gpssim::Frame_t frame;
        bool failed = true;    // the sender may have sent it again
        bool through = false;  // the sender may have gone on to its next frame
        std::optional<Clock_t::time_point> acked;  // when the far end's ACK of it was put
        std::optional<Clock_t::time_point> ackOut;  // and when it left the line
    };
    std::vector<Data_t> data[2];
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        const std::optional<gpssim::Frame_t> frame = Unstuff(crossings[i].frame);
        if (frame && frame->id != 6 && frame->id != 21) {
            data[crossings[i].direction].push_back(Data_t{i, *frame, true, false, std::nullopt, std::nullopt});
        }
    }
    Story_t story;
    for (const int direction : {0, 1}) {
        std::vector<Data_t>& sent = data[direction];
        for (std::size_t k = 0; k < sent.size(); ++k) {
            const Crossing_t& copy = crossings[sent[k].at];
            if (sent[k].frame.id == 69) {
                sent[k].failed = false;  // never acknowledged
                sent[k].through = true;
                continue;
            }
            if (copy.fate == Fate_t::Lost || copy.fate == Fate_t::Damaged) {
                continue;
            }
            // Its ACK: the first that names it, put by the far end after the
            // copy came and before the sender's next frame.
            const std::optional<Clock_t::time_point> next =
                k + 1 < sent.size() ? std::optional(crossings[sent[k + 1].at].put) : std::nullopt;
            for (std::size_t j = sent[k].at + 1; j < crossings.size(); ++j) {
                const Crossing_t& answer = crossings[j];
                if (next && answer.put >= *next) {
                    break;
                }
                const std::optional<gpssim::Frame_t> ack = Unstuff(answer.frame);
                if (static_cast<int>(answer.direction) == direction || !ack || ack->id != 6 || ack->data.empty() ||
                    ack->data[0] != static_cast<std::uint8_t>(sent[k].frame.id) || answer.put < copy.out) {
                    continue;
                }
                // The sender waits an ACK wait for it: we from the time the
                // frame went out, the unit (whose frame the line held back
                // as if it were slow to send it) from the time it came out.
                const Clock_t::time_point waitFrom = direction == gpssim::LossyLine_t::ToUnit ? copy.put : copy.out;
                const bool arrived = answer.fate != Fate_t::Lost && answer.fate != Fate_t::Damaged;
                // It may have gone on too where the ACK came later but before
                // the sender's next frame went (our wait runs the frame's own
                // time on the line longer; the unit's may run late).
                sent[k].acked = answer.put;
                sent[k].ackOut = answer.out;
                sent[k].failed = !arrived || answer.out - waitFrom > waitOf(direction) - Margin;
                sent[k].through = arrived && (answer.out - waitFrom <= latestResendOf(direction) ||
                                              (next && answer.out <= *next));
                break;
            }
        }
        // Whether the line did anything to a copy's exchange until the
        // sender's next frame went: to the copy, or to any frame that
        // crossed meanwhile, either way (one held back stalls what follows).
        // An ACK that merely came later than a sender waited is no fault of
        // the line's.
        const auto spoiltUntil = [&](std::size_t k, std::size_t next) {
            const Clock_t::time_point until = next < sent.size() ? crossings[sent[next].at].put : Clock_t::time_point::max();
            for (std::size_t j = sent[k].at; j < crossings.size() && crossings[j].put < until; ++j) {
                if (crossings[j].fate != Fate_t::Passed || crossings[j].out - crossings[j].put > Margin) {
                    return true;
                }
            }
            return false;
        };
        const auto lineSpoilt = [&](std::size_t k) { return spoiltUntil(k, k + 1); };
        // A sender that waits less than the wire format's own sender learns
        // that the unit ACKs late (busy before it reads the records we send)
        // only from an exchange of a record the line left whole, from the
        // count on: till then a copy it sent early is the line's doing too.
        bool lateSeen = waits.unit.lateAckMost.count() == 0;
        bool inRecords = false;
        unsigned streak = 0;
        // The last frame whose exchange went through, while no copy of the
        // sender's next frame has come through yet: a copy equal to it that
        // comes is a new frame (equal records in a row), and one that comes
        // as long after its ACK as a resend does is one no receiver can tell
        // from a resend (its first copy was lost, or held back).
        std::optional<std::size_t> through;
        unsigned taken = 0;  // copies of a request the unit got in a row
        Clock_t::duration silence{};  // the unit's before the first copy of its frame
        for (std::size_t k = 0; k < sent.size(); ++k) {
            const Crossing_t& copy = crossings[sent[k].at];
            const bool same = k > 0 && sent[k].frame == sent[k - 1].frame;
            story.failedExchanges += sent[k].failed ? 1 : 0;
            // A frame equal to one its sender gave up after three failed
            // sendings is its next, equal one, as late as a resend.
            const bool afterGivenUp = same && streak >= 3;
            streak = sent[k].failed ? (same && !afterGivenUp ? streak + 1 : 1) : 0;
            if (streak >= 3) {
                story.lostThrice = true;
            }
            if (direction == gpssim::LossyLine_t::ToPc) {
                if (!same) {
                    silence = k > 0 && sent[k - 1].ackOut && copy.put > *sent[k - 1].ackOut
                                  ? copy.put - *sent[k - 1].ackOut
                                  : Clock_t::duration{};
                }
                // Each failed copy costs the unit's ACK wait.
                if (sent[k].failed && silence + streak * latestResendOf(direction) +
                                              (streak + 1) * Clock_t::duration(LongestFrameTime) >
                                          waits.receive) {
                    story.slowLoss = true;
                }
            }
            const bool delivered = copy.fate != Fate_t::Lost && copy.fate != Fate_t::Damaged;
            // A copy counts where the line doubled it or spoilt the exchange
            // of the one before (a copy we sent again unprovoked is ours).
            const bool provoked = !same || sent[k - 1].failed;
            taken = (same ? taken : 0) + (delivered && provoked ? (copy.fate == Fate_t::Twice ? 2 : 1) : 0);
            if (direction == gpssim::LossyLine_t::ToUnit && taken >= 2 && IsRequest(sent[k].frame)) {
                story.requestTwice = true;
            }
            bool mistakable = false;
            if (through && !(sent[k].frame == sent[*through].frame)) {
                through.reset();
            } else if (through && delivered) {
                mistakable = asLateAsAResend(direction, copy.out - crossings[sent[*through].at].out);
                through.reset();
            }
            if (sent[k].through && sent[k].acked) {
                through = k;
            }
            if (direction == gpssim::LossyLine_t::ToUnit) {
                story.spare[sent[k].frame] += (copy.fate == Fate_t::Twice ? 1 : 0) +
                                              (delivered && sent[k].failed && (lineSpoilt(k) || !lateSeen) ? 1 : 0);
                inRecords = inRecords || sent[k].frame.id == 27;
                if (inRecords && !same) {
                    std::size_t next = k + 1;
                    while (next < sent.size() && sent[next].frame == sent[k].frame) {
                        ++next;
                    }
                    lateSeen = lateSeen || !spoiltUntil(k, next);
                }
                story.mistakable[sent[k].frame] += mistakable ? 1 : 0;
            }
        }
    }
    // The unit's records as they came, from each count to its completion; a
    // copy out of the line together with the one before it (sent twice, or
    // queued behind it) is on the line before our ACK of that one goes: one
    // frame to any receiver.
    std::vector<gpssim::Frame_t> came;
    std::optional<unsigned> announced;
    std::optional<Clock_t::time_point> lastOut;
    const auto settle = [&] {
        if (!announced || came.size() <= *announced) {
            return;
        }
        const std::size_t excess = came.size() - *announced;
        std::size_t runs = 0;   // of two or more
        std::size_t spare = 0;  // all but the first of each run
        for (std::size_t i = 1; i < came.size(); ++i) {
            if (came[i] == came[i - 1]) {
                runs += i == 1 || !(came[i - 1] == came[i - 2]) ? 1 : 0;
                ++spare;
            }
        }
        story.unresolvable = story.unresolvable || (runs > 1 && excess < spare);
    };
    for (const Data_t& sent : data[gpssim::LossyLine_t::ToPc]) {
        const Crossing_t& copy = crossings[sent.at];
        if (copy.fate == Fate_t::Lost || copy.fate == Fate_t::Damaged) {
            continue;
        }
        const bool together = lastOut && copy.out == *lastOut && !came.empty() && came.back() == sent.frame;
        lastOut = copy.out;
        if (sent.frame.id == 27 && sent.frame.data.size() >= 2 && (!announced || came.empty())) {
            announced = sent.frame.data[0] | sent.frame.data[1] << 8;  // again: its resend
            continue;
        }
        if (!announced || together) {
            continue;
        }
        if (sent.frame.id == 12) {
            settle();
            announced.reset();
            came.clear();
            continue;
        }
        came.push_back(sent.frame);
    }
    return story;
}

// How a transfer was told to have ended.
enum class Told_t { Done, Stopped, LineFailed, UnitAborted, MoreRecords, Other };

struct Result_t {
    Told_t told = Told_t::Other;
    std::string what;  // for Other: what was told
};

template <typename Body>
Result_t Outcome(Body body) {
    try {
        body();
        return {Told_t::Done, {}};
    } catch (const glo::Terminate_t&) {
        return {Told_t::Stopped, {}};
    } catch (const ioa::UnannouncedRecord_t&) {
        return {Told_t::MoreRecords, {}};
    } catch (const iol::Abort_t& abort) {
        if (abort.GetReason() == iol::Abort_t::UnitAborted) {
            return {Told_t::UnitAborted, {}};
        }
        return {Told_t::Other, "an abort of reason " + std::to_string(abort.GetReason())};
    } catch (const glo::CommunicationsError_t&) {
        return {Told_t::LineFailed, {}};
    } catch (const glo::Exception_t& error) {
        return {Told_t::Other, error.what()};
    } catch (const std::exception& error) {
        return {Told_t::Other, error.what()};
    }
}

// The run's data: waypoints, a route through them and a track, each point
// equal to the one before at the plan's chance (a route through one point
// twice, a track standing still).
wdb::Database_t DataOf(const Plan_t& plan) {
    std::mt19937_64 random(plan.seed + 1);
    const auto equal = [&] { return random() % 100 < plan.equalChance; };
    wdb::Database_t database(L"WPT", 10);
    for (std::size_t i = 0; i < plan.items; ++i) {
        wdb::Waypoint_t record = iod::DefaultWaypointRecord();
        const auto at = static_cast<std::int32_t>(i);
        record.SetPosition(geo::Position_t(0x01000000 + at * 4099, 0x02000000 - at * 7919));
        database.InsertWaypoint(wdb::WaypointId_t(L"W" + std::to_wstring(100 + i)), record);
    }
    wdb::Route_t route;
    wdb::Track_t track;
    std::size_t point = 0;
    for (std::size_t i = 0; i < plan.items; ++i) {
        point = i > 0 && equal() ? point : i;
        route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"W" + std::to_wstring(100 + point)), wdb::Path_t()),
                          wdb::Path_t());
        const auto at = static_cast<std::int32_t>(point);
        track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(0x01000000 + at * 5003, 0x01800000 + at * 3001)));
    }
    wdb::RouteId_t routeKey(L"TRIP", false);
    database.InsertRoute(routeKey, route);
    database.InsertTrack(wdb::TrackId_t(L"TRACK"), track);
    return database;
}

Bytes_t Pattern(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Bytes_t bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

Bytes_t ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> CompareBytes(const Bytes_t& kept, const Bytes_t& sent, const char* what) {
    if (kept == sent) {
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < kept.size() && at < sent.size() && kept[at] == sent[at]) {
        ++at;
    }
    return "the unit holds another " + std::string(what) + " than was sent (" + std::to_string(kept.size()) +
           " bytes of " + std::to_string(sent.size()) + ", the first other at " + std::to_string(at) + ")";
}

// What a receive brought against what the unit holds.
std::optional<std::string> CompareWaypoints(const wdb::Database_t& got, const wdb::Database_t& sent) {
    if (got.GetWaypoints().size() != sent.GetWaypoints().size()) {
        return std::to_string(got.GetWaypoints().size()) + " waypoints of " +
               std::to_string(sent.GetWaypoints().size());
    }
    for (const auto& [key, record] : sent.GetWaypoints()) {
        const auto found = got.FindWaypoint(key.GetName());
        if (found == got.GetWaypoints().end() || !(found->second.GetPosition() == record.GetPosition())) {
            return "a waypoint missing or moved";
        }
    }
    return std::nullopt;
}

// Points in the order they came against the unit's: the same.
std::optional<std::string> ComparePoints(const std::vector<geo::Position_t>& got,
                                         const std::vector<geo::Position_t>& sent, const char* what) {
    if (got == sent) {
        return std::nullopt;
    }
    if (got.size() != sent.size()) {
        return std::to_string(got.size()) + " " + what + " points of " + std::to_string(sent.size());
    }
    return std::string("a ") + what + " point moved";
}

std::optional<std::string> CompareRoutes(const wdb::Database_t& got, const wdb::Database_t& sent) {
    if (got.GetRoutes().size() != 1) {
        return std::to_string(got.GetRoutes().size()) + " routes";
    }
    const auto positions = [](const wdb::Database_t& database) {
        std::vector<geo::Position_t> points;
        for (const auto& [key, route] : database.GetRoutes()) {
            for (const wdb::RoutePoint_t& point : route.GetPoints()) {
                const auto at = database.FindWaypoint(point.GetKey().GetName());
                points.push_back(at == database.GetWaypoints().end() ? geo::Position_t() : at->second.GetPosition());
            }
        }
        return points;
    };
    return ComparePoints(positions(got), positions(sent), "route");
}

std::optional<std::string> CompareTracks(const wdb::Database_t& got, const wdb::Database_t& sent) {
    if (got.GetTracks().size() != 1) {
        return std::to_string(got.GetTracks().size()) + " tracks";
    }
    const auto positions = [](const wdb::Database_t& database) {
        std::vector<geo::Position_t> points;
        for (const auto& [key, track] : database.GetTracks()) {
            for (const wdb::Trackpoint_t& point : track) {
                points.push_back(point.GetPosition());
            }
        }
        return points;
    };
    return ComparePoints(positions(got), positions(sent), "track");
}

// What the unit kept of a send against what a clean line brings it: the
// same frames in order, but that a frame may be there more often than sent
// (at most as often as the story spares it, or as the unit got a copy of
// it before its answer to it went out, whichever is more: the line's
// doubles reach the unit before its answer too) or, of equal frames in a
// row, less often (as often as the story says the unit could mistake one).
// Counts the frames kept twice.
std::optional<std::string> CompareKept(const gpssim::Records_t& kept, const gpssim::Records_t& reference,
                                       Story_t story, const std::vector<gpssim::Frame_t>& copies, unsigned& twice) {
    decltype(story.spare) early{story.spare.key_comp()};
    for (const gpssim::Frame_t& copy : copies) {
        ++early[copy];
    }
    for (const auto& [frame, count] : early) {
        story.spare[frame] = std::max(story.spare[frame], count);
    }
    const std::vector<gpssim::Frame_t>& got = kept.frames;
    const std::vector<gpssim::Frame_t>& sent = reference.frames;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < got.size() || j < sent.size()) {
        if (i < got.size() && j < sent.size() && got[i] == sent[j]) {
            ++i;
            ++j;
        } else if (i > 0 && i < got.size() && got[i] == got[i - 1]) {
            if (story.spare[got[i]] == 0) {
                return "frame " + std::to_string(i) +
                       " kept twice, though the line spoilt no exchange of it and the unit got no copy of it before "
                       "its answer";
            }
            --story.spare[got[i]];
            ++twice;
            ++i;
        } else if (j > 0 && j < sent.size() && sent[j] == sent[j - 1] && story.mistakable[sent[j]] > 0) {
            --story.mistakable[sent[j]];
            ++j;
        } else {
            return "the unit keeps " + std::to_string(got.size()) + " frames of " + std::to_string(sent.size()) +
                   ", the first other at " + std::to_string(i);
        }
    }
    return std::nullopt;
}

class Run_t {
public:
    Run_t(const Plan_t& plan, bool verbose)
        : m_plan(plan), m_verbose(verbose), m_name("unit" + std::to_string(plan.seed)),
          m_line(std::make_shared<gpssim::LossyLine_t>(plan.seed, gpssim::LineFaults_t())) {}

    // Nothing, or what did not hold.
    std::optional<std::string> Go();
    // Records the unit kept twice, each where the line spoilt an exchange of
    // it or the unit got a copy of it before its answer.
    unsigned GetKeptTwice() const { return m_keptTwice; }
    // How the transfer was told to have ended.
    int GetTold() const { return static_cast<int>(m_told); }

private:
    std::wstring Port() const {
        const std::string& path = m_unit->GetPortPath();
        return std::wstring(path.begin(), path.end());
    }
    void Send(ios::SerialLink_t& link, const wdb::Database_t& data, std::uint16_t command);
    Result_t Transfer(ios::SerialLink_t& link, const wdb::Database_t& data, const Bytes_t& bytes,
                      wdb::Database_t& received);
    std::optional<std::string> CheckData(const wdb::Database_t& data, const Bytes_t& bytes,
                                         const wdb::Database_t& received, const gpssim::Records_t& reference,
                                         const Story_t& story);
    // Lets the line deliver what it holds, without new faults.
    void Calm();
    // The copies of ours the unit got before its answers to them, since the
    // send that made the reference.
    std::vector<gpssim::Frame_t> TransferCopies() const {
        std::vector<gpssim::Frame_t> copies = m_unit->GetCopiesBeforeAnswer();
        copies.erase(copies.begin(), copies.begin() + static_cast<std::ptrdiff_t>(m_referenceCopies));
        return copies;
    }
    // The unit's records of a kind once they hold at least that many frames
    // (or as they are after a while).
    gpssim::Records_t Kept(std::uint16_t command, std::size_t frames) const;
    void Say(const std::string& text) const {
        if (m_verbose) {
            std::printf("seed %llu: %s\n", static_cast<unsigned long long>(m_plan.seed), text.c_str());
        }
    }

    const Plan_t m_plan;
    const bool m_verbose;
    const std::string m_name;
    std::shared_ptr<gpssim::LossyLine_t> m_line;
    std::unique_ptr<gpssim::SerialUnit_t> m_unit;
    win::Event_t m_abort{true, false};
    iod::Channel_t::Progress_t m_progress{0, ioa::Phase_t::Initializing};
    unsigned m_keptTwice = 0;
    // The copies of ours the run's unit got before its answers to them, of
    // the send that made the reference.
    std::size_t m_referenceCopies = 0;
    Told_t m_told = Told_t::Other;
};

void Run_t::Send(ios::SerialLink_t& link, const wdb::Database_t& data, std::uint16_t command) {
    link.SetTimeout(SendTimeout);
    iod::Channel_t channel(link);
    switch (command) {
    case TracksCommand: channel.SendTracks(data, m_progress); break;
    case RoutesCommand: channel.SendRoutes(data, m_progress); break;
    default: channel.SendWaypoints(data, m_progress); break;
    }
}

gpssim::Records_t Run_t::Kept(std::uint16_t command, std::size_t frames) const {
    // The unit keeps an upload once it has acknowledged its end.
    for (int i = 0; i < 300; ++i) {
        const std::optional<gpssim::Records_t> records = gpssim::GetRecords(m_name, command);
        if (records && records->frames.size() >= frames) {
            return *records;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return gpssim::GetRecords(m_name, command).value_or(gpssim::Records_t());
}

void Run_t::Calm() {
    m_line->SetFaults(gpssim::LineFaults_t());
    while (m_line->NextDue()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the unit reads what came
}

Result_t Run_t::Transfer(ios::SerialLink_t& link, const wdb::Database_t& data, const Bytes_t& bytes,
                         wdb::Database_t& received) {
    return Outcome([&] {
        switch (m_plan.operation) {
        case Operation_t::ReceiveWaypoints:
        case Operation_t::ReceiveRoute:
        case Operation_t::ReceiveTrack: {
            iod::Channel_t channel(link);
            if (m_plan.operation == Operation_t::ReceiveTrack) {
                channel.ReceiveTracks(received, m_progress);
            } else if (m_plan.operation == Operation_t::ReceiveRoute) {
                channel.ReceiveRoutes(received, m_progress);
            } else {
                channel.ReceiveWaypoints(received, m_progress);
            }
            break;
        }
        case Operation_t::SendWaypoints:
        case Operation_t::SendRoute:
        case Operation_t::SendTrack: Send(link, data, CommandOf(m_plan.operation)); break;
        case Operation_t::Region:
        case Operation_t::Database: {
            link.SetTimeout(SendTimeout);
            ioa::AVDChannel_t channel(link);
            link.ChangeBaudRate(m_plan.rate);
            bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            if (m_plan.operation == Operation_t::Region) {
                channel.SendRegionFile(3, static_cast<std::uint32_t>(bytes.size()), source, m_progress);
            } else {
                channel.PrepareMemory(m_progress);
                channel.SendData(static_cast<std::uint32_t>(bytes.size()), source, m_progress);
            }
            break;
        }
        case Operation_t::RateChange:
            link.ChangeBaudRate(m_plan.rate);
            link.Ping(300);
            break;
        }
    });
}

std::optional<std::string> Run_t::CheckData(const wdb::Database_t& data, const Bytes_t& bytes,
                                            const wdb::Database_t& received, const gpssim::Records_t& reference,
                                            const Story_t& story) {
    switch (m_plan.operation) {
    case Operation_t::ReceiveWaypoints: return CompareWaypoints(received, data);
    case Operation_t::ReceiveRoute: return CompareRoutes(received, data);
    case Operation_t::ReceiveTrack: return CompareTracks(received, data);
    case Operation_t::SendWaypoints:
    case Operation_t::SendRoute:
    case Operation_t::SendTrack:
        return CompareKept(Kept(CommandOf(m_plan.operation), reference.frames.size()), reference, story,
                           TransferCopies(), m_keptTwice);
    case Operation_t::Region:
        return CompareBytes(ReadFile(gpssim::RegionPath(gpssim::EntryPath(m_name), 3)), bytes, "region");
    case Operation_t::Database:
        return CompareBytes(ReadFile(gpssim::AvdPath(gpssim::EntryPath(m_name))), bytes, "database");
    case Operation_t::RateChange: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> Run_t::Go() {
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    // Routes without links, so that equal points follow each other on the line.
    entry.protocols = "P000 L001 A010 T001 A100 D110 A200 D201 D110 A301 D312 D302 A400 D110 A500 D501 A600 D600 "
                      "A601 A700 D700 A800 D800 A900 A903 A001 A901 D901";
    entry.trace = m_verbose;
    entry.avdInfo = gpssim::AvdInfo_t{0x100, 0x2000, {1, 2, 3, 4, 5, 6, 7}, 9};
    gpssim::CreateUnit(m_name, entry, true);
    m_unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath(m_name), m_plan.repeats, m_plan.timing);
    struct Gone_t {
        const std::string& name;
        bool verbose;
        ~Gone_t() {
            if (verbose) {
                // What the unit heard and said, for a developer replaying a seed.
                std::ifstream trace(gpssim::TracePath(gpssim::EntryPath(name)));
                std::printf("%s", std::string(std::istreambuf_iterator<char>(trace), {}).c_str());
            }
            gpssim::RemoveUnit(name);
        }
    } gone{m_name, m_verbose};

    const wdb::Database_t data = DataOf(m_plan);
    const Bytes_t bytes = Pattern(128 * (m_plan.items + 1) * (m_plan.operation == Operation_t::Region ? 2 : 1),
                                  m_plan.seed);
    // What a clean line brings the unit: the reference of a send, the
    // records a receive fetches (among which the unit's waypoints, a record
    // now and then twice in a row).
    gpssim::Records_t reference;
    const std::uint16_t command = CommandOf(m_plan.operation);
    if (IsReceive(m_plan.operation) || IsRecordsSend(m_plan.operation)) {
        const std::size_t records = command == WaypointsCommand ? m_plan.items : m_plan.items + 1;
        // A unit held up longer than our ACK wait (the machine busy) may keep
        // our resend that came before its answer: no reference then, and the
        // send goes again (a few times at most).
        std::size_t copies = 0;
        for (int attempt = 0; attempt < 3 && (attempt == 0 || copies > 0); ++attempt) {
            gpssim::PutRecords(m_name, command, gpssim::Records_t());
            // A unit busy before it reads our records gets them from a
            // prompt twin of it here, in a fraction of the time: the
            // transfer itself meets the busy one.
            std::optional<gpssim::SerialUnit_t> twin;
            if (m_plan.timing.lateAckMost.count() > 0) {
                gpssim::SerialTiming_t prompt = m_plan.timing;
                prompt.lateAckLeast = prompt.lateAckMost = std::chrono::milliseconds(0);
                twin.emplace(gpssim::EntryPath(m_name), m_plan.repeats, prompt);
            }
            const gpssim::SerialUnit_t& unit = twin ? *twin : *m_unit;
            const std::size_t before = unit.GetCopiesBeforeAnswer().size();
            {
                const std::string& path = unit.GetPortPath();
                ios::SerialLink_t link(m_abort, std::wstring(path.begin(), path.end()), 9600);
                Send(link, data, command);
            }
            copies = unit.GetCopiesBeforeAnswer().size() - before;
            reference = Kept(command, records);
        }
        m_referenceCopies = m_unit->GetCopiesBeforeAnswer().size();
        if (reference.frames.size() != records) {
            return "a send on a clean line left the unit " + std::to_string(reference.frames.size()) + " records of " +
                   std::to_string(records) + (copies > 0 ? " (it got a frame again before its answer)" : "");
        }
        if (IsRecordsSend(m_plan.operation)) {
            gpssim::PutRecords(m_name, command, gpssim::Records_t());
        } else if (command == WaypointsCommand) {
            std::mt19937_64 random(m_plan.seed + 2);
            gpssim::Records_t doubled;
            for (const gpssim::Frame_t& frame : reference.frames) {
                doubled.frames.push_back(frame);
                if (random() % 100 < m_plan.equalChance) {
                    doubled.frames.push_back(frame);
                }
            }
            doubled.count = static_cast<std::uint16_t>(doubled.frames.size());
            gpssim::PutRecords(m_name, command, doubled);
        }
    }

    m_line->SetFaults(m_plan.faults);
    m_unit->SetLine(m_line);
    win::Event_t ended(true, false);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        if (m_plan.stopAt && !ended.Wait(static_cast<std::uint32_t>(m_plan.stopAt->count()))) {
            stopped = true;
            m_abort.Set();
        }
    });
    wdb::Database_t received(L"WPT", 10);
    Result_t result;
    bool returned = false;
    std::optional<std::string> broken;
    std::uint32_t portRate = 0;
    std::uint32_t receiveTimeout = 0;  // how long the link waits for the unit
    try {
        std::optional<ios::SerialLink_t> link;
        try {
            link.emplace(m_abort, Port(), 9600);
            receiveTimeout = link->GetTimeout();
        } catch (const glo::Terminate_t&) {
            // Stopped while the port opened (its check for other holders):
            // nothing reached the unit.
            result.told = Told_t::Stopped;
            returned = true;
            portRate = 9600;
        }
        if (link) {
            result = Transfer(*link, data, bytes, received);
            // Whatever ended it, unit and port go back to 9600, as the users
            // of the link see to (a Stop given meanwhile included).
            const Result_t back = Outcome([&] { returned = link->ReturnToDefaultRate(); });
            if (back.told == Told_t::Other) {
                broken = "the return to 9600 failed with " + back.what;
            }
        }
        ended.Set();
        stopper.join();
        Calm();
        if (link) {
            portRate = link->GetPort().GetBaudRate();
        }
    } catch (const glo::Exception_t& error) {
        // The port itself (it is the run's own pty).
        broken = std::string("the link failed: ") + error.what();
    }
    if (stopper.joinable()) {
        ended.Set();
        stopper.join();
    }
    m_abort.Reset();
    m_told = result.told;
    const std::vector<gpssim::LossyLine_t::Crossing_t> crossings = m_line->GetCrossings();
    Story_t story = ReadStory(crossings, Waits_t{m_plan.timing, std::chrono::milliseconds(receiveTimeout)});
    const std::vector<gpssim::Frame_t> copies = TransferCopies();
    story.requestTwice = story.requestTwice || std::any_of(copies.begin(), copies.end(), IsRequest);
    if (m_verbose) {
        // What the line did to each frame, for a developer replaying a seed.
        const char* fates[] = {"passed", "lost", "damaged", "twice", "late"};
        const Clock_t::time_point start = crossings.empty() ? Clock_t::time_point() : crossings.front().put;
        for (const gpssim::LossyLine_t::Crossing_t& crossing : crossings) {
            const std::optional<gpssim::Frame_t> frame = Unstuff(crossing.frame);
            std::string bytes;
            for (std::size_t i = 0; frame && i < frame->data.size() && i < 12; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", frame->data[i]);
                bytes += hex;
            }
            const auto at = [&](Clock_t::time_point t) {
                return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count());
            };
            std::printf("line %s %5lld..%5lld %-7s %3d:%s\n", crossing.direction == gpssim::LossyLine_t::ToUnit ? "pc  " : "unit",
                        at(crossing.put), at(crossing.out), fates[static_cast<int>(crossing.fate)], frame ? frame->id : -1,
                        bytes.c_str());
        }
    }
    const char* toldNames[] = {"done", "stopped", "a failure of the line", "the unit's abort",
                               "more records than the unit announced", "something else"};
    Say(m_plan.Describe() + ": told " + toldNames[static_cast<int>(result.told)] +
        (result.what.empty() ? "" : " (" + result.what + ")") + (returned ? ", back at 9600" : ", out of reach") +
        "; line " + m_line->Describe() + "; exchanges failed " + std::to_string(story.failedExchanges) +
        (story.lostThrice ? ", one three times in a row" : "") +
        (story.unresolvable ? ", the unit's resends among equal records of more than one run" : "") +
        (story.slowLoss ? ", a frame of the unit spoilt after its pause" : "") +
        (story.requestTwice ? ", a request taken twice" : ""));
    if (broken) {
        return broken;
    }
    if (result.told == Told_t::Other) {
        return "told " + result.what;
    }
    // A frame of the unit whose exchange failed three times may come again
    // later than any resend, where it reads as the abort it equals (a
    // region's status).
    if (result.told == Told_t::UnitAborted && !story.requestTwice && !story.lostThrice) {
        return std::string("told the unit's abort, which the unit never sent");
    }
    if (result.told == Told_t::MoreRecords && !story.requestTwice) {
        return std::string("told more records than the unit announced");
    }
    if (result.told == Told_t::Stopped && !stopped) {
        return std::string("told as stopped without a Stop");
    }
    if (result.told == Told_t::LineFailed && !stopped && !story.lostThrice && !story.slowLoss &&
        !story.requestTwice && !story.unresolvable) {
        return std::string("told as a failure of the line, which lost nothing it could not recover");
    }
    if (result.told == Told_t::Done) {
        if (const std::optional<std::string> wrong = CheckData(data, bytes, received, reference, story)) {
            return "told as done, but " + *wrong;
        }
    }
    if (portRate != 9600) {
        return "the port was left at " + std::to_string(portRate);
    }
    if (returned && m_unit->GetRate() != 9600) {
        return "the return told 9600, but the unit is at " + std::to_string(m_unit->GetRate());
    }
    if (!returned) {
        // Out of reach on the noisy line: the next link finds it on a calm one.
        ios::SerialLink_t next(m_abort, Port(), 9600);
        if (!next.ReturnToDefaultRate(m_plan.rate)) {
            return "the next link does not find the unit (at " + std::to_string(m_unit->GetRate()) + ")";
        }
        if (m_unit->GetRate() != 9600) {
            return "the next link leaves the unit at " + std::to_string(m_unit->GetRate());
        }
    }
    return std::nullopt;
}

struct Options_t {
    std::uint64_t first = 1;
    std::uint64_t count = 1;
    unsigned jobs = 1;
    bool verbose = false;
    bool clean = false;
    bool counted = false;
};

bool Parse(int argc, char** argv, Options_t& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::uint64_t {
            if (i + 1 >= argc) {
                throw std::invalid_argument(argument);
            }
            return std::stoull(argv[++i]);
        };
        try {
            if (argument == "--first") {
                options.first = value();
            } else if (argument == "--count") {
                options.count = value();
                options.counted = true;
            } else if (argument == "--seed") {
                options.first = value();
                options.count = 1;
                options.counted = true;
            } else if (argument == "--clean") {
                options.clean = true;
            } else if (argument == "--jobs") {
                options.jobs = static_cast<unsigned>(std::max<std::uint64_t>(1, value()));
            } else if (argument == "--verbose") {
                options.verbose = true;
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    if (options.clean && !options.counted) {
        options.count = CleanRuns;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options_t options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--clean] [--first SEED] [--count N] [--jobs N] [--verbose]\n"
                     "       %s [--clean] --seed SEED [--verbose]\n",
                     argv[0], argv[0]);
        return 2;
    }
    // The runs' units live in a device folder of their own, and nothing of
    // the user's settings is read or made.
    char scratch[] = "/tmp/serial-line-XXXXXX";
    const char* folder = std::getenv("VORLIX_REGISTRY_DIR") != nullptr ? nullptr : ::mkdtemp(scratch);
    if (folder != nullptr) {
        ::setenv("VORLIX_REGISTRY_DIR", folder, 1);
    }
    win::SetResourceModule(nullptr);
    const devsim::ScopedDeviceFolder_t devices;

    const Clock_t::time_point start = Clock_t::now();
    std::atomic<std::uint64_t> next{options.first};
    std::atomic<std::uint64_t> slowest{0};
    std::atomic<unsigned> keptTwice{0};
    std::atomic<unsigned> told[6] = {0, 0, 0, 0, 0, 0};
    std::atomic<unsigned> keeping{0};  // runs against a unit that keeps every frame
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::string>> failures;
    std::vector<std::thread> jobs;
    for (unsigned job = 0; job < options.jobs; ++job) {
        jobs.emplace_back([&] {
            for (;;) {
                const std::uint64_t seed = next++;
                if (seed >= options.first + options.count) {
                    return;
                }
                const Plan_t plan = options.clean ? CleanPlanOf(seed) : PlanOf(seed);
                keeping += plan.repeats == gpssim::SerialUnit_t::Repeats_t::Kept ? 1 : 0;
                std::optional<std::string> failure;
                const Clock_t::time_point begun = Clock_t::now();
                try {
                    Run_t run(plan, options.verbose);
                    failure = run.Go();
                    keptTwice += run.GetKeptTwice();
                    ++told[run.GetTold()];
                } catch (const std::exception& error) {
                    failure = std::string("the run itself failed: ") + error.what();
                }
                const auto took = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock_t::now() - begun).count());
                for (std::uint64_t seen = slowest; took > seen && !slowest.compare_exchange_weak(seen, took);) {
                }
                if (options.verbose) {
                    std::printf("seed %llu took %.1f s\n", static_cast<unsigned long long>(seed),
                                static_cast<double>(took) / 1000);
                }
                if (failure) {
                    const std::lock_guard guard(lock);
                    std::printf("seed %llu FAILED: %s\n  %s\n  replay: %s%s --seed %llu --verbose\n",
                                static_cast<unsigned long long>(seed), failure->c_str(), plan.Describe().c_str(),
                                argv[0], options.clean ? " --clean" : "", static_cast<unsigned long long>(seed));
                    std::fflush(stdout);
                    failures.emplace_back(seed, *failure);
                }
            }
        });
    }
    for (std::thread& job : jobs) {
        job.join();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock_t::now() - start).count();
    std::printf("%llu runs (seeds %llu to %llu%s; %u against a unit that keeps every frame, %llu against one that "
                "drops a repeat) in %lld s, the longest %.1f s: %zu failed; told done %u, stopped %u, a failure of the "
                "line %u, the unit's abort %u, more records than announced %u; %u records kept twice by the unit, each "
                "where the line spoilt an exchange of it or the unit got it again before its answer\n",
                static_cast<unsigned long long>(options.count), static_cast<unsigned long long>(options.first),
                static_cast<unsigned long long>(options.first + options.count - 1), options.clean ? ", clean line" : "",
                keeping.load(), static_cast<unsigned long long>(options.count - keeping.load()),
                static_cast<long long>(seconds), static_cast<double>(slowest) / 1000, failures.size(), told[0].load(),
                told[1].load(), told[2].load(), told[3].load(), told[4].load(), keptTwice.load());
    if (folder != nullptr) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return failures.empty() ? 0 : 1;
}
