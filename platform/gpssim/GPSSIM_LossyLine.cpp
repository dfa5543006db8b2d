/*
 * Cuts the bytes of each direction into frames, decides the fate of each one and hands the results
 * out when their time has come. Put runs a small state machine per side; a finished frame goes to
 * EndFrame, which queues what is left of it through Emit and notes it with Record, while Take and
 * NextDue read the queues. The private helpers take no lock and count on Put holding it. Time
 * comes from the caller, so the same seed, faults, bytes and times give the same result.
 */
#include "GPSSIM_LossyLine.h"

#include <algorithm>

namespace gpssim {

namespace {

constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kEtx = 0x03;
// Longer than any frame of the protocol: such bytes are noise and pass.
constexpr std::size_t kLongestFrame = 2 * 258 + 4;
// Bytes that come this soon after the sender's last ones follow them on the
// wire.
constexpr auto kBurstGap = std::chrono::milliseconds(3);

}  // namespace

LossyLine_t::LossyLine_t(std::uint64_t seed, const LineFaults_t& faults) : m_random(seed), m_faults(faults) {}

// Frames go on being counted from the line's start, so the numbers in lose, spoil and hold are not
// relative to this call.
void LossyLine_t::SetFaults(const LineFaults_t& faults) {
    std::lock_guard guard(m_lock);
    m_faults = faults;
}

void LossyLine_t::Emit(Side_t& side, std::vector<std::uint8_t> bytes, std::uint32_t rate, Clock_t::time_point at) {
    // A wire keeps the order: nothing overtakes a frame held back.
    at = std::max(at, side.last);
    // After a frame held until 1500 ms, one put at 100 ms also gets 1500. Times in the queue thus
    // never go down, which lets Take and NextDue look at the front alone.
    side.last = at;
    side.due.push_back(Due_t{at, Chunk_t{std::move(bytes), rate}});
}

void LossyLine_t::Damage(std::vector<std::uint8_t>& frame) {
    // A bit of the id, size, data or checksum, never one that makes or
    // unmakes a DLE: the frame then fails its check. (Noise on the framing
    // loses the frame, and another with it: that is a loss.)
    const std::size_t inner = frame.size() - 3;  // between the start DLE and the closing DLE ETX
    // A frame of 8 bytes has inner 5, so at runs from 1 to 5. Put ends no frame shorter than 4
    // bytes, so inner is never 0. Flipping bit 0 of 0x11 would make a DLE, so that try is skipped.
    for (int tries = 0; tries < 16; ++tries) {
        const std::size_t at = 1 + m_random() % inner;
        const auto flipped = static_cast<std::uint8_t>(frame[at] ^ (1u << (m_random() % 8)));
        if (frame[at] != kDle && flipped != kDle) {
            frame[at] = flipped;
            return;
        }
    }
}

// Must follow Emit, since side.last is then the time the frame comes out. The frame kept is the
// one the sender put, not the damaged copy.
void LossyLine_t::Record(Direction_t direction, const std::vector<std::uint8_t>& frame, Fate_t fate,
                         Clock_t::time_point put) {
    const Side_t& side = m_sides[direction];
    m_crossings.push_back(Crossing_t{direction, frame, fate, put, fate == Fate_t::Lost ? put : side.last});
}

void LossyLine_t::EndFrame(Direction_t direction, Clock_t::time_point now) {
    Side_t& side = m_sides[direction];
    std::vector<std::uint8_t> frame = std::move(side.frame);
    side.frame.clear();
    side.state = 0;
    const std::uint32_t number = ++side.counts.frames;
    // Read against bands laid end to end: with drop 100, damage 50, repeat 30 and delay 20, a draw
    // of 0 to 99 loses the frame, 100 to 149 damages it, 150 to 179 repeats it, 180 to 199 holds
    // it back and the rest pass.
    const unsigned draw = static_cast<unsigned>(m_random() % 1000);
    const LineFaults_t& f = m_faults;
    // Faults chosen by number come before the chances. They neither add to the run of losses nor
    // end it, so maxLosses does not limit them.
    if (f.lose[direction].count(number) != 0) {
        ++side.counts.dropped;
        Record(direction, frame, Fate_t::Lost, now);
        return;
    }
    if (f.spoil[direction].count(number) != 0) {
        ++side.counts.damaged;
        std::vector<std::uint8_t> damaged = frame;
        Damage(damaged);
        Emit(side, std::move(damaged), side.frameRate, now);
        Record(direction, frame, Fate_t::Damaged, now);
        return;
    }
    if (const auto held = f.hold[direction].find(number); held != f.hold[direction].end()) {
        ++side.counts.delayed;
        Emit(side, frame, side.frameRate, now + held->second);
        Record(direction, frame, Fate_t::Late, now);
        return;
    }
    const bool mayLose = side.losses < f.maxLosses;
    if (draw < f.drop && mayLose) {
        ++side.losses;
        ++side.counts.dropped;
        Record(direction, frame, Fate_t::Lost, now);
        return;
    }
    if (draw < f.drop + f.damage && mayLose) {
        ++side.losses;
        ++side.counts.damaged;
        std::vector<std::uint8_t> damaged = frame;
        Damage(damaged);
        Emit(side, std::move(damaged), side.frameRate, now);
        Record(direction, frame, Fate_t::Damaged, now);
        return;
    }
    // With maxLosses at 2, a third loss drawn in a row passes instead, and the run starts again
    // from 0.
    side.losses = 0;
    if (draw < f.drop + f.damage) {
        Emit(side, frame, side.frameRate, now);  // a run of losses cut: this one passes as it is
        Record(direction, frame, Fate_t::Passed, now);
        return;
    }
    if (draw < f.drop + f.damage + f.repeat) {
        ++side.counts.repeated;
        // Back to back, in one piece: the far end reads the two copies
        // together, however its reads and the line's writes fall.
        std::vector<std::uint8_t> both = frame;
        both.insert(both.end(), frame.begin(), frame.end());
        Emit(side, std::move(both), side.frameRate, now);
        Record(direction, frame, Fate_t::Twice, now);
        return;
    }
    if (draw < f.drop + f.damage + f.repeat + f.delay && !side.burst) {
        ++side.counts.delayed;
        // At least 1, since a remainder by 0 is undefined. The hold is then 1 to maxDelay
        // milliseconds.
        const auto most = std::max<std::int64_t>(f.maxDelay.count(), 1);
        const std::chrono::milliseconds hold(1 + static_cast<std::int64_t>(m_random() % static_cast<std::uint64_t>(most)));
        Emit(side, frame, side.frameRate, now + hold);
        Record(direction, frame, Fate_t::Late, now);
        return;
    }
    Emit(side, frame, side.frameRate, now);
    Record(direction, frame, Fate_t::Passed, now);
}

LossyLine_t::Clock_t::time_point LossyLine_t::Put(Direction_t direction, const std::uint8_t* bytes, std::size_t count,
                                                  std::uint32_t rate, Clock_t::time_point now) {
    std::lock_guard guard(m_lock);
    Side_t& side = m_sides[direction];
    const std::size_t emitted = side.due.size();
    const bool behind = now - side.lastPut < kBurstGap;
    side.lastPut = now;
    const auto passRaw = [&] {
        Emit(side, std::move(side.frame), side.frameRate, now);
        side.frame.clear();
        side.state = 0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        // The state outlives the call, so a frame may arrive in several Puts: 0 is outside a
        // frame, 1 after the opening DLE, 2 in the body, 3 after a DLE in the body. The bytes 10
        // 06 10 10 10 03 go through 1, 2, 3, 2, 3 and end the frame.
        if (side.state == 0) {
            if (b != kDle) {
                Emit(side, {b}, rate, now);
                continue;
            }
            side.frame.assign(1, b);
            side.frameRate = rate;
            // Set when other bytes came earlier in this call or just before it; EndFrame then does
            // not hold the frame back by chance.
            side.burst = behind || i > 0;
            side.state = 1;
            continue;
        }
        side.frame.push_back(b);
        switch (side.state) {
        case 1:
            if (b == kDle || b == kEtx) {
                passRaw();
            } else {
                side.state = 2;
            }
            break;
        case 2:
            if (b == kDle) {
                side.state = 3;
            } else if (side.frame.size() > kLongestFrame) {
                passRaw();
            }
            break;
        default:
            if (b == kDle) {
                side.state = 2;
            } else if (b == kEtx) {
                EndFrame(direction, now);
            } else {
                passRaw();
            }
            break;
        }
    }
    // The last entry is the latest one. Bytes still gathered in an unfinished frame give now as
    // well.
    return side.due.size() > emitted ? side.due.back().at : now;
}

std::vector<LossyLine_t::Chunk_t> LossyLine_t::Take(Direction_t direction, Clock_t::time_point now) {
    std::lock_guard guard(m_lock);
    Side_t& side = m_sides[direction];
    std::vector<Chunk_t> out;
    while (!side.due.empty() && side.due.front().at <= now) {
        Chunk_t& chunk = side.due.front().chunk;
        // Chunks of 9600, 9600 and 57600 come out as two: neighbours are joined only while the
        // rate stays the same.
        if (!out.empty() && out.back().rate == chunk.rate) {
            out.back().bytes.insert(out.back().bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
        } else {
            out.push_back(std::move(chunk));
        }
        side.due.pop_front();
    }
    return out;
}

std::optional<LossyLine_t::Clock_t::time_point> LossyLine_t::NextDue() const {
    std::lock_guard guard(m_lock);
    std::optional<Clock_t::time_point> next;
    for (const Side_t& side : m_sides) {
        if (!side.due.empty() && (!next || side.due.front().at < *next)) {
            next = side.due.front().at;
        }
    }
    return next;
}

LossyLine_t::Counts_t LossyLine_t::GetCounts(Direction_t direction) const {
    std::lock_guard guard(m_lock);
    return m_sides[direction].counts;
}

std::vector<LossyLine_t::Crossing_t> LossyLine_t::GetCrossings() const {
    std::lock_guard guard(m_lock);
    return m_crossings;
}

// GetCounts takes the lock for each direction and std::mutex is not recursive, so this method must
// not lock too.
std::string LossyLine_t::Describe() const {
    std::string text;
    for (const Direction_t direction : {ToUnit, ToPc}) {
        const Counts_t c = GetCounts(direction);
        text += std::string(direction == ToUnit ? "to the unit: " : "; to the program: ") + "frames " +
                std::to_string(c.frames) + ", lost " + std::to_string(c.dropped) + ", twice " +
                std::to_string(c.repeated) + ", late " + std::to_string(c.delayed) + ", damaged " +
                std::to_string(c.damaged);
    }
    return text;
}

}  // namespace gpssim
