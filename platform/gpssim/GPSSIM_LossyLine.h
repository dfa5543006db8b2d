#pragma once
// A noisy serial line between the program's port and the simulated unit
// (SerialUnit_t::SetLine). Each frame that crosses it, in either direction,
// is cut out of the bytes by the line's own reading of the framing (DLE
// starts a frame, DLE DLE is a data byte, DLE ETX ends it) and, drawn from a
// seeded generator, passed, lost, sent twice, held back or damaged (one bit
// of its id, size, data or checksum flipped, so that it fails its check). A frame held back stalls the line: what
// follows waits behind it, as on a wire; and only a frame its sender began
// after a pause is held back (the sender was slow), never one sent right
// behind another, which a wire delivers right behind it. Bytes outside frames (the wake-up
// sentences) pass as they come. Every chunk keeps the rate it was sent at:
// the far end hears it only at that rate.
//
// The chances are per mille of the frames in each direction. A run of
// losses (lost or damaged frames) in one direction is cut at maxLosses, so
// that the ends still reach each other now and then: a line that loses
// everything is a pulled cable, which the unit's own faults stand for.
// Besides the chances, chosen frames are lost, damaged or held back for
// certain (lose, spoil, hold: their numbers in their direction, from 1), so
// that a test hits one exchange.
// The line keeps a record of every frame that crossed it and what it did
// to the frame (GetCrossings), for a judge that explains what a run saw.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace gpssim {

struct LineFaults_t {
    unsigned drop = 0;    // per mille lost
    unsigned repeat = 0;  // per mille sent twice
    unsigned delay = 0;   // per mille held back
    unsigned damage = 0;  // per mille with one bit flipped
    std::chrono::milliseconds maxDelay{1500};
    unsigned maxLosses = 2;
    std::set<std::uint32_t> lose[2];  // frame numbers lost for certain, by direction
    std::set<std::uint32_t> spoil[2];  // damaged for certain
    std::map<std::uint32_t, std::chrono::milliseconds> hold[2];  // held back for certain, this long

    bool Clean() const {
        for (const int direction : {0, 1}) {
            if (!lose[direction].empty() || !spoil[direction].empty() || !hold[direction].empty()) {
                return false;
            }
        }
        return drop == 0 && repeat == 0 && delay == 0 && damage == 0;
    }
};

class LossyLine_t {
public:
    using Clock_t = std::chrono::steady_clock;
    enum Direction_t { ToUnit = 0, ToPc = 1 };

    struct Chunk_t {
        std::vector<std::uint8_t> bytes;
        std::uint32_t rate = 0;
    };
    struct Counts_t {
        std::uint32_t frames = 0, dropped = 0, repeated = 0, delayed = 0, damaged = 0;
    };
    enum class Fate_t { Passed, Lost, Damaged, Twice, Late };
    // One frame put into the line and what became of it.
    struct Crossing_t {
        Direction_t direction = ToUnit;
        std::vector<std::uint8_t> frame;  // as it was put, DLEs doubled
        Fate_t fate = Fate_t::Passed;
        Clock_t::time_point put{};
        Clock_t::time_point out{};  // when it left the line (a lost one: when it was put)
    };

    LossyLine_t(std::uint64_t seed, const LineFaults_t& faults);
    LossyLine_t(const LossyLine_t&) = delete;
    LossyLine_t& operator=(const LossyLine_t&) = delete;

    // Bytes sent into the line at a rate; returns when the last of them
    // leaves it (now for bytes the line lost).
    Clock_t::time_point Put(Direction_t direction, const std::uint8_t* bytes, std::size_t count, std::uint32_t rate,
                            Clock_t::time_point now);
    // What has come out of the line by now, in order.
    std::vector<Chunk_t> Take(Direction_t direction, Clock_t::time_point now);
    // When the next chunk held in the line comes out.
    std::optional<Clock_t::time_point> NextDue() const;
    // New chances from now on (a clean line passes every frame at once;
    // what is held keeps its time).
    void SetFaults(const LineFaults_t& faults);
    Counts_t GetCounts(Direction_t direction) const;
    // Every frame that crossed the line so far, both ways, in the order
    // they were put.
    std::vector<Crossing_t> GetCrossings() const;
    // "frames 12, dropped 1, ..." of both directions.
    std::string Describe() const;

private:
    struct Due_t {
        Clock_t::time_point at;
        Chunk_t chunk;
    };
    struct Side_t {
        int state = 0;
        std::vector<std::uint8_t> frame;
        std::uint32_t frameRate = 0;
        std::deque<Due_t> due;
        Clock_t::time_point last{};
        Clock_t::time_point lastPut{};  // when the previous bytes came in
        bool burst = false;             // the frame came right behind the one before
        unsigned losses = 0;
        Counts_t counts;
    };

    void Emit(Side_t& side, std::vector<std::uint8_t> bytes, std::uint32_t rate, Clock_t::time_point at);
    void EndFrame(Direction_t direction, Clock_t::time_point now);
    void Record(Direction_t direction, const std::vector<std::uint8_t>& frame, Fate_t fate, Clock_t::time_point put);
    void Damage(std::vector<std::uint8_t>& frame);

    mutable std::mutex m_lock;
    std::mt19937_64 m_random;
    LineFaults_t m_faults;
    Side_t m_sides[2];
    std::vector<Crossing_t> m_crossings;
};

}  // namespace gpssim
