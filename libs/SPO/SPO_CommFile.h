#pragma once
// A serial port's descriptor (termios on a tty character device), opened for
// reading and writing, non-blocking, never as the controlling terminal, the
// way serial programs on Linux share ports: a port is taken only when no
// other program holds it, and it is held so that none takes it meanwhile.
//
// Refused (spo::PortInUse_t, a spo::CommFileError_t): a port locked
// by another program (flock, or a UUCP lock file of a live process under
// /var/lock or /run/lock), one another program set exclusive (TIOCEXCL: root
// opens through it, and takes over a flag whose holder it finds nowhere,
// which a killed program left), and one another process has open (as far
// as /proc shows: to a user, only the user's own processes). Refused as no
// port (spo::NotAPort_t): what is no terminal, the program's own controlling terminal,
// and terminals that are no serial port (consoles and virtual terminals;
// pseudo-terminals and devices with serial settings are ports). A port taken
// is held with flock, which the kernel drops with the process, and, unless
// it is a pseudo-terminal (whose exclusive flag would outlive a killed
// holder for as long as the other side stays open), made exclusive if it was
// not; only a flag set here is cleared at close. The line settings found at
// open are put back at close, echo off (a unit that still sends would get
// its bytes back), and what was not read is dropped.
//
// Port names: "COM1" .. "COM256" (any case) are /dev/ttyS0 .. /dev/ttyS255;
// other names are paths. A name that does not exist is tried once more with
// "//./" in front, which here means "/dev/".

#include "GLO_NonCopyable.h"
#include "WIN_Handle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace spo {

// While one lives, the look for other programs that hold a port (a walk of
// every process's descriptors in /proc) is made once for every port opened
// in this process: the first open walks, the others take what it found. A
// search over many ports holds one, so that it costs one walk, not one per
// port and rate.
class PortCensus_t : public glo::NonCopyable_t {
public:
    PortCensus_t();
    ~PortCensus_t();
    // How many walks were made in this process (for tests).
    static std::uint64_t GetWalks();
};

class CommFile_t : public glo::NonCopyable_t {
public:
    CommFile_t() = default;
    virtual ~CommFile_t();

    // Failure: spo::CommFileError_t with the second failure's code. A
    // descriptor already held is closed first. The stop event ends the look
    // for another program that holds the port: glo::Terminate_t.
    void Open(const std::wstring& portName, int flags = 0, win::Waitable_t stop = {});
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int GetDescriptor() const { return m_fd; }

    // The rate the driver has; failure spo::CommFileError_t.
    std::uint32_t GetBaudRate() const;
    // Sets any rate (termios2, BOTHER), nothing else; failure spo::CommFileError_t.
    void SetBaudRate(std::uint32_t rate);

    // Drops what has arrived and was not read; failure spo::CommFileError_t.
    void DiscardInput();

    // The line errors since the last call, as the Windows flags (break 0x10,
    // frame 0x8, parity 0x4, overrun 0x2, input overflow 0x1): differences of
    // the driver's counters, 0 where the driver keeps none (a pty).
    std::uint32_t ClearErrors();
    // Bytes written but not yet sent; 0 where the driver cannot say (a pty
    // keeps no output queue). Tests stand in for a driver that never sends.
    virtual std::uint32_t GetOutputQueued() const;

    // What a wait waits for: bytes to read, room to write, or the output
    // queue empty (every byte written has left the driver).
    enum class IoWait_t { Readable, Writable, Drained };
    // Waits until the port is as asked or the abort event is set, at most the
    // time-out (0xFFFFFFFF: no limit). Abort: pending output is dropped and
    // glo::Terminate_t; time-out: the same and glo::Timeout_t; a hung-up port:
    // spo::CommFileError_t (an I/O error). The output queue has no event of
    // its own, so that wait looks at it every DrainPollInterval.
    void WaitForIo(IoWait_t what, win::Waitable_t abortEvent, std::uint32_t timeout);
    static constexpr int DrainPollInterval = 1;  // ms

    // The path a port name opens first.
    static std::string DevicePath(const std::wstring& portName);

protected:
    // Reads and rewrites the configuration with the given settings.
    void Configure(std::uint32_t rate, std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits,
                   bool ctsFlow, bool xonXoff, char xonChar, char xoffChar);
    // Drops what is queued in both directions.
    void Purge();

private:
    struct Counts_t {
        std::uint32_t frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };
    bool ReadCounts(Counts_t& counts) const;

    int m_fd = -1;
    bool m_madeExclusive = false;
    // The settings found at open (a termios2, kept as bytes: the kernel's
    // header cannot live beside <termios.h>).
    std::vector<std::uint8_t> m_savedSettings;
    Counts_t m_counts;
};

}  // namespace spo
