// unity: alone (file-local names that another source of its target defines too)
// The unit's side of the serial line. The kernel's termios2 header (any rate,
// the slave's rate read through the master) cannot live beside <termios.h>,
// so this file speaks to the pty through ioctl alone.
#include "GPSSIM_Serial.h"

#include "DEVSIM_Entry.h"
#include "GLO_Exception.h"
#include "GPSSIM_LossyLine.h"
#include "GPSSIM_Unit.h"

#include <asm/termbits.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace gpssim {

namespace fs = std::filesystem;
using Clock_t = std::chrono::steady_clock;

namespace {

constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kAck = 6;
constexpr std::uint8_t kNak = 21;
constexpr std::uint8_t kNoAck = 69;
constexpr std::uint8_t kRateRequest = 48;
constexpr std::uint8_t kRateAccepted = 49;
constexpr std::uint8_t kLongStart = 123;
constexpr std::uint8_t kLongSegment = 124;
constexpr std::uint8_t kSegmentOk = 125;
constexpr std::uint8_t kSegmentRefused = 126;
constexpr std::uint8_t kRecords = 27;
constexpr std::uint8_t kTransferComplete = 12;
constexpr std::uint32_t kBaseRate = 9600;
constexpr auto kSegmentWait = std::chrono::milliseconds(3000);
constexpr auto kUnprovenLimit = std::chrono::milliseconds(5000);
// The longest a sender of the wire format waits before it sends a frame again.
constexpr std::int64_t kLongestAckWait = 3000;

[[noreturn]] void Fail(const std::string& why) {
    throw glo::Exception_t(__FILE__, __LINE__, why + ": " + std::strerror(errno), std::string());
}

std::vector<std::uint8_t> EncodeLine(std::uint8_t id, const std::vector<std::uint8_t>& data, bool corrupt) {
    std::vector<std::uint8_t> out{kDle};
    std::uint8_t sum = 0;
    auto put = [&](std::uint8_t b) {
        out.push_back(b);
        if (b == kDle) {
            out.push_back(b);
        }
    };
    put(id);
    sum = static_cast<std::uint8_t>(sum + id);
    put(static_cast<std::uint8_t>(data.size()));
    sum = static_cast<std::uint8_t>(sum + data.size());
    for (const std::uint8_t b : data) {
        put(b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    put(static_cast<std::uint8_t>(-sum + (corrupt ? 1 : 0)));
    out.push_back(kDle);
    out.push_back(kEtx);
    return out;
}

std::vector<std::uint8_t> Le(std::initializer_list<std::pair<std::uint32_t, int>> fields) {
    std::vector<std::uint8_t> bytes;
    for (const auto& [value, width] : fields) {
        for (int i = 0; i < width; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    return bytes;
}

std::uint32_t ReadLe(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    }
    return value;
}

// A UART takes a rate up to 2.5 per cent off its own.
bool SameRate(std::uint32_t line, std::uint32_t unit) {
    const std::uint64_t difference = line > unit ? line - unit : unit - line;
    return unit != 0 && difference * 1000 <= std::uint64_t{unit} * 25;
}

}  // namespace

struct SerialUnit_t::Impl_t {
    struct Step_t {
        bool await = false;  // waiting for the PC's 125 instead of sending
        std::uint8_t id = 0;
        std::vector<std::uint8_t> data;
        std::uint16_t kind = 0;
        std::uint16_t realId = 0;
        std::uint8_t sequence = 0;
        unsigned group = 0;
        std::optional<Clock_t::time_point> until;  // of an answer awaited
        std::optional<Clock_t::time_point> notBefore;  // fault.late holds it back
        std::uint32_t firstSent = 0;  // its number among the unit's frames, once sent
        bool record = false;  // a record of a transfer (after its count 27)
    };
    // A block of the PC's read while the unit was busy, taken later.
    struct Held_t {
        std::vector<std::uint8_t> block;
        Clock_t::time_point came;
        std::uint64_t start = 0;  // where it began among the bytes heard
    };
    // The PC's frame the unit answered last: where it began among the bytes
    // heard, and how far the bytes that had come by the answer reached.
    struct Answered_t {
        std::uint8_t id = 0;
        std::vector<std::uint8_t> data;
        std::uint64_t start = 0;
        std::uint64_t reach = 0;
    };
    struct LongIn_t {
        std::uint32_t total = 0;
        std::uint16_t realId = 0;
        std::uint8_t sequence = 0;
        std::vector<std::uint8_t> data;
    };

    Impl_t(fs::path entry, Repeats_t kind, const SerialTiming_t& drawn)
        : entryPath(std::move(entry)), unit(entryPath), repeats(kind), timing(drawn), random(drawn.seed) {}

    void Run();
    void Step();
    void OnBytes(const std::uint8_t* bytes, std::size_t count, std::uint32_t lineRate);
    void OnBlock();
    void OnData(std::uint8_t id, const std::vector<std::uint8_t>& data, const UnitEntry_t& entry);
    void Deliver(std::uint16_t id, std::vector<std::uint8_t> data);
    void Queue(const Frame_t& frame);
    void Urgent(std::uint8_t id, std::vector<std::uint8_t> data);
    void SendFront();
    void DropGroup();
    // Puts the unit's bytes on the line; returns when they have left it.
    Clock_t::time_point WriteLine(const std::vector<std::uint8_t>& bytes);
    // Writes what the unit sent at a rate to the master, if the program's
    // port is at that rate.
    void Emit(const std::vector<std::uint8_t>& bytes, std::uint32_t sentAt);
    // What the line lets through by now.
    void PassLine(Clock_t::time_point now);
    void OnAck(const std::vector<std::uint8_t>& data);
    // Before the unit answers the PC's frame being read: what has come so
    // far, its copies included, came before the answer.
    void Answering(std::uint8_t id, const std::vector<std::uint8_t>& data);
    // Bytes the PC sent that wait unread at the unit's end of the port.
    std::uint64_t Unread() const;
    std::shared_ptr<LossyLine_t> Line() const {
        std::lock_guard guard(lock);
        return noisyLine;
    }
    void Control(std::uint8_t id, std::vector<std::uint8_t> data) { WriteLine(EncodeLine(id, data, false)); }
    std::uint32_t LineRate() const;
    // Up to most, drawn.
    Clock_t::duration Upto(std::chrono::milliseconds most) {
        return std::chrono::milliseconds(most.count() <= 0 ? 0 : random() % static_cast<std::uint64_t>(most.count() + 1));
    }
    void OpenEnds();
    void CloseEnds();

    const fs::path entryPath;
    Unit_t unit;
    const Repeats_t repeats;
    const SerialTiming_t timing;
    std::mt19937_64 random;  // the unit thread's, for the timing's draws
    int master = -1;
    int stop = -1;
    std::string slavePath;
    fs::path link;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> unplugRequested{false};
    std::atomic<std::int64_t> pullLingerMs{0};
    std::atomic<std::int64_t> fallbackMs{std::chrono::duration_cast<std::chrono::milliseconds>(kUnprovenLimit).count()};

    mutable std::mutex lock;  // what other threads read
    std::uint32_t rate = kBaseRate;
    std::vector<std::string> wakeUps;
    Counters_t counters;
    std::vector<Frame_t> copiesBeforeAnswer;
    std::shared_ptr<LossyLine_t> noisyLine;

    // Owned by the unit's thread.
    bool proven = true;
    Clock_t::time_point switchedAt;
    int state = 0;
    std::vector<std::uint8_t> block;
    bool inLine = false;
    std::string line;
    std::deque<Step_t> steps;
    unsigned nextGroup = 1;
    bool inRecords = false;  // the model's frames since its count 27, until its 12
    bool inFlight = false;
    int tries = 0;
    Clock_t::time_point deadline;
    std::optional<std::uint32_t> pendingRate;
    bool rateAckMissed = false;  // fault.rate-ack-missed has taken its ACK
    std::optional<LongIn_t> longIn;
    // The PC's frame the unit took last, until the PC acknowledges a frame
    // the unit sent after it, and when it came: the same frame again, once
    // the PC's ACK wait may have passed, is the PC's resend after a lost ACK
    // (sooner, it is the PC's next frame).
    std::optional<std::pair<std::uint8_t, std::vector<std::uint8_t>>> lastTaken;
    Clock_t::time_point lastTakenTime;
    std::uint32_t framesSent = 0;  // frames of the unit sent, repeats not counted
    std::uint32_t takenAt = 0;     // framesSent when lastTaken was taken
    std::uint32_t framesFromPc = 0;
    std::uint32_t framesToPc = 0;
    std::uint32_t acksFromPc = 0;
    // fault.late-ack: the unit is busy until then; what the PC sends waits.
    std::optional<Clock_t::time_point> busyUntil;
    std::deque<Held_t> deferred;
    Clock_t::time_point blockTime;  // when the block being read came
    // The bytes the unit has heard (at any rate), where the DLE of the block
    // being read was among them, and how many of those handed to it this
    // turn it has not read yet.
    std::uint64_t heard = 0;
    std::uint64_t blockStart = 0;
    std::uint64_t dleAt = 0;
    std::uint64_t unread = 0;
    std::optional<Answered_t> answered;
    bool replaying = false;
    // The PC sends records (from its count 27 to their completion 12, or a
    // command): the unit stores them, and may be busy before it reads each
    // (SerialTiming_t).
    bool storing = false;
    std::shared_ptr<const UnitEntry_t> entry;
};

std::uint32_t SerialUnit_t::Impl_t::LineRate() const {
    struct termios2 settings {};
    if (::ioctl(master, TCGETS2, &settings) != 0) {
        return 0;
    }
    return settings.c_ospeed;
}

Clock_t::time_point SerialUnit_t::Impl_t::WriteLine(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t unitRate;
    {
        std::lock_guard guard(lock);
        unitRate = rate;
    }
    if (const std::shared_ptr<LossyLine_t> noisy = Line()) {
        // Out with the rest of this turn's frames (PassLine), as a unit's
        // frames sent back to back follow each other on the wire.
        return noisy->Put(LossyLine_t::ToPc, bytes.data(), bytes.size(), unitRate, Clock_t::now());
    }
    Emit(bytes, unitRate);
    return Clock_t::now();
}

void SerialUnit_t::Impl_t::Emit(const std::vector<std::uint8_t>& bytes, std::uint32_t sentAt) {
    if (master < 0 || !SameRate(LineRate(), sentAt)) {
        return;  // lost on a line at another rate
    }
    const bool paced = entry && entry->faults.linePaced;
    const std::size_t chunk = paced ? 16 : bytes.size();
    std::size_t done = 0;
    while (done < bytes.size() && running) {
        const ssize_t n = ::write(master, bytes.data() + done, std::min(chunk, bytes.size() - done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (paced) {
                std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{10'000'000} * static_cast<std::uint64_t>(n) / sentAt));
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        struct pollfd fds[2] = {{master, POLLOUT, 0}, {stop, POLLIN, 0}};
        ::poll(fds, 2, 10);
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
    }
}

void SerialUnit_t::Impl_t::PassLine(Clock_t::time_point now) {
    const std::shared_ptr<LossyLine_t> noisy = Line();
    if (!noisy) {
        return;
    }
    const std::vector<LossyLine_t::Chunk_t> chunks = noisy->Take(LossyLine_t::ToUnit, now);
    unread = 0;
    for (const LossyLine_t::Chunk_t& chunk : chunks) {
        unread += chunk.bytes.size();
    }
    for (const LossyLine_t::Chunk_t& chunk : chunks) {
        OnBytes(chunk.bytes.data(), chunk.bytes.size(), chunk.rate);
    }
    // What the unit said to all of that goes out together.
    for (const LossyLine_t::Chunk_t& chunk : noisy->Take(LossyLine_t::ToPc, Clock_t::now())) {
        Emit(chunk.bytes, chunk.rate);
    }
}

void SerialUnit_t::Impl_t::Queue(const Frame_t& frame) {
    const unsigned group = nextGroup++;
    const bool record = inRecords && frame.id != kTransferComplete;
    if (frame.id == kRecords) {
        inRecords = true;
    } else if (frame.id == kTransferComplete) {
        inRecords = false;
    }
    if (frame.id <= 255 && frame.data.size() <= 255) {
        steps.push_back(Step_t{false, static_cast<std::uint8_t>(frame.id), frame.data, 0, 0, 0, group, {}, {}, 0, record});
        return;
    }
    const std::size_t first = std::min<std::size_t>(frame.data.size(), 249);
    std::vector<std::uint8_t> start = Le({{static_cast<std::uint32_t>(frame.data.size()), 4}, {frame.id, 2}});
    start.insert(start.end(), frame.data.begin(), frame.data.begin() + static_cast<std::ptrdiff_t>(first));
    steps.push_back(Step_t{false, kLongStart, std::move(start), 0, 0, 0, group, {}, {}, 0, record});
    if (first == frame.data.size()) {
        return;
    }
    steps.push_back(Step_t{true, 0, {}, kLongStart, frame.id, 0, group, {}, {}, 0, false});
    std::size_t at = first;
    for (std::uint8_t sequence = 0; at < frame.data.size(); ++sequence) {
        const std::size_t part = std::min<std::size_t>(frame.data.size() - at, 254);
        std::vector<std::uint8_t> segment{sequence};
        segment.insert(segment.end(), frame.data.begin() + static_cast<std::ptrdiff_t>(at),
                       frame.data.begin() + static_cast<std::ptrdiff_t>(at + part));
        steps.push_back(Step_t{false, kLongSegment, std::move(segment), 0, 0, 0, group, {}, {}, 0, false});
        steps.push_back(Step_t{true, 0, {}, kLongSegment, frame.id, sequence, group, {}, {}, 0, false});
        at += part;
    }
}

void SerialUnit_t::Impl_t::Urgent(std::uint8_t id, std::vector<std::uint8_t> data) {
    const auto at = steps.begin() + ((inFlight || (!steps.empty() && steps.front().await)) ? 1 : 0);
    steps.insert(at, Step_t{false, id, std::move(data), 0, 0, 0, nextGroup++, {}, {}, 0, false});
}

void SerialUnit_t::Impl_t::SendFront() {
    Step_t& step = steps.front();
    if (tries == 0 && !step.notBefore) {
        // Held back once, before its first sending: fault.late, or the
        // unit's pause before a record.
        Clock_t::duration hold{};
        if (entry && entry->faults.late && entry->faults.late->id == step.id) {
            hold = std::chrono::milliseconds(entry->faults.late->delay);
        } else if (step.record && timing.pauseChance > 0 && random() % 100 < timing.pauseChance) {
            hold = Upto(timing.pause);
            std::lock_guard guard(lock);
            ++counters.paused;
        }
        step.notBefore = Clock_t::now() + hold;
    }
    if (tries == 0 && Clock_t::now() < *step.notBefore) {
        return;
    }
    ++framesToPc;
    if (step.firstSent == 0) {
        step.firstSent = ++framesSent;
    }
    const bool corrupt = entry && entry->faults.badChecksumEvery && *entry->faults.badChecksumEvery != 0 &&
                         framesToPc % *entry->faults.badChecksumEvery == 0;
    if (corrupt) {
        std::lock_guard guard(lock);
        ++counters.corrupted;
    }
    // A frame the line holds back stands for a unit slow to send it: its
    // wait for the ACK begins once the frame is out.
    const Clock_t::time_point out = WriteLine(EncodeLine(step.id, step.data, corrupt));
    inFlight = step.id != kNoAck;
    if (!inFlight) {
        steps.pop_front();
        return;
    }
    // Its own ACK wait, and a resend may come later still (a unit busy).
    deadline = out + timing.ackWait + Upto(timing.lateResends);
}

void SerialUnit_t::Impl_t::DropGroup() {
    const unsigned group = steps.front().group;
    while (!steps.empty() && steps.front().group == group) {
        steps.pop_front();
    }
    inFlight = false;
    tries = 0;
}

void SerialUnit_t::Impl_t::Deliver(std::uint16_t id, std::vector<std::uint8_t> data) {
    if (id == 10) {
        inRecords = false;  // a command begins an exchange of its own (an abort ends one)
    }
    unit.Receive(Frame_t{id, std::move(data)});
    if (id == gpssim::id::RegionComplete) {
        // Once a map upload is over the unit restarts its port at 9600; its
        // ACK of the complete packet has already left at the upload rate.
        pendingRate.reset();
        std::lock_guard guard(lock);
        rate = kBaseRate;
        proven = true;
    }
}

void SerialUnit_t::Impl_t::OnData(std::uint8_t id, const std::vector<std::uint8_t>& data, const UnitEntry_t& current) {
    switch (id) {
    case kLongStart: {
        if (data.size() < 6) {
            return;
        }
        LongIn_t in{ReadLe(data, 0, 4), static_cast<std::uint16_t>(ReadLe(data, 4, 2)), 0,
                    std::vector<std::uint8_t>(data.begin() + 6, data.end())};
        if (in.data.size() > in.total || in.total > (1u << 20)) {
            Urgent(kSegmentRefused, Le({{kLongStart, 2}, {in.realId, 2}, {0, 1}}));
            return;
        }
        if (in.data.size() == in.total) {
            Deliver(in.realId, std::move(in.data));
            return;
        }
        Urgent(kSegmentOk, Le({{kLongStart, 2}, {in.realId, 2}, {0, 1}}));
        longIn = std::move(in);
        return;
    }
    case kLongSegment: {
        if (!longIn || data.empty()) {
            return;
        }
        const std::size_t n = data.size() - 1;
        const std::size_t left = longIn->total - longIn->data.size();
        const std::uint8_t sequence = longIn->sequence;
        if (data[0] != sequence || n > left || (n != 254 && n != left)) {
            Urgent(kSegmentRefused, Le({{kLongSegment, 2}, {longIn->realId, 2}, {sequence, 1}}));
            longIn.reset();
            return;
        }
        longIn->data.insert(longIn->data.end(), data.begin() + 1, data.end());
        ++longIn->sequence;
        Urgent(kSegmentOk, Le({{kLongSegment, 2}, {longIn->realId, 2}, {sequence, 1}}));
        if (longIn->data.size() == longIn->total) {
            LongIn_t done = std::move(*longIn);
            longIn.reset();
            Deliver(done.realId, std::move(done.data));
        }
        return;
    }
    case kSegmentOk:
    case kSegmentRefused: {
        if (steps.empty() || !steps.front().await || data.size() < 5) {
            return;
        }
        const Step_t& waiting = steps.front();
        if (ReadLe(data, 0, 2) != waiting.kind || ReadLe(data, 2, 2) != waiting.realId || data[4] != waiting.sequence) {
            return;
        }
        if (id == kSegmentOk) {
            steps.pop_front();
        } else {
            DropGroup();
        }
        return;
    }
    case kRateRequest: {
        if (data.size() < 4) {
            return;
        }
        const std::uint32_t accepted = current.faults.acceptRate.value_or(ReadLe(data, 0, 4));
        if (current.faults.silent.count(kRateAccepted) != 0) {
            // The answer is lost on the line, but the unit switches all the same.
            std::lock_guard guard(lock);
            rate = accepted;
            proven = false;
            switchedAt = Clock_t::now();
            return;
        }
        Urgent(kRateAccepted, Le({{accepted, 4}}));
        pendingRate = accepted;
        return;
    }
    default: Deliver(id, data); return;
    }
}

void SerialUnit_t::Impl_t::OnAck(const std::vector<std::uint8_t>& data) {
    if (!inFlight || data.empty() || data[0] != steps.front().id) {
        return;
    }
    ++acksFromPc;
    if (entry && entry->faults.lostPcAckEvery && *entry->faults.lostPcAckEvery != 0 &&
        acksFromPc % *entry->faults.lostPcAckEvery == 0) {
        // Lost on the way: the unit sends its frame again after its ACK wait.
        std::lock_guard guard(lock);
        ++counters.pcAcksLost;
        return;
    }
    if (steps.front().id == kRateAccepted && pendingRate) {
        if (!rateAckMissed && entry && entry->faults.rateAckMissed == *pendingRate) {
            // Lost on the line: the unit keeps its rate and sends its
            // answer again.
            rateAckMissed = true;
            return;
        }
        std::lock_guard guard(lock);
        rate = *pendingRate;
        proven = false;
        switchedAt = Clock_t::now();
    }
    // The PC took a frame the unit sent after the last one it took from the
    // PC: an equal frame from the PC is new now. (A frame of before, still
    // unacknowledged, says nothing of that.)
    if (steps.front().firstSent > takenAt) {
        lastTaken.reset();
    }
    if (steps.front().id == kRateAccepted) {
        pendingRate.reset();  // the ACK of another frame leaves the rate to come
    }
    steps.pop_front();
    inFlight = false;
    tries = 0;
}

std::uint64_t SerialUnit_t::Impl_t::Unread() const {
    int waiting = 0;
    if (master < 0 || ::ioctl(master, FIONREAD, &waiting) != 0 || waiting < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(waiting);
}

void SerialUnit_t::Impl_t::Answering(std::uint8_t id, const std::vector<std::uint8_t>& data) {
    // Read and not yet taken (held while busy, or behind it in what came
    // this turn), or waiting unread at the port (what a noisy line would
    // yet do to it aside): all of it came before the answer.
    answered = Answered_t{id, data, blockStart, heard + unread + Unread()};
}

void SerialUnit_t::Impl_t::OnBlock() {
    if (busyUntil) {
        deferred.push_back(Held_t{block, blockTime, blockStart});  // read once the unit is free again
        return;
    }
    std::uint8_t sum = 0;
    for (const std::uint8_t b : block) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    if (block.size() < 3 || block.size() > 258 || block[1] != block.size() - 3 || sum != 0) {
        if (inFlight) {
            // Waiting for the ACK of its frame, the unit reads a bad block as
            // no ACK and sends the frame again at once, with no NAK.
            std::lock_guard guard(lock);
            ++counters.resends;
            inFlight = false;
            return;
        }
        {
            std::lock_guard guard(lock);
            ++counters.naksSent;
        }
        Control(kNak, {block.empty() ? std::uint8_t{0} : block[0]});
        return;
    }
    proven = true;
    const std::uint8_t id = block[0];
    std::vector<std::uint8_t> data(block.begin() + 2, block.end() - 1);
    if (id == kAck) {
        OnAck(data);
        return;
    }
    if (id == kNak) {
        if (inFlight) {
            {
                std::lock_guard guard(lock);
                ++counters.resends;
            }
            inFlight = false;  // sent again at once
        }
        return;
    }
    entry = unit.Load();
    if (!entry) {
        return;  // unplugged: the unit says nothing
    }
    const Faults_t& faults = entry->faults;
    if (!replaying && faults.lateAck && faults.lateAck->id == id) {
        // The unit takes it (and what follows) only later, ACK and all.
        busyUntil = Clock_t::now() + std::chrono::milliseconds(faults.lateAck->delay);
        deferred.push_back(Held_t{block, blockTime, blockStart});
        return;
    }
    const bool record = id == kRecords || (storing && id != 10);
    storing = record && id != kTransferComplete;
    if (!replaying && record && timing.lateAckMost.count() > 0) {
        // Busy a while before it reads the frame; what comes meanwhile waits.
        const auto least = std::min(timing.lateAckLeast, timing.lateAckMost);
        busyUntil = Clock_t::now() + least + Upto(timing.lateAckMost - least);
        deferred.push_back(Held_t{block, blockTime, blockStart});
        return;
    }
    // What the unit heard is counted before it answers.
    if (id != kNoAck && answered && answered->id == id && answered->data == data && blockStart > answered->start &&
        blockStart < answered->reach) {
        std::lock_guard guard(lock);
        ++counters.copiesBeforeAnswer;
        copiesBeforeAnswer.push_back(Frame_t{id, data});
    }
    const bool again = id != kNoAck && lastTaken && lastTaken->first == id && lastTaken->second == data &&
                       blockTime - lastTakenTime >= timing.repeatGap;
    if (again && repeats == Repeats_t::Dropped) {
        // The PC sends again what the unit took: its ACK was lost.
        lastTakenTime = blockTime;
        {
            std::lock_guard guard(lock);
            ++counters.repeatsFromPc;
        }
        Answering(id, data);
        Control(kAck, Le({{id, 2}}));
        return;
    }
    if (again) {
        std::lock_guard guard(lock);
        ++counters.keptTwice;
    }
    const std::uint32_t n = ++framesFromPc;
    if (id != kNoAck && faults.nakEvery && *faults.nakEvery != 0 && n % *faults.nakEvery == 0) {
        {
            std::lock_guard guard(lock);
            ++counters.naksSent;
        }
        Control(kNak, {id});
        return;
    }
    const bool ackLost = faults.lostAckEvery && *faults.lostAckEvery != 0 && n % *faults.lostAckEvery == 0;
    {
        std::lock_guard guard(lock);
        ++counters.framesIn;
        counters.acksLost += id != kNoAck && ackLost ? 1 : 0;
    }
    if (id != kNoAck) {
        lastTaken.emplace(id, data);
        lastTakenTime = blockTime;
        takenAt = framesSent;
        Answering(id, data);  // its ACK withheld by the fault all the same
        if (!ackLost) {
            Control(kAck, Le({{id, 2}}));
        }
    }
    if (faults.unplugAfter && n >= *faults.unplugAfter) {
        unplugRequested = true;
        return;
    }
    OnData(id, data, *entry);
}

void SerialUnit_t::Impl_t::OnBytes(const std::uint8_t* bytes, std::size_t count, std::uint32_t lineRate) {
    // Whether the unit hears the line; judged again after every block, as
    // the ACK of its rate answer switches it in the middle of what was read.
    const auto hearing = [&] {
        std::uint32_t unitRate;
        {
            std::lock_guard guard(lock);
            unitRate = rate;
        }
        // While the unit waits for the ACK of its rate answer, it still hears
        // the old rate: the PC switches only after it has acknowledged.
        const bool awaitingSwitch = inFlight && !steps.empty() && steps.front().id == kRateAccepted;
        const bool deaf = entry && entry->faults.deafAbove && unitRate > *entry->faults.deafAbove;
        return !deaf && (SameRate(lineRate, unitRate) || awaitingSwitch);
    };
    bool hears = hearing();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        const std::uint64_t at = heard++;
        unread -= unread > 0 ? 1 : 0;
        if (b == '$') {
            inLine = true;
            line = "$";
        } else if (inLine) {
            line.push_back(static_cast<char>(b));
            if (b == '\n' || line.size() > 82) {
                std::lock_guard guard(lock);
                wakeUps.push_back(std::to_string(lineRate) + " " + line);
                inLine = false;
            }
        }
        if (!hears) {
            std::lock_guard guard(lock);
            ++counters.foreignBytes;
            continue;
        }
        switch (state) {
        case 0:
            state = b == kDle ? 1 : 0;
            dleAt = b == kDle ? at : dleAt;
            break;
        case 1:
            if (b == kDle || b == kEtx) {
                state = 0;
            } else {
                block.assign(1, b);
                blockStart = dleAt;
                state = 2;
            }
            break;
        case 2:
            if (b == kDle) {
                state = 3;
            } else if (block.size() <= 258) {
                block.push_back(b);
            }
            break;
        default:
            if (b == kDle) {
                if (block.size() <= 258) {
                    block.push_back(b);
                }
                state = 2;
            } else if (b == kEtx) {
                state = 0;
                blockTime = Clock_t::now();
                OnBlock();
                hears = hearing();
            } else {
                state = 0;
            }
            break;
        }
    }
}

void SerialUnit_t::Impl_t::Step() {
    const auto now = Clock_t::now();
    if (busyUntil && now >= *busyUntil) {
        busyUntil.reset();
        std::deque<Held_t> waiting;
        waiting.swap(deferred);
        replaying = true;
        for (Held_t& held : waiting) {
            block = std::move(held.block);
            blockTime = held.came;
            blockStart = held.start;
            OnBlock();
        }
        replaying = false;
    }
    // One frame of the model at a time: an abort command drops the rest.
    if (steps.empty()) {
        if (std::optional<Frame_t> frame = unit.Send()) {
            if (!entry) {
                entry = unit.Load();
            }
            Queue(*frame);
        }
    }
    if (inFlight && now > deadline) {
        if (++tries >= 3) {
            {
                std::lock_guard guard(lock);
                ++counters.givenUp;
            }
            if (steps.front().id == kRateAccepted) {
                pendingRate.reset();
            }
            DropGroup();
        } else {
            std::lock_guard guard(lock);
            ++counters.resends;
            inFlight = false;
        }
    }
    if (!inFlight && !steps.empty()) {
        if (!steps.front().await) {
            SendFront();
        } else if (!steps.front().until) {
            steps.front().until = now + kSegmentWait;
        } else if (now > *steps.front().until) {
            // An answer the PC never sends ends the long frame.
            DropGroup();
        }
    }
    if (!proven && now - switchedAt > std::chrono::milliseconds(fallbackMs.load())) {
        std::lock_guard guard(lock);
        rate = kBaseRate;
        proven = true;
    }
}

void SerialUnit_t::Impl_t::CloseEnds() {
    if (master >= 0) {
        ::close(master);
        master = -1;
    }
}

void SerialUnit_t::Impl_t::Run() {
    std::uint8_t buffer[512];
    while (running) {
        if (unplugRequested) {
            CloseEnds();
            if (const std::int64_t linger = pullLingerMs; linger > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(linger));
            }
            running = false;
            break;
        }
        try {
            Step();
            PassLine(Clock_t::now());
        } catch (const glo::Exception_t&) {
            // A malformed entry: the unit goes on as if it had heard nothing.
        }
        unread = 0;
        int wait = 5;
        if (const std::shared_ptr<LossyLine_t> noisy = Line()) {
            if (const std::optional<Clock_t::time_point> due = noisy->NextDue()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock_t::now()).count();
                wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, wait));
            }
        }
        struct pollfd fds[2] = {{master, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            continue;  // stop or unplug: looked at above
        }
        if ((fds[0].revents & POLLIN) == 0) {
            if ((fds[0].revents & POLLHUP) != 0) {
                // No program has the port open: the line is quiet until one does.
                struct pollfd quiet = {stop, POLLIN, 0};
                ::poll(&quiet, 1, wait);
            }
            continue;
        }
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            continue;
        }
        try {
            const std::uint32_t lineRate = LineRate();
            if (const std::shared_ptr<LossyLine_t> noisy = Line()) {
                noisy->Put(LossyLine_t::ToUnit, buffer, static_cast<std::size_t>(n), lineRate, Clock_t::now());
                PassLine(Clock_t::now());
            } else {
                unread = static_cast<std::uint64_t>(n);
                OnBytes(buffer, static_cast<std::size_t>(n), lineRate);
            }
        } catch (const glo::Exception_t&) {
            // As above.
        }
        unread = 0;
    }
}

void SerialUnit_t::Impl_t::OpenEnds() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        CloseEnds();
        Fail("No pseudo-terminal for the unit");
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        CloseEnds();
        Fail("No pseudo-terminal for the unit");
    }
    slavePath = name;
    const int configure = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (configure < 0) {
        CloseEnds();
        Fail("Cannot open " + slavePath);
    }
    // Raw at 9600 until the program sets the port up: no echo of what the
    // unit says back into the unit. The settings stay with the pty; the
    // unit keeps no descriptor of the program's side open, as a unit at the
    // far end of a cable holds no port, so that the port is free for the
    // program's own check of who holds it.
    struct termios2 settings {};
    if (::ioctl(configure, TCGETS2, &settings) == 0) {
        settings.c_iflag = 0;
        settings.c_oflag = 0;
        settings.c_lflag = 0;
        settings.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
        settings.c_ispeed = settings.c_ospeed = kBaseRate;
        ::ioctl(configure, TCSETS2, &settings);
    }
    ::close(configure);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
}

SerialTiming_t SerialTiming_t::Draw(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto between = [&random](std::int64_t low, std::int64_t high) {
        return std::chrono::milliseconds(low + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(high - low + 1)));
    };
    SerialTiming_t timing;
    timing.ackWait = between(300, kLongestAckWait);
    timing.lateResends = between(0, kLongestAckWait - timing.ackWait.count());
    timing.repeatGap = between(100, 900);
    timing.seed = seed;
    return timing;
}

std::uint64_t SerialTiming_t::AnySeed() {
    if (const char* fixed = std::getenv("GPSSIM_SERIAL_SEED"); fixed != nullptr && *fixed != 0) {
        return std::strtoull(fixed, nullptr, 10);
    }
    return (std::uint64_t{std::random_device()()} << 32) | std::random_device()();
}

std::string SerialTiming_t::Describe() const {
    std::string text = "ACK wait " + std::to_string(ackWait.count()) + " ms, resends up to " +
                       std::to_string(lateResends.count()) + " ms later, pause up to " + std::to_string(pause.count()) +
                       " ms before " + std::to_string(pauseChance) + " % of records, repeat gap " +
                       std::to_string(repeatGap.count()) + " ms";
    if (lateAckMost.count() > 0) {
        text += ", ACKs " + std::to_string(lateAckLeast.count()) + " to " + std::to_string(lateAckMost.count()) +
                " ms late";
    }
    return text + ", seed " + std::to_string(seed);
}

SerialUnit_t::SerialUnit_t(fs::path entry, Repeats_t repeats, const SerialTiming_t& timing)
    : m_impl(std::make_unique<Impl_t>(std::move(entry), repeats, timing)) {
    Impl_t& impl = *m_impl;
    impl.OpenEnds();
    impl.stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl.stop < 0) {
        impl.CloseEnds();
        Fail("No event for the unit");
    }
    impl.running = true;
    impl.thread = std::thread([&impl] { impl.Run(); });
}

SerialUnit_t::~SerialUnit_t() {
    Impl_t& impl = *m_impl;
    impl.running = false;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl.stop, &one, sizeof one);
    if (impl.thread.joinable()) {
        impl.thread.join();
    }
    impl.CloseEnds();
    ::close(impl.stop);
    if (!impl.link.empty()) {
        std::error_code ignored;
        fs::remove(impl.link, ignored);
    }
}

const std::string& SerialUnit_t::GetPortPath() const { return m_impl->slavePath; }

fs::path SerialUnit_t::LinkIntoDeviceFolder(const std::string& name) {
    const fs::path link = devsim::DeviceDirectory() / (name + ".tty");
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(m_impl->slavePath, link);
    m_impl->link = link;
    return link;
}

void SerialUnit_t::Unplug() {
    m_impl->unplugRequested = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_impl->stop, &one, sizeof one);
    while (m_impl->running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SerialUnit_t::PlugBackIn() {
    Impl_t& impl = *m_impl;
    // A pull the unit's own fault asked for may still be under way: its
    // thread closes the ends (which the PC may notice at once) before it
    // stops, and a unit still running here would stay pulled for good.
    while (impl.running && impl.unplugRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (impl.running) {
        return;
    }
    if (impl.thread.joinable()) {
        impl.thread.join();
    }
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(impl.stop, &count, sizeof count);  // an Unplug wake-up, if any
    impl.OpenEnds();
    // What was on the line when it went is lost; the unit's own state stays.
    impl.state = 0;
    impl.block.clear();
    impl.inLine = false;
    impl.longIn.reset();
    impl.steps.clear();
    impl.inFlight = false;
    impl.tries = 0;
    impl.lastTaken.reset();
    impl.answered.reset();
    impl.busyUntil.reset();
    impl.deferred.clear();
    impl.storing = false;
    impl.unplugRequested = false;
    impl.running = true;
    impl.thread = std::thread([&impl] { impl.Run(); });
    if (!impl.link.empty()) {
        std::error_code ignored;
        fs::remove(impl.link, ignored);
        fs::create_symlink(impl.slavePath, impl.link);
    }
}

void SerialUnit_t::SetLine(std::shared_ptr<LossyLine_t> line) {
    std::lock_guard guard(m_impl->lock);
    m_impl->noisyLine = std::move(line);
}

void SerialUnit_t::SetFallbackTime(std::chrono::milliseconds time) { m_impl->fallbackMs = time.count(); }

std::uint32_t SerialUnit_t::GetRate() const {
    std::lock_guard guard(m_impl->lock);
    return m_impl->rate;
}

std::vector<std::string> SerialUnit_t::GetWakeUps() const {
    std::lock_guard guard(m_impl->lock);
    return m_impl->wakeUps;
}

SerialUnit_t::Counters_t SerialUnit_t::GetCounters() const {
    std::lock_guard guard(m_impl->lock);
    return m_impl->counters;
}

std::vector<Frame_t> SerialUnit_t::GetCopiesBeforeAnswer() const {
    std::lock_guard guard(m_impl->lock);
    return m_impl->copiesBeforeAnswer;
}

bool SerialUnit_t::IsRunning() const { return m_impl->running; }

const SerialTiming_t& SerialUnit_t::GetTiming() const { return m_impl->timing; }

void SerialUnit_t::SetPullLinger(std::chrono::milliseconds linger) { m_impl->pullLingerMs = linger.count(); }

}  // namespace gpssim
