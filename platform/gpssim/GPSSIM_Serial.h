#pragma once
// The serial front end of the simulated GPS unit: the unit answers on the
// master side of a pseudo-terminal, and the program opens the slave side as
// its serial port, with its real port code unchanged.
//
// On the line (the unit's own coding, written from the protocol's tables):
//   DLE id size data... checksum DLE ETX, with DLE (0x10) doubled inside id,
//   size, data and checksum; checksum = -(id + size + data) mod 256.
//   Every data frame is answered: ACK (6, the id as u16) or NAK (21, the id
//   byte of a bad block); id 69 is never acknowledged.
//   Long frames: 123 start (total u32, real id u16, first <= 249 bytes), 124
//   segment (sequence u8, 254 bytes or the rest), each answered by 125 (kind
//   u16, real id u16, sequence u8); a malformed one by 126.
//   48 rate request (u32) -> 49 accepted rate (u32); the unit then listens at
//   that rate, and falls back to 9600 when nothing valid arrives for 5 s.
//   After the region complete packet (45) of a map upload it returns to 9600
//   by itself, as the program expects before its proving pings.
// The unit reads the slave's rate through the master: bytes sent at another
// rate are lost (and it sends nothing while the rates differ), except lines
// starting with "$", which it records as wake-up sentences with their rate.
//
// Units differ in what they do with a frame from the PC equal to the one
// they took last, before the PC acknowledged a frame of theirs: one takes it
// for the PC's resend after a lost ACK (acknowledged again, not taken twice;
// Repeats_t::Dropped) when it comes as long after the first as it takes the
// PC's resends to come (its repeat gap; sooner, it is the PC's next frame);
// another keeps every frame it acknowledges, an exact repeat included
// (Repeats_t::Kept). Either sends a frame again when its own ACK wait (from
// the time the frame left the line) passes without the ACK, three times at
// most, and at once after a NAK or a block that fails its check (our ACK
// damaged on the line), which it answers with nothing, as the wire format's
// sender does. What the wire format leaves open is the unit's own, drawn
// from the ranges any unit may have (SerialTiming_t): its ACK wait, resends
// later still, a pause before a record, its repeat gap, how late it reads
// (and so ACKs) a frame of the PC. The unit sends the frames
// of its model one at a time, so that an abort command drops the rest, and
// counts what it heard before it answers, so that whoever reads its counters
// on its answer sees them. Among that: each copy of the PC's frame it
// answered last that had come before that answer went out (read and not yet
// taken, or waiting at its end of the port): a PC whose ACK wait passed
// while the unit was busy, or held up, sends the frame again before the
// unit's answer can reach it, and a unit keeps such a copy as it keeps any
// frame.
// Faults from the entry (read afresh per frame): fault.nak-every,
// fault.lost-ack-every, fault.bad-checksum-every, fault.line-paced,
// fault.unplug-after, fault.accept-rate, fault.deaf-above,
// fault.rate-ack-missed, fault.lost-pc-ack-every, fault.late,
// fault.late-ack, fault.ignore-abort (GPSSIM_Entry.h); fault.silent with 49
// loses the rate answer while the unit still switches. A noisy line
// between the port and the unit (SetLine) loses, repeats, holds back and
// damages frames both ways. The unit holds no descriptor of the program's
// side: the port is the program's alone, and the unit waits quietly while
// no program has it open.

#include "GPSSIM_Wire.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace gpssim {

class LossyLine_t;

// How a unit times what the wire format leaves to it. The wire format's own
// sender waits its whole time-out, 3 s, before it sends a frame again; a
// unit may wait less, and may come later still when busy, within those 3 s.
struct SerialTiming_t {
    // From the time a frame of the unit left the line to its resend.
    std::chrono::milliseconds ackWait{1000};
    // Each resend comes up to this much later than the ACK wait (drawn per
    // resend).
    std::chrono::milliseconds lateResends{0};
    // Before a record it sends (a frame between its count 27 and its
    // completion 12), the unit pauses up to this long (drawn per record) at
    // the chance pauseChance per cent: a logger standing still, a unit
    // reading its next point.
    std::chrono::milliseconds pause{0};
    unsigned pauseChance = 0;
    // Repeats_t::Dropped: a frame equal to the one the unit took last is the
    // PC's resend when it comes at least this long after the first. (A unit
    // whose gap is longer than the PC's resends take keeps them, as
    // Repeats_t::Kept does.)
    std::chrono::milliseconds repeatGap{500};
    // Before it reads a frame of the records the PC sends (their count 27,
    // each record, their completion 12) and ACKs it, the unit is busy this
    // long, drawn per frame between the two (a unit storing them): what
    // comes meanwhile waits, ACKs included. None while lateAckMost is 0. The
    // wire format's own sender waits 3 s for an ACK. (A unit that drops a
    // repeat by its gap cannot be this busy: each equal record it reads
    // that long after the one before looks like the PC's resend.)
    std::chrono::milliseconds lateAckLeast{0};
    std::chrono::milliseconds lateAckMost{0};
    std::uint64_t seed = 1;  // of the draws above

    // Any unit the wire format allows: an ACK wait of 0.3 to 3 s, resends
    // later by up to what is left of the 3 s, a repeat gap of 0.1 to 0.9 s;
    // no pauses (a caller that wants them sets them).
    static SerialTiming_t Draw(std::uint64_t seed);
    // A seed of its own for every unit, or GPSSIM_SERIAL_SEED when set (to
    // replay a run).
    static std::uint64_t AnySeed();
    // "ACK wait 1000 ms, resends up to 0 ms later, ..."
    std::string Describe() const;
};

class SerialUnit_t {
public:
    struct Counters_t {
        std::uint32_t framesIn = 0;      // data frames from the PC the unit took
        std::uint32_t naksSent = 0;      // NAKs for bad blocks and for the nak fault
        std::uint32_t acksLost = 0;      // ACKs withheld by the fault
        std::uint32_t corrupted = 0;     // frames sent with a wrong checksum
        std::uint32_t resends = 0;       // frames the unit sent again
        std::uint32_t foreignBytes = 0;  // bytes that came at another rate
        std::uint32_t repeatsFromPc = 0; // frames the PC sent again, acknowledged, not taken
        std::uint32_t keptTwice = 0;     // frames equal to the one taken before, kept (Repeats_t::Kept)
        std::uint32_t givenUp = 0;       // frames of the unit dropped after three sendings
        std::uint32_t pcAcksLost = 0;    // the PC's ACKs lost by fault.lost-pc-ack-every
        std::uint32_t paused = 0;        // records the unit paused before
        std::uint32_t copiesBeforeAnswer = 0;  // the PC's frames that came again before the unit answered them
    };

    enum class Repeats_t { Dropped, Kept };

    // Opens the pseudo-terminal and starts the unit; failure: glo::Exception_t.
    explicit SerialUnit_t(std::filesystem::path entry, Repeats_t repeats = Repeats_t::Dropped,
                          const SerialTiming_t& timing = SerialTiming_t::Draw(SerialTiming_t::AnySeed()));
    SerialUnit_t(const SerialUnit_t&) = delete;
    SerialUnit_t& operator=(const SerialUnit_t&) = delete;
    // Stops the unit and closes both ends (the link NAME.tty is removed).
    ~SerialUnit_t();

    // The slave's path: the port name the program opens.
    const std::string& GetPortPath() const;
    // Links $VORLIX_DEVICE_DIR/NAME.tty to the slave; returns the link.
    std::filesystem::path LinkIntoDeviceFolder(const std::string& name);
    // Pulls the plug: the master closes, the program's port hangs up.
    void Unplug();
    // Puts it back after Unplug: a new pseudo-terminal (GetPortPath and the
    // device folder's link follow it) before the same unit, which kept its
    // rate; what was on the line is lost. A fault that unplugged it is the
    // caller's to clear first.
    void PlugBackIn();
    // How long a unit that its own fault unplugged stays on its way out
    // after its ends are closed (none by default): room for a plug-back to
    // come while the program already sees the hang-up.
    void SetPullLinger(std::chrono::milliseconds linger);
    // Puts a noisy line between the port and the unit (nothing: a clean
    // line); it may be changed at any time.
    void SetLine(std::shared_ptr<LossyLine_t> line);
    // How long the unit waits at a new rate for something valid before it
    // falls back to 9600 (5 s unless set; a test's shortcut).
    void SetFallbackTime(std::chrono::milliseconds time);
    // The rate the unit listens at.
    std::uint32_t GetRate() const;
    // "RATE SENTENCE" for each "$" line seen, in order.
    std::vector<std::string> GetWakeUps() const;
    Counters_t GetCounters() const;
    // The frames of copiesBeforeAnswer, in the order they came (id and
    // data as on the line).
    std::vector<Frame_t> GetCopiesBeforeAnswer() const;
    const SerialTiming_t& GetTiming() const;
    bool IsRunning() const;

private:
    struct Impl_t;
    std::unique_ptr<Impl_t> m_impl;
};

}  // namespace gpssim
