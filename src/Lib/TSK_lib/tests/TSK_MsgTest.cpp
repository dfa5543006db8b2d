// unity: alone (file-local names that another source of its target defines too)
// Message queues: quotas per sender, urgent messages, messages handed over
// with a reply, permission tables and refused senders.
#include "OMB_testkit.h"

#include <cstring>

namespace {

using omb::Log;
using omb::LogLines;
using omb::Tcb;
using Lines = std::vector<std::string>;

// A lower priority number runs first. The receiver gets 20 in ReceiverDef, below both senders, so
// a sender that becomes ready runs before the receiver's next line, which fixes the order of the
// log.
constexpr uint32_t kReceiver = 5;
constexpr uint32_t kFast = 6;  // priority 10, quota 2
constexpr uint32_t kSlow = 7;  // priority 12, quota 1

// The quotas add up to 3 of the receiver's 4 slots, so a sender that has to wait here waits for
// its own quota and not for a free slot.
const TSK_quota_type kQuotas[] = {{kFast, 2}, {kSlow, 1}};

// The first call in a task body takes the event with which the test starts that task. Until then
// the task does nothing, so each test decides who runs when.
uint32_t WaitEvents() {
    uint32_t bits = 0;
    TSK_pvg_wait_evnt(&bits);
    return bits;
}

[[noreturn]] void WaitForever() {
    for (;;)
        WaitEvents();
}

std::string S(uint32_t v) { return std::to_string(v); }

// The size matches the receiver's msg_size of 8. Where a permission table applies, the first two
// bytes are the message id, low byte first.
struct Msg {
    uint8_t bytes[8] = {};
    explicit Msg(uint8_t first, uint8_t second = 0) {
        bytes[0] = first;
        bytes[1] = second;
    }
};

// An append of 1 queues the message at the end, 0 puts it in front as urgent. The line is logged
// when the send returns, so a sender still waiting for room shows no "sent" line, and the tick
// after "@" tells how long it waited.
void Post(uint32_t to, uint8_t value, uint32_t append, int32_t timeout = -1) {
    Msg m(value);
    const uint32_t status = TSK_pvg_send_msg(to, m.bytes, timeout, append);
    Log("sent " + S(value) + " status " + S(status) + "@" + S(TSK_pvg_get_timer()));
}

// Reads one message, then sleeps until the test wakes it for the next.
void Reader() {
    WaitEvents();
    for (;;) {
        uint8_t buf[8] = {};
        // 99 is no task of these tests. An empty queue leaves it and the zeroed buffer untouched,
        // which gives the line "read 0 from 99 status 1".
        uint32_t from = 99;
        const uint32_t status = TSK_pvg_get_msg(buf, &from);
        Log("read " + S(buf[0]) + " from " + S(from) + " status " + S(status));
        // The sleep is far longer than a test lasts, so only ReadNext ends it and each wake reads
        // exactly one message.
        TSK_pvg_suspend(100000);
    }
}

// Without a permission table the receiver takes any message id. The quotas are defaults that a
// test may replace before it starts the process.
omb::TaskDef ReceiverDef(TSK_entry_type entry, const TSK_msg_perm_type* perm = nullptr) {
    return {.id = kReceiver, .entry = entry, .prio = 20, .name = "receiver", .msg_size = 8,
            .queue_slots = 4, .quotas = kQuotas, .quota_cnt = 2, .perm = perm};
}

class Msgs : public omb::KernelTest {
protected:
    // Ends the sleep in Reader. The reader must have been started with a plain Send first, and
    // that start already reads one message.
    void ReadNext() { KernelTest::Send(kReceiver, TSK_EV_SLEEP_END); }
};

TEST_F(Msgs, UrgentMessageIsReadFirstAndOnlyItsOwnReadFreesASendersQuota) {
    StartProcess(1, {ReceiverDef(&Reader),
                     {.id = kFast, .entry = +[] {
                          WaitEvents();
                          for (uint8_t v = 1; v <= 3; v++)
                              Post(kReceiver, v, 1);
                          WaitForever();
                      }, .prio = 10, .name = "fast"},
                     {.id = kSlow, .entry = +[] {
                          WaitEvents();
                          // Urgent, so 9 goes ahead of the 1 and 2 already queued.
                          Post(kReceiver, 9, 0);
                          WaitForever();
                      }, .prio = 12, .name = "slow"}});
    StartScheduling();
    KernelTest::Send(kFast);
    EXPECT_EQ(LogLines(), (Lines{"sent 1 status 0@0", "sent 2 status 0@0"}));
    EXPECT_EQ(Tcb(kFast).run_state, TSK_RS_WAIT_ROOM) << "its third waits for room";
    // One wait is counted on both sides: as a wait of the sender and as a wait caused by the
    // receiver.
    EXPECT_EQ(TSK_mon[kFast].room_waits, 1u);
    EXPECT_EQ(TSK_mon[kReceiver].room_waited_on, 1u);
    EXPECT_TRUE(DebugContains("queue of tsk receiver is now full for tsk fast"));

    KernelTest::Send(kSlow);
    KernelTest::Send(kReceiver);  // starts it: it reads the urgent one first
    EXPECT_EQ(LogLines(), (Lines{"sent 1 status 0@0", "sent 2 status 0@0", "sent 9 status 0@0",
                                 "read 9 from 7 status 0"}));
    EXPECT_EQ(Tcb(kFast).run_state, TSK_RS_WAIT_ROOM) << "another sender's message frees no room";

    // The four reads give 1, 2, 3 and an empty queue. Reading 1 frees a place in the quota of
    // kFast, which has the higher priority and so queues 3 and logs it before the reader logs
    // "read 1".
    ReadNext();
    ReadNext();
    ReadNext();
    ReadNext();
    EXPECT_EQ(LogLines(), (Lines{"sent 1 status 0@0", "sent 2 status 0@0", "sent 9 status 0@0",
                                 "read 9 from 7 status 0", "sent 3 status 0@0", "read 1 from 6 status 0",
                                 "read 2 from 6 status 0", "read 3 from 6 status 0",
                                 "read 0 from 99 status 1"}));
    EXPECT_EQ(Tcb(kReceiver).evnt_pending & TSK_EV_MSG, 0u) << "cleared with the queue empty";
}

TEST_F(Msgs, SenderWithAFullQuotaTimesOut) {
    StartProcess(1, {ReceiverDef(&Reader), {.id = kSlow, .entry = +[] {
                                                WaitEvents();
                                                Post(kReceiver, 1, 1, 50);
                                                // The quota of kSlow is 1 and nobody reads yet, so
                                                // this send waits its full 50 ticks and gives up
                                                // with status 16.
                                                Post(kReceiver, 2, 1, 50);
                                                WaitForever();
                                            }, .prio = 12}});
    StartScheduling();
    KernelTest::Send(kSlow);
    // Stops one tick short of the timeout to show that the sender does not give up early.
    TickIdle(49);
    EXPECT_EQ(LogLines(), (Lines{"sent 1 status 0@0"}));
    TickIdle();
    EXPECT_EQ(LogLines(), (Lines{"sent 1 status 0@0", "sent 2 status 16@50"}));
    // The start reads message 1. The read after it must find the queue empty, or the send that
    // timed out would have left its message behind.
    KernelTest::Send(kReceiver);
    ReadNext();
    EXPECT_EQ(LogLines().back(), "read 0 from 99 status 1") << "the timed-out message was not queued";
}

// A full ring (as many messages as slots) is still read in full.
TEST_F(Msgs, RingFilledToItsLastSlotLosesNothing) {
    // The quota equals the 4 slots, so it does not stop the sender before the ring is full.
    static const TSK_quota_type quotas[] = {{kFast, 4}};
    omb::TaskDef r = ReceiverDef(&Reader);
    r.quotas = quotas;
    r.quota_cnt = 1;
    StartProcess(1, {r, {.id = kFast, .entry = +[] {
                             WaitEvents();
                             // Odd values are appended and even ones go in front: 1, then 2 1,
                             // then 2 1 3, then 4 2 1 3. Both ends of the ring move, so the full
                             // state is reached with the read position shifted as well.
                             for (uint8_t v = 1; v <= 4; v++)
                                 Post(kReceiver, v, v % 2);
                             WaitForever();
                         }, .prio = 10}});
    StartScheduling();
    KernelTest::Send(kFast);
    KernelTest::Send(kReceiver);
    // With the read done at the start this makes five reads for four messages; the last one shows
    // that nothing is read twice.
    for (int i = 0; i < 4; i++)
        ReadNext();
    const Lines lines = LogLines();
    // The first four lines are the sends, which all came before the first read.
    EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
              (Lines{"read 4 from 6 status 0", "read 2 from 6 status 0", "read 1 from 6 status 0",
                     "read 3 from 6 status 0", "read 0 from 99 status 1"}));
}

// The receiver answers each message handed to it: "pong", then a reply
// longer than the sender's buffer.
void Replier() {
    WaitEvents();
    static const char* const replies[] = {"pong", "0123456789"};
    for (uint32_t round = 0;; round++) {
        uint32_t bits = WaitEvents();
        // Another event may wake the task as well; without the message bit there is nothing to
        // fetch or answer.
        if (!(bits & TSK_EV_MSG))
            continue;
        char buf[16] = {};
        uint32_t from = 99;
        // Status 5 marks a message whose sender is waiting for a reply, and the sender's id stored
        // in from is the address for that reply.
        const uint32_t got = TSK_pvg_get_msg(buf, &from);
        Log(std::string("got ") + buf + " from " + S(from) + " status " + S(got));
        const char* text = replies[round % 2];
        // The length leaves out the closing zero, and the value tells the rounds apart: 77 for the
        // first, 78 for the second.
        const TSK_reply_type reply{text, static_cast<uint32_t>(std::strlen(text)), 77 + round};
        Log("replied " + S(TSK_pvg_reply_msg(from, &reply)));
    }
}

// The room must not exceed the 8 bytes of rbuf, since it is the length the kernel may fill.
std::string Ask(const char* text, uint32_t room) {
    char rbuf[8] = {};
    // The size goes in as the room in the buffer and comes back as the length of the reply, 4 for
    // "pong". A reply that does not fit comes back with size 0, but its value still arrives.
    TSK_reply_desc_type rd{rbuf, room, 0};
    // The closing zero is sent too, so the receiver can print its buffer as a string.
    TSK_msg_type m{text, static_cast<uint32_t>(std::strlen(text)) + 1, &rd, -1, TSK_MSG_WAIT_REPLY};
    const uint32_t status = TSK_pvg_send_msg_ex(kReceiver, &m);
    return "status " + S(status) + " size " + S(rd.size) + " value " + S(rd.value) + " reply " +
           std::string(rbuf, rd.size) + " flags 0x" + [&] {
               char hex[8];
               std::snprintf(hex, sizeof hex, "%X", m.flags);
               return std::string(hex);
           }();
}

TEST_F(Msgs, MessageWithReplyRoundTrips) {
    StartProcess(1, {ReceiverDef(&Replier), {.id = kFast, .entry = +[] {
                                                 WaitEvents();
                                                 Log(Ask("ping", 8));
                                                 Log(Ask("again", 4));
                                                 WaitForever();
                                             }, .prio = 10}});
    StartScheduling();
    // The receiver is started first so that it already waits in its loop when "ping" arrives.
    KernelTest::Send(kReceiver);
    KernelTest::Send(kFast);
    // The sender runs first after each reply: it has the higher priority.
    EXPECT_EQ(LogLines(), (Lines{"got ping from 6 status 5", "status 0 size 4 value 77 reply pong flags 0x1C",
                                 "replied 0", "got again from 6 status 5",
                                 "status 0 size 0 value 78 reply  flags 0x3C", "replied 6"}));
    // The second exchange counts as well, although its reply of 10 bytes did not fit the room of 4
    // and the replier got status 6.
    EXPECT_EQ(TSK_mon[kFast].reply_waits, 2u);
    EXPECT_EQ(TSK_mon[kReceiver].reply_waited_on, 2u);
    // The reply descriptor is a local of Ask, so the task's control block must not refer to it
    // once the call has returned.
    EXPECT_EQ(Tcb(kFast).msg_reply, nullptr);
}

TEST_F(Msgs, MessageWaitingForItsReplyIsReadBeforeQueuedOnes) {
    // Static because the task entries are lambdas turned into plain function pointers, which
    // cannot capture locals.
    static uint32_t reply_status;
    StartProcess(1, {ReceiverDef(+[] {
                         WaitEvents();
                         for (int i = 0; i < 2; i++) {
                             uint8_t buf[8] = {};
                             uint32_t from = 99;
                             const uint32_t status = TSK_pvg_get_msg(buf, &from);
                             Log("read " + S(buf[0]) + " from " + S(from) + " status " + S(status));
                         }
                         // A reply may carry no data at all: no text, length 0, only the value 5.
                         const TSK_reply_type none{nullptr, 0, 5};
                         reply_status = TSK_pvg_reply_msg(kFast, &none);
                         WaitForever();
                     }),
                     {.id = kFast, .entry = +[] {
                          WaitEvents();
                          const uint8_t q = 42;
                          TSK_reply_desc_type rd{nullptr, 0, 0};
                          TSK_msg_type m{&q, 1, &rd, -1, TSK_MSG_WAIT_REPLY};
                          const uint32_t status = TSK_pvg_send_msg_ex(kReceiver, &m);
                          Log("asked " + S(status) + " value " + S(rd.value));
                          WaitForever();
                      }, .prio = 10},
                     {.id = kSlow, .entry = +[] {
                          WaitEvents();
                          Post(kReceiver, 3, 1);
                          WaitForever();
                      }, .prio = 12}});
    StartScheduling();
    // The plain message is queued before the question is asked, so reading 42 first cannot be put
    // down to the order of arrival.
    KernelTest::Send(kSlow);
    KernelTest::Send(kFast);
    EXPECT_EQ(Tcb(kFast).run_state, TSK_RS_WAIT_REPLY);
    KernelTest::Send(kReceiver);
    // The asker logs last because the receiver replies only after it has made both reads.
    EXPECT_EQ(LogLines(), (Lines{"sent 3 status 0@0", "read 42 from 6 status 5", "read 3 from 7 status 0",
                                 "asked 0 value 5"}));
    EXPECT_EQ(reply_status, 0u);
}

TEST_F(Msgs, ReplyWaitTimesOut) {
    StartProcess(1, {ReceiverDef(&Reader), {.id = kFast, .entry = +[] {
                                                WaitEvents();
                                                char rbuf[4] = {};
                                                TSK_reply_desc_type rd{rbuf, 4, 0};
                                                // The receiver is never started in this test, so
                                                // nobody can answer and the wait runs its 30 ticks.
                                                TSK_msg_type m{"x", 2, &rd, 30, TSK_MSG_WAIT_REPLY};
                                                const uint32_t status = TSK_pvg_send_msg_ex(kReceiver, &m);
                                                Log("status " + S(status) + "@" + S(TSK_pvg_get_timer()) +
                                                    (m.flags & TSK_MSG_REPLIED ? " replied" : " unanswered"));
                                                WaitForever();
                                            }, .prio = 10}});
    StartScheduling();
    KernelTest::Send(kFast);
    TickIdle(30);
    EXPECT_EQ(LogLines(), (Lines{"status 16@30 unanswered"}));
    EXPECT_EQ(Tcb(kFast).msg_reply, nullptr);
}

// Safety: a sender without the send right, or without a quota at the
// receiver, is refused; nothing reaches the receiver's queue.
TEST_F(Msgs, SendersWithoutTheRightOrAQuotaAreRefused) {
    static uint32_t no_right, no_quota, no_task, no_queue;
    StartProcess(1, {ReceiverDef(&Reader),
                     {.id = kFast, .entry = +[] {
                          WaitEvents();
                          Msg m(1);
                          // kFast has a quota at the receiver, so the missing right alone is what
                          // refuses it.
                          no_right = TSK_pvg_send_msg(kReceiver, m.bytes, -1, 1);
                          WaitForever();
                      }, .prio = 10, .name = "mute", .rights = TSK_RIGHTS_ALL & ~TSK_RIGHT_SEND_MSG},
                     {.id = 8, .entry = +[] {
                          WaitEvents();
                          Msg m(2);
                          // Task 8 may send but has no entry in kQuotas; being urgent does not
                          // help it.
                          no_quota = TSK_pvg_send_msg(kReceiver, m.bytes, -1, 0);
                          // No task 9 was created, while kFast below exists but was given no
                          // queue. The two cases answer with different statuses.
                          no_task = TSK_pvg_send_msg(9, m.bytes, -1, 1);
                          no_queue = TSK_pvg_send_msg(kFast, m.bytes, -1, 1);
                          WaitForever();
                      }, .prio = 12, .name = "stranger"}});
    StartScheduling();
    KernelTest::Send(kFast);
    KernelTest::Send(8);
    EXPECT_EQ(no_right, static_cast<uint32_t>(TSK_STS_NO_RIGHT));
    EXPECT_TRUE(DebugContains("TSK Send Message: Permission denied from tsk mute to tsk receiver"));
    EXPECT_EQ(no_quota, static_cast<uint32_t>(TSK_STS_NO_RIGHT));
    EXPECT_TRUE(DebugContains("TSK Send Message: Not allowed from tsk stranger to tsk receiver"));
    EXPECT_EQ(no_task, static_cast<uint32_t>(TSK_STS_DELETED));
    EXPECT_TRUE(DebugContains("TSK Send Message: Task doesn't exist from tsk stranger to tsk_id 9"));
    EXPECT_EQ(no_queue, static_cast<uint32_t>(TSK_STS_NO_TASK));
    EXPECT_TRUE(DebugContains("tsk stranger to tsk error does not have msg queue"));
    EXPECT_EQ(Tcb(kReceiver).q_wr, Tcb(kReceiver).q_rd) << "nothing was queued";
    EXPECT_EQ(Tcb(kReceiver).evnt_pending & TSK_EV_MSG, 0u);

    Msg m(3);
    EXPECT_EQ(TSK_pvg_send_msg(kReceiver, m.bytes, 0, 1), static_cast<uint32_t>(TSK_STS_BAD_ID))
        << "a host thread is no sender";
    // Of the five refused sends only two are expected to raise an assert.
    ExpectAsserts(2);
}

// Safety: a refused message id never touches the ring, so a refused urgent
// message does not take the place of the next one read.
TEST_F(Msgs, PermissionTableRefusesIdsBeforeTheyReachTheRing) {
    // Id 1 lies outside the range 0x100 to 0x1FF and is accepted, while 0x150 lies inside it and
    // is refused.
    static const TSK_msg_perm_entry_type entries[] = {{0x100, 0x1FF, 0, 0, nullptr}};
    static const TSK_msg_perm_type perm = {1, 0x2, entries};
    static uint32_t refused, too_short;
    StartProcess(1, {ReceiverDef(&Reader, &perm), {.id = kFast, .entry = +[] {
                                                       WaitEvents();
                                                       Msg ok(0x01, 0x00);
                                                       TSK_pvg_send_msg(kReceiver, ok.bytes, -1, 1);
                                                       Msg bad(0x50, 0x01);  // id 0x150
                                                       // The bytes 0x50 and 0x01 make 0x50 + 0x01 * 256 =
                                                       // 336, the number in the debug text checked below.
                                                       refused = TSK_pvg_send_msg(kReceiver, bad.bytes, -1, 0);
                                                       // One byte cannot hold a two-byte id, so the message
                                                       // is refused without an id to look up.
                                                       TSK_msg_type one{bad.bytes, 1, nullptr, -1, TSK_MSG_URGENT};
                                                       too_short = TSK_pvg_send_msg_ex(kReceiver, &one);
                                                       WaitForever();
                                                   }, .prio = 10, .name = "sender"}});
    StartScheduling();
    KernelTest::Send(kFast);
    EXPECT_EQ(refused, static_cast<uint32_t>(TSK_STS_BAD_ID));
    EXPECT_EQ(too_short, static_cast<uint32_t>(TSK_STS_BAD_ID));
    EXPECT_TRUE(DebugContains("Tsk invalid msg ID 336 permissions from sender to receiver"));
    EXPECT_EQ(Tcb(kReceiver).q_wr - Tcb(kReceiver).q_rd, 1u);
    // The refused messages must not count against the sender: a quota is given back by reading,
    // and these would never be read.
    EXPECT_EQ(TSK_desc_slots[kReceiver].sender_counts[kFast], 1u);
    KernelTest::Send(kReceiver);
    ReadNext();
    EXPECT_EQ(LogLines(), (Lines{"read 1 from 6 status 0", "read 0 from 99 status 1"}));
    ExpectAsserts(2);
}

}  // namespace
