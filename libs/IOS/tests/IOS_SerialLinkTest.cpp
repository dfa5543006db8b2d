// The serial link's acknowledged exchange and long frames against a scripted
// unit on a pseudo-terminal.
#include "IOA_Channel.h"
#include "IOL_Exception.h"
#include "IOS_Exception.h"
#include "IOS_PtyPeer.h"
#include "IOS_SerialLink.h"
#include "SPO_Exception.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_StopWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

using iostest::Bytes_t;
using iostest::WireFrame_t;

class IosSerialLink : public ::testing::Test {
protected:
    IosSerialLink() : link(abort, peer.Port(), 9600) {}
    ~IosSerialLink() override {
        if (script.joinable()) {
            script.join();
        }
    }

    // The unit's side runs beside the link.
    void Script(std::function<void()> body) { script = std::thread(std::move(body)); }
    void Finish() {
        if (script.joinable()) {
            script.join();
        }
    }
    // Frames the peer gets within the time, ACKs and NAKs included.
    std::vector<WireFrame_t> Collect(int milliseconds) {
        std::vector<WireFrame_t> frames;
        while (std::optional<WireFrame_t> frame = peer.NextFrame(milliseconds)) {
            frames.push_back(*frame);
        }
        return frames;
    }

    iostest::PtyPeer_t peer;
    win::Event_t abort{true, false};
    ios::SerialLink_t link;
    std::thread script;
};

TEST_F(IosSerialLink, AnAckNamingAnotherFrameIsIgnoredAndANakResends) {
    std::vector<WireFrame_t> seen;
    Script([&] {
        seen.push_back(*peer.NextFrame());
        peer.Write(iostest::Ack(99));
        peer.Write(iostest::Nak(36));
        seen.push_back(*peer.NextFrame());
        peer.Write(iostest::Ack(36));
    });
    link.SendAcknowledged(ios::LowLevelFrame_t(iol::Frame_t(36, Bytes_t{0x10, 2})), 3000);
    Finish();
    ASSERT_EQ(seen.size(), 2u);
    for (const WireFrame_t& frame : seen) {
        EXPECT_EQ(frame.id, 36);
        EXPECT_EQ(frame.data, (Bytes_t{0x10, 2}));
    }
    EXPECT_TRUE(Collect(100).empty());
}

// A NAK refuses the copy before it: a second one already on the line when
// our resend went out (the line doubled it) refused the copy that resend
// replaced; one held back until silence had us send again, with the ACK of
// that copy behind it, refused a copy that is through. Neither costs a
// third copy, which a unit that keeps every frame it acknowledges would
// keep twice.
TEST_F(IosSerialLink, ANakOfACopyReplacedOrThroughCostsNoFurtherCopy) {
    const auto together = [](const Bytes_t& first, const Bytes_t& second) {
        Bytes_t both = first;
        both.insert(both.end(), second.begin(), second.end());
        return both;
    };
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "a NAK held back, the ACK behind it" : "a NAK the line doubled");
        std::vector<WireFrame_t> seen;
        Script([&] {
            seen.push_back(*peer.NextFrame());
            if (!late) {
                peer.Write(together(iostest::Nak(36), iostest::Nak(36)));
            }
            seen.push_back(*peer.NextFrame(2000));
            peer.Write(late ? together(iostest::Nak(36), iostest::Ack(36)) : iostest::Ack(36));
            while (std::optional<WireFrame_t> frame = peer.NextFrame(300)) {
                seen.push_back(*frame);
            }
        });
        link.SendAcknowledged(ios::LowLevelFrame_t(iol::Frame_t(36, Bytes_t{7})), 5000);
        Finish();
        EXPECT_EQ(seen.size(), 2u);
    }
}

// The unit goes on to its next frame only once it has taken ours: the
// answer to a request stands for the ACK that was lost. A frame the unit
// sends again (our ACK of it was lost) stands for nothing, and is
// acknowledged once more, whenever it comes.
TEST_F(IosSerialLink, TheUnitsAnswerIsTheAckItImpliesAndAResendIsNot) {
    peer.Write(iostest::Encode(35, {1, 2}));
    ASSERT_EQ(link.ReceiveData(2000).GetId(), 35);
    ASSERT_EQ(Collect(100).size(), 1u);  // its ACK
    std::vector<WireFrame_t> seen;
    Script([&] {
        const auto next = [&] {
            if (std::optional<WireFrame_t> frame = peer.NextFrame()) {
                seen.push_back(*frame);
            }
        };
        next();
        peer.Write(iostest::Encode(35, {1, 2}));  // again: our ACK went astray
        next();                                   // acknowledged once more
        peer.Write(iostest::Encode(27, {2, 0}));
        next();                                   // acknowledged as it is taken
    });
    link.SendAcknowledged(ios::LowLevelFrame_t(iol::Frame_t(10, Bytes_t{7, 0})), 3000);
    Finish();
    ASSERT_EQ(seen.size(), 3u);  // never resent: nothing was silent
    EXPECT_EQ(seen[0].id, 10);
    EXPECT_EQ(seen[1].id, 6);
    EXPECT_EQ(seen[1].data, (Bytes_t{35, 0}));
    EXPECT_EQ(seen[2].id, 6);
    EXPECT_EQ(seen[2].data, (Bytes_t{27, 0}));
    // The answer that stood for the ACK is the next one read, not acknowledged twice.
    const iol::Frame_t next = link.ReceiveData(2000);
    EXPECT_EQ(next.GetId(), 27);
    EXPECT_EQ(next.GetData(), (Bytes_t{2, 0}));
    EXPECT_TRUE(Collect(100).empty());
}

// A frame of ours that is lost, answered by an ACK of another frame or by
// a damaged ACK costs its own resend, an attempt later (a unit that took it
// then sees a resend, not a new frame right behind the first): the next
// frame of the same id is complete with its own ACK, and goes once.
TEST_F(IosSerialLink, ALostFrameCostsItsOwnResendAndNothingMore) {
    struct Case_t {
        const char* what;
        Bytes_t answer;  // to the first copy
    };
    const Case_t cases[] = {
        {"lost", {}},
        {"answered by an ACK of another frame", iostest::Ack(99)},
        {"answered by a damaged ACK", iostest::Encode(6, {36, 0}, 1)},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<WireFrame_t> seen;
        std::chrono::steady_clock::duration again{};
        Script([&] {
            seen.push_back(peer.NextFrame().value_or(WireFrame_t{}));
            const auto first = std::chrono::steady_clock::now();
            if (!c.answer.empty()) {
                peer.Write(c.answer);
            }
            for (int copy = 0; copy < 2; ++copy) {
                if (std::optional<WireFrame_t> frame = peer.NextFrame()) {
                    if (copy == 0) {
                        again = std::chrono::steady_clock::now() - first;
                    }
                    seen.push_back(*frame);
                    peer.Write(iostest::Ack(36));
                }
            }
            while (std::optional<WireFrame_t> frame = peer.NextFrame(900)) {
                seen.push_back(*frame);
            }
        });
        // Attempts of 600 ms: the first copy goes again after one.
        link.SendAcknowledged(ios::LowLevelFrame_t(iol::Frame_t(36, Bytes_t{1})), 600);
        const win::StopWatch_t watch;
        link.SendAcknowledged(ios::LowLevelFrame_t(iol::Frame_t(36, Bytes_t{2})), 600);
        // Less than one attempt: the next frame waits out nothing of the
        // last one's (its copies are counted below).
        EXPECT_LT(watch.GetElapsed(), 600u);
        Finish();
        EXPECT_GE(again, std::chrono::milliseconds(500));
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].data, Bytes_t{1});
        EXPECT_EQ(seen[1].data, Bytes_t{1});
        EXPECT_EQ(seen[2].data, Bytes_t{2});
    }
}

// What may stand for the ACK and what may not, with the frames the unit got
// back. A frame ends when its ACK comes (true) or after its silent attempts
// (false).
TEST(IosSerialLinkRules, WhatStandsForTheAckAndWhatIsLeftOver) {
    struct Case_t {
        const char* what;
        Bytes_t before;         // on the line before the frame goes out
        iol::Frame_t frame;     // ours
        std::vector<Bytes_t> answers;  // the unit's, once it has the frame
        bool completes;
        std::vector<int> acked;  // the ids the link acknowledged
        int kept;                // the id of the next read, -1: none
    };
    const iol::Frame_t request(10, Bytes_t{7, 0});
    const Case_t cases[] = {
        {"an ACK of an earlier frame of the same id, still on the line", iostest::Ack(10), iol::Frame_t(10, Bytes_t{0, 0}),
         {}, false, {}, -1},
        {"the answer to a request stands for its lost ACK", {}, request, {iostest::Encode(27, {2, 0})}, true, {27}, 27},
        {"a frame of the unit after data of ours says nothing of it", {}, iol::Frame_t(36, Bytes_t{1, 2}),
         {iostest::Encode(35, {9})}, false, {35}, 35},
        {"nor after a ping", {}, iol::Frame_t(10, Bytes_t{58, 0}), {iostest::Encode(35, {9})}, false, {35}, 35},
        {"a frame that was on the line before the request is no answer to it", iostest::Encode(35, {9}), request, {},
         false, {35}, 35},
        {"a rate answer no request awaits is never acknowledged", {}, request, {iostest::Encode(49, {0, 0xC2, 1, 0})},
         false, {}, -1},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        iostest::PtyPeer_t peer;
        win::Event_t abort{true, false};
        ios::SerialLink_t fresh(abort, peer.Port(), 9600);
        if (!c.before.empty()) {
            peer.Write(c.before);
        }
        // What the link sent is on the line once it is done: the unit reads
        // it all then.
        std::atomic<bool> done{false};
        std::vector<int> acked;
        std::thread script([&] {
            if (!peer.NextFrame()) {
                return;
            }
            for (const Bytes_t& answer : c.answers) {
                peer.Write(answer);
            }
            for (;;) {
                const bool last = done;
                std::optional<WireFrame_t> frame = peer.NextFrame(last ? 50 : 10);
                if (!frame && last) {
                    break;
                }
                if (frame && frame->id == 6) {
                    acked.push_back(frame->data[0]);
                }
            }
        });
        bool completed = true;
        try {
            fresh.SendAcknowledged(ios::LowLevelFrame_t(c.frame), 300);
        } catch (const glo::Timeout_t&) {
            completed = false;
        }
        int kept = -1;
        try {
            kept = fresh.ReceiveData(50).GetId();
        } catch (const glo::Timeout_t&) {
        }
        done = true;
        script.join();
        EXPECT_EQ(completed, c.completes);
        EXPECT_EQ(acked, c.acked);
        EXPECT_EQ(kept, c.kept);
    }
}

// A unit played from the wire format's sender alone: it sends each frame,
// goes on to the next once our ACK of it came, sends it again at once after
// a NAK or a block that fails its check (our ACK damaged), with no NAK of
// its own, and when its ACK wait passed without the ACK (three silences at
// most). The script may lose or damage our first ACK of a frame, pause
// before one, put a frame and its copy on the line together or damage its
// first copy. It runs on the line's events; its ACK wait and its pauses are
// the only times it keeps.
struct UnitStep_t {
    std::uint8_t id = 0;
    Bytes_t data;
    int pause = 0;         // ms before it goes
    bool ackLost = false;  // our first ACK of it goes astray
    bool twice = false;    // it and a copy go together, before our ACK can
    int damage = 0;        // the first copy fails its check: 1 as it is, 6 its id reads as an ACK
    bool ackDamaged = false;  // our first ACK of it reads as a bad block
    int after = 0;         // our frame of this id comes first, and the unit ACKs it (id 0: that alone)
};

struct UnitHeard_t {
    std::vector<int> acked;  // the ids our ACKs named
    int naks = 0;
};

UnitHeard_t PlayUnit(iostest::PtyPeer_t& peer, const std::vector<UnitStep_t>& steps, std::chrono::milliseconds ackWait) {
    UnitHeard_t heard;
    for (const UnitStep_t& step : steps) {
        while (step.after != 0) {
            const std::optional<WireFrame_t> frame = peer.NextFrame(10000);
            if (!frame) {
                return heard;
            }
            if (frame->id == step.after) {
                peer.Write(iostest::Ack(static_cast<unsigned>(step.after)));
                break;
            }
        }
        if (step.id == 0) {
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step.pause));
        Bytes_t first = step.damage == 6 ? iostest::Encode(6, step.data) : iostest::Encode(step.id, step.data);
        if (step.damage != 0) {
            first[first.size() - 3] ^= 0x01;  // the checksum
        }
        if (step.twice) {
            const Bytes_t copy = iostest::Encode(step.id, step.data);
            first.insert(first.end(), copy.begin(), copy.end());
        }
        peer.Write(first);
        bool ackLost = step.ackLost;
        bool ackDamaged = step.ackDamaged;
        for (int silences = 0;;) {
            const std::optional<WireFrame_t> frame = peer.NextFrame(static_cast<int>(ackWait.count()));
            if (!frame) {
                if (++silences == 3) {
                    break;  // given up
                }
            } else if (frame->id == 6 && !frame->data.empty() && frame->data[0] == step.id && !ackDamaged) {
                heard.acked.push_back(step.id);
                if (!ackLost) {
                    break;
                }
                ackLost = false;  // astray: the unit's wait runs on
                continue;
            } else if (frame->id == 6 && ackDamaged) {
                ackDamaged = false;  // read as a bad block: sent again at once
            } else if (frame->id == 21 || frame->id == -1) {
                heard.naks += frame->id == 21 ? 1 : 0;
            } else {
                continue;  // anything else: dropped, the wait goes on
            }
            peer.Write(iostest::Encode(step.id, step.data));
        }
    }
    return heard;
}

// How many frames equal to the one before them are resends the records'
// count tells (27: that many records, then 12), at the end or as soon as
// every record announced is in. Which ones matters only where two runs of
// equal records may hold the excess, and there nothing tells it (a resend
// comes right behind our ACK when the unit read that ACK damaged, or after
// its ACK wait; its next record may come at either time): the receive ends
// as a failure of the line, never with a guess. A frame that was on the line
// before our ACK of the one before went out is a copy of it, which that ACK
// answers; an equal frame that is no record (the count, the completion) is
// a resend. Units of any ACK wait the wire format allows, equal records in
// a row, a unit that pauses before a record, a caller slower than the
// unit's ACK wait, and a damaged frame of the unit, answered at once by a
// NAK or, where the damage made it read as an ACK, by its resend within the
// link's own time-out.
TEST(IosSerialLinkRules, WhatMakesAnEqualFrameAResend) {
    const Bytes_t a{1, 2};
    const Bytes_t b{3, 4};
    const Bytes_t x{5, 6};
    const auto count = [](std::uint8_t n) { return UnitStep_t{27, {n, 0}}; };
    const UnitStep_t complete{12, {7, 0}};
    using ms = std::chrono::milliseconds;
    struct Case_t {
        const char* what;
        ms ackWait;
        std::vector<UnitStep_t> steps;
        std::vector<Bytes_t> read;  // the records read, between 27 and 12
        int slowCaller = 0;         // ms the caller takes over each record
        int naks = 0;               // we sent
        bool lineFails = false;     // nothing singles the resend out
    };
    const Case_t cases[] = {
        {"equal records right behind each other", ms(300), {count(3), {35, a}, {35, a}, {35, b}, complete}, {a, a, b}},
        {"an equal record after a pause", ms(300), {count(2), {35, a}, {35, a, 1500}, complete}, {a, a}},
        {"our ACK lost, a unit of 0.3 s", ms(300), {count(3), {35, a}, {35, b, 0, true}, {35, x}, complete}, {a, b, x}},
        {"our ACK lost, a unit of 3 s", ms(3000), {count(3), {35, a}, {35, b, 0, true}, {35, x}, complete}, {a, b, x}},
        {"our ACK of the last of equal records lost", ms(300),
         {count(3), {35, a}, {35, b}, {35, b, 0, true}, complete}, {a, b, b}},
        {"two runs, our ACK lost: the later frame may be a record after a pause", ms(1000),
         {count(3), {35, a}, {35, a}, {35, b, 0, true}, complete}, {}, 0, 0, true},
        {"two runs, our ACK damaged: its resend at once is like a record", ms(300),
         {count(4), {35, a}, {35, a, 400}, {35, b, 0, false, false, 0, true}, {35, b}, complete}, {}, 0, 0, true},
        {"two runs, a pause longer than the unit's ACK wait", ms(300),
         {count(4), {35, a}, {35, a, 0, true}, {35, b}, {35, b, 900}, complete}, {}, 0, 0, true},
        {"one run holds every resend", ms(300),
         {count(4), {35, a}, {35, b, 0, true}, {35, b}, {35, b, 0, false, false, 0, true}, complete}, {a, b, b, b}},
        {"a copy on the line before our ACK", ms(300), {count(2), {35, a, 0, false, true}, {35, b}, complete}, {a, b}},
        {"our ACK of the count lost", ms(300), {{27, {2, 0}, 0, true}, {35, a}, {35, a}, complete}, {a, a}},
        {"a caller slower than the unit's ACK wait", ms(300),
         {count(3), {35, a}, {35, b, 1000, true}, {35, x}, complete}, {a, b, x}, 700},
        {"a damaged completion is NAKed, a unit of 3 s", ms(3000), {count(1), {35, a}, {12, {7, 0}, 0, false, false, 1}},
         {a}, 0, 1},
        {"a damaged record that reads as an ACK comes again", ms(3000),
         {count(1), {35, a, 0, false, false, 6}, complete}, {a}},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        iostest::PtyPeer_t peer;
        win::Event_t abort{true, false};
        ios::SerialLink_t link(abort, peer.Port(), 9600);
        UnitHeard_t heard;
        std::thread unit([&] { heard = PlayUnit(peer, c.steps, c.ackWait); });
        std::vector<iol::Frame_t> frames;
        try {
            do {
                frames.push_back(link.ReceiveData(link.GetTimeout()));
                std::this_thread::sleep_for(std::chrono::milliseconds(c.slowCaller));
            } while (frames.back().GetId() != 12);
            EXPECT_FALSE(c.lineFails) << "told done";
        } catch (const ios::Exception_t& error) {
            EXPECT_TRUE(c.lineFails) << error.what();
        } catch (const glo::Exception_t& error) {
            ADD_FAILURE() << error.what();
        }
        unit.join();
        if (c.lineFails) {
            continue;
        }
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames.front().GetId(), 27);
        std::vector<Bytes_t> read;
        for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
            EXPECT_EQ(frames[i].GetId(), 35);
            read.push_back(frames[i].GetData());
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(heard.naks, c.naks);
    }
}

// A unit the product table knows that sends its own list all the same: our
// ACK of its product data lost, the list comes only behind the product
// data's resend, after the unit's ACK wait, and is still the one the
// channel takes.
TEST(IosSerialLinkRules, AKnownUnitsListOutlastsOurLostAckOfItsProductData) {
    iostest::PtyPeer_t peer;
    win::Event_t abort{true, false};
    ios::SerialLink_t link(abort, peer.Port(), 9600);
    const Bytes_t product{29, 0, 0x90, 0x01, 'U', 0};  // product 29, software 4.00: in the table, without A901
    const Bytes_t list{'P', 0, 0, 'L', 1, 0, 'A', 10, 0, 'A', 100, 0, 'D', 100, 0, 'A', 0x85, 0x03};
    std::thread unit([&] {
        PlayUnit(peer, {{255, product, 0, true, false, 0, false, 254}, {253, list}, {0, {}, 0, false, false, 0, false, 28}},
                 std::chrono::milliseconds(2500));
    });
    std::optional<ioa::Channel_t> channel;
    try {
        channel.emplace(link);
    } catch (const glo::Exception_t& error) {
        ADD_FAILURE() << error.what();
    }
    unit.join();
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->GetProtocols().Supports(ioa::ProtocolEntry_t{'A', 901}));
}

// The count holds the records the caller takes: a frame of another id that
// it passes over on the way is none of them, so that two equal last records
// are both read, and so is one held while such a frame came right behind it
// (the caller has not passed over it yet then, but it named the ids it
// takes).
TEST(IosSerialLinkRules, AFrameTheCallerPassesOverIsNoRecord) {
    const Bytes_t a{1, 2};
    const Bytes_t b{3, 4};
    struct Case_t {
        const char* what;
        std::vector<UnitStep_t> steps;
        std::vector<Bytes_t> read;
    };
    const Case_t cases[] = {
        {"before equal records", {{27, {3, 0}}, {35, a}, {99, {5}}, {35, b}, {35, b}, {12, {7, 0}}}, {a, b, b}},
        {"right behind an equal record", {{27, {2, 0}}, {35, a}, {35, a}, {99, {5}}, {12, {7, 0}}}, {a, a}},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        iostest::PtyPeer_t peer;
        win::Event_t abort{true, false};
        ios::SerialLink_t link(abort, peer.Port(), 9600);
        std::thread unit([&] { PlayUnit(peer, c.steps, std::chrono::milliseconds(300)); });
        std::vector<Bytes_t> read;
        try {
            link.TakesRecords({35});  // as the channel names them before the count
            iostest::KeptPacket_t count(27);
            link.GetPacket(count, link.GetTimeout());
            for (std::size_t i = 0; i < c.read.size(); ++i) {
                iostest::KeptPacket_t record(35);
                link.GetPacket(record, link.GetTimeout());
                read.push_back(record.data);
            }
            iostest::KeptPacket_t done(12);
            iostest::KeptPacket_t more(35);
            EXPECT_EQ(link.GetAnyPacket({&done, &more}, link.GetTimeout()), 0u);
        } catch (const glo::Exception_t& error) {
            ADD_FAILURE() << error.what();
        }
        unit.join();
        EXPECT_EQ(read, c.read);
    }
}

// The answer to each request is new, however like the answer before it
// (two categories of one name, the unit id asked twice), while a frame
// equal to the one before it that answers nothing sent since is a resend.
TEST_F(IosSerialLink, TheAnswerToEachRequestIsNewHoweverLikeTheOneBefore) {
    struct Case_t {
        iol::Frame_t request;
        std::uint16_t answer;  // above 255: in a long frame
    };
    const Case_t cases[] = {{iol::Frame_t(890, Bytes_t{1}), 891}, {iol::Frame_t(875, Bytes_t{1, 0}), 876},
                            {iol::Frame_t(10, Bytes_t{14, 0}), 38}};
    link.m_longFramesAllowed = true;
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.answer);
        const Bytes_t answer = c.answer > 255 ? iostest::Encode(123, {1, 0, 0, 0, static_cast<std::uint8_t>(c.answer),
                                                                      static_cast<std::uint8_t>(c.answer >> 8), 0})
                                              : iostest::Encode(static_cast<std::uint8_t>(c.answer), {0});
        Script([&] {
            for (int asked = 0; asked < 2;) {
                const std::optional<WireFrame_t> frame = peer.NextFrame();
                if (!frame) {
                    return;
                }
                if (frame->id != 6) {
                    peer.Write(iostest::Ack(static_cast<unsigned>(frame->id)));
                    peer.Write(answer);
                    ++asked;
                }
            }
        });
        for (int i = 0; i < 2; ++i) {
            link.SendFrame(c.request, 3000);
            EXPECT_EQ(link.GetFrame(3000).GetId(), c.answer);
        }
        Finish();
        Collect(100);
    }
}

// A probe (a ping) that hears a data frame of the unit takes it for a
// leftover of an exchange that ended: it neither acknowledges it, which
// would send the unit on to the next frame of that exchange, nor keeps it.
TEST_F(IosSerialLink, AProbeLeavesALeftoverUnacknowledged) {
    std::vector<WireFrame_t> seen;
    Script([&] {
        peer.NextFrame();
        peer.Write(iostest::Encode(35, {9}));
        peer.Write(iostest::Ack(10));
        while (std::optional<WireFrame_t> frame = peer.NextFrame(300)) {
            seen.push_back(*frame);
        }
    });
    link.Ping(300);
    Finish();
    EXPECT_TRUE(seen.empty());
    EXPECT_THROW(link.ReceiveData(100), glo::Timeout_t);
}

// A receiver of the wire format that keeps every frame and is busy a while
// before it reads what came (and ACKs it), longer than our first wait: the
// frame our wait sent twice shows the unit ACKs late, and from then on the
// link waits as long as the wire format's own sender does: each frame goes
// once.
TEST_F(IosSerialLink, AUnitSeenToAckLateIsSentEachFrameOnce) {
    const std::vector<Bytes_t> sent{{1}, {2}, {3}};
    std::vector<Bytes_t> kept;
    std::atomic<bool> done{false};
    Script([&] {
        while (!done) {
            std::optional<WireFrame_t> frame = peer.NextFrame(20);
            if (!frame) {
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1150));  // busy
            for (; frame; frame = peer.NextFrame(20)) {
                if (frame->id == 35) {
                    kept.push_back(frame->data);
                    peer.Write(iostest::Ack(35));
                }
            }
        }
    });
    for (const Bytes_t& data : sent) {
        link.SendFrame(iol::Frame_t(35, data), 10000);
    }
    done = true;
    Finish();
    // The first went twice: that showed the unit late.
    EXPECT_EQ(kept, (std::vector<Bytes_t>{sent[0], sent[0], sent[1], sent[2]}));
}

TEST_F(IosSerialLink, TheThirdSilenceEndsTheSendAndNaksDoNotCount) {
    std::vector<WireFrame_t> seen;
    Script([&] {
        seen.push_back(*peer.NextFrame());  // the first send; silence follows
        seen.push_back(*peer.NextFrame());  // after the first silence
        peer.Write(iostest::Nak(7));
        while (std::optional<WireFrame_t> frame = peer.NextFrame(1000)) {
            seen.push_back(*frame);
        }
    });
    EXPECT_THROW(link.SendAcknowledged(ios::LowLevelFrame_t(iol::Frame_t(7)), 150), glo::Timeout_t);
    Finish();
    EXPECT_EQ(seen.size(), 4u);  // first, after silence 1, after the NAK, after silence 2
}

TEST_F(IosSerialLink, TheUnitsAbortPacketEndsTheSend) {
    Script([&] {
        peer.NextFrame();
        peer.Write(iostest::Encode(74, {1, 0}));
    });
    try {
        link.SendFrameOrAbort(iol::Frame_t(36, Bytes_t{1, 2, 3}), 3000, 74);
        ADD_FAILURE();
    } catch (const iol::Abort_t& e) {
        EXPECT_EQ(e.GetReason(), iol::Abort_t::UnitAborted);
    }
}

TEST_F(IosSerialLink, ResendsForNaksAreCappedWithoutATimeOut) {
    int sends = 0;
    Script([&] {
        while (peer.NextFrame(1000)) {
            ++sends;
            peer.Write(iostest::Nak(7));
        }
    });
    EXPECT_THROW(link.SendAcknowledged(ios::LowLevelFrame_t(iol::Frame_t(7)), iol::NoTimeout), ios::Exception_t);
    Finish();
    EXPECT_EQ(sends, ios::SerialLink_t::MaxResends + 1);
}

// A bad block is NAKed, however short, so that the unit sends it again at
// once, but for one that reads as an ACK or NAK of the unit, which nothing
// sends again.
TEST_F(IosSerialLink, ReceivedDataIsAcknowledgedBadBlocksNakedAnd69LeftAlone) {
    peer.Write(iostest::Encode(33, {1, 2, 3}, 1));
    peer.Write(iostest::Encode(34, {1, 2}, 1));  // as short as an ACK
    peer.Write(iostest::Encode(21, {6}, 1));
    peer.Write(iostest::Encode(6, {9, 0}, 1));
    peer.Write(iostest::Encode(69, {5}));
    peer.Write(iostest::Encode(14, {0x10}));
    const iol::Frame_t first = link.ReceiveData(2000);
    EXPECT_EQ(first.GetId(), 69);
    const iol::Frame_t second = link.ReceiveData(2000);
    EXPECT_EQ(second.GetId(), 14);
    EXPECT_EQ(second.GetData(), Bytes_t{0x10});
    const std::vector<WireFrame_t> answers = Collect(200);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].id, 21);
    EXPECT_EQ(answers[0].data, Bytes_t{33});
    EXPECT_EQ(answers[1].id, 21);
    EXPECT_EQ(answers[1].data, Bytes_t{34});
    EXPECT_EQ(answers[2].id, 6);
    EXPECT_EQ(answers[2].data, (Bytes_t{14, 0}));
}

TEST_F(IosSerialLink, CommandEightGoesOutWithoutWaiting) {
    link.SendFrame(iol::Frame_t(10, Bytes_t{8, 0}), 100000);
    const std::vector<WireFrame_t> sent = Collect(100);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 10);
    EXPECT_EQ(link.GetMaxDataSize(), 255);
}

TEST_F(IosSerialLink, LongFramesGoOutInAcknowledgedSegments) {
    struct Case_t {
        std::size_t size;
        std::vector<std::size_t> frameSizes;  // the data sizes of 123 and each 124
    };
    const Case_t cases[] = {{10, {16}}, {600, {255, 255, 98}}};
    link.m_longFramesAllowed = true;
    for (const Case_t& c : cases) {
        Bytes_t data(c.size);
        for (std::size_t i = 0; i < c.size; ++i) {
            data[i] = static_cast<std::uint8_t>(i);
        }
        std::vector<WireFrame_t> seen;
        Script([&] {
            std::uint8_t sequence = 0;
            while (std::optional<WireFrame_t> frame = peer.NextFrame(500)) {
                if (frame->id == 6) {
                    continue;  // the link acknowledging an answer
                }
                seen.push_back(*frame);
                peer.Write(iostest::Ack(static_cast<unsigned>(frame->id)));
                if (frame->id == 123 && c.size > 249) {
                    peer.Write(iostest::Encode(125, {123, 0, 0x2C, 1, 0}));
                } else if (frame->id == 124) {
                    peer.Write(iostest::Encode(125, {124, 0, 0x2C, 1, sequence++}));
                }
            }
        });
        link.SendFrame(iol::Frame_t(300, data), 3000);
        Finish();
        std::vector<std::size_t> sizes;
        Bytes_t carried;
        for (const WireFrame_t& frame : seen) {
            sizes.push_back(frame.data.size());
            carried.insert(carried.end(), frame.data.begin() + (frame.id == 123 ? 6 : 1), frame.data.end());
        }
        EXPECT_EQ(sizes, c.frameSizes) << c.size;
        EXPECT_EQ(carried, data) << c.size;
    }
}

TEST_F(IosSerialLink, ARefusedSegmentEndsTheLongSend) {
    link.m_longFramesAllowed = true;
    Script([&] {
        peer.NextFrame();
        peer.Write(iostest::Ack(123));
        peer.Write(iostest::Encode(126, {123, 0, 0x2C, 1, 0}));
        Collect(300);
    });
    EXPECT_THROW(link.SendFrame(iol::Frame_t(300, Bytes_t(300)), 2000), ios::TransAbort_t);
}

TEST_F(IosSerialLink, WithoutLongFramesATooLargeFrameIsRefusedBeforeSending) {
    EXPECT_THROW(link.SendFrame(iol::Frame_t(300, Bytes_t(10)), 1000), iol::BadFrame_t);
    EXPECT_THROW(link.SendFrame(iol::Frame_t(36, Bytes_t(256)), 1000), iol::BadFrame_t);
    EXPECT_TRUE(Collect(100).empty());
}

TEST_F(IosSerialLink, ALongFrameFromTheUnitIsReassembled) {
    Bytes_t data(300);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 3);
    }
    Script([&] {
        Bytes_t start{44, 1, 0, 0, 0x0D, 2};
        start.insert(start.end(), data.begin(), data.begin() + 249);
        peer.Write(iostest::Encode(123, start));
        for (int answers = 0; answers < 2;) {
            std::optional<WireFrame_t> frame = peer.NextFrame();
            if (!frame) {
                return;
            }
            if (frame->id == 125) {
                peer.Write(iostest::Ack(125));
                if (++answers == 1) {
                    Bytes_t segment{0};
                    segment.insert(segment.end(), data.begin() + 249, data.end());
                    peer.Write(iostest::Encode(124, segment));
                }
            }
        }
    });
    const iol::Frame_t frame = link.GetFrame(3000);
    Finish();
    EXPECT_EQ(frame.GetId(), 525);
    EXPECT_EQ(frame.GetData(), data);
}

TEST_F(IosSerialLink, AnAbortEndsTheWait) {
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        abort.Set();
    });
    EXPECT_THROW(link.GetFrame(iol::NoTimeout), glo::Terminate_t);
    setter.join();
}

TEST_F(IosSerialLink, APulledPortIsAnErrorNotAWaitForEver) {
    peer.CloseMaster();
    try {
        link.GetFrame(iol::NoTimeout);
        ADD_FAILURE();
    } catch (const spo::CommFileError_t& e) {
        // Told in this system's words, not another's error numbers.
        EXPECT_EQ(e.GetMessage(), L"The serial port failed: Input/output error.");
        EXPECT_EQ(e.GetCode(), win::ErrorIoDevice);
    }
}

}  // namespace
