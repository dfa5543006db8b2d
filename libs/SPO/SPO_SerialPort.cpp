/*
 * Opens a serial port ready for use and moves bytes through it under a time limit and an abort
 * event. Read and Write try the system call first and, when the driver has nothing to give or no
 * room, sleep in WaitForIo and try again. Each call runs one stop watch, so its waits share a
 * single limit. Line errors end either call as CommError_t. Read also keeps m_seenEmpty and
 * m_arrival, which date the bytes it returns.
 */
#include "SPO_SerialPort.h"

#include "GLO_Exception.h"
#include "SPO_Exception.h"
#include "WIN_Error.h"
#include "WIN_StopWatch.h"
#include "WIN_Wait.h"

#include <cerrno>
#include <optional>
#include <unistd.h>

namespace spo {
namespace {

// 0xFFFFFFFF means no limit and is passed on unchanged. Otherwise the result stops at 0 instead of
// wrapping: of 500 ms, 200 elapsed leave 300, and 700 elapsed leave 0.
std::uint32_t Remaining(std::uint32_t timeout, const win::StopWatch_t& watch) {
    if (timeout == 0xFFFFFFFF) {
        return timeout;
    }
    const std::uint32_t elapsed = watch.GetElapsed();
    return elapsed >= timeout ? 0 : timeout - elapsed;
}

bool IsSet(win::Waitable_t event) {
    // A negative descriptor stands for no event, which counts as not set.
    if (event.fd < 0) {
        return false;
    }
    const std::uint32_t result = win::WaitForSingle(event, 0);
    if (result == win::WaitObject0) {
        return true;
    }
    if (result != win::WaitTimeout) {
        throw win::Error_t(__FILE__, __LINE__);
    }
    return false;
}

}  // namespace

void SerialPort_t::Open(const std::wstring& portName, std::uint32_t baudRate, std::uint8_t parity,
                        std::uint8_t dataBits, std::uint8_t stopBits, bool /*dsrFlow*/, bool ctsFlow,
                        bool xonXoffFlow, std::uint32_t /*inputQueue*/, std::uint32_t /*outputQueue*/, char xonChar,
                        char xoffChar, std::uint16_t /*xonLimit*/, std::uint16_t /*xoffLimit*/, win::Waitable_t stop) {
    CommFile_t::Open(portName, 0, stop);
    try {
        // The order matters: input is dropped once the new settings are in force, since bytes
        // received under others may be garbled, and ClearErrors comes last so that the first Read
        // does not report errors counted until now.
        Configure(baudRate, parity, dataBits, stopBits, ctsFlow, xonXoffFlow, xonChar, xoffChar);
        Purge();
        ClearErrors();
    } catch (...) {
        // The port is already held at this point, so a failure has to give it back.
        Close();
        throw;
    }
}

void SerialPort_t::OpenForGps(const std::wstring& portName, std::uint32_t baudRate, win::Waitable_t stop) {
    // The numbers 16384, 4096 and twice 256 go to queue and limit parameters that Open does not
    // use.
    Open(portName, baudRate, 0, 8, 0, false, false, false, 16384, 4096, 17, 19, 256, 256, stop);
}

std::size_t SerialPort_t::Read(std::uint32_t timeout, win::Waitable_t abortEvent) {
    const win::StopWatch_t watch;
    std::optional<std::chrono::steady_clock::time_point> woken;
    for (;;) {
        if (const std::uint32_t errors = ClearErrors(); errors != 0) {
            throw CommError_t(__FILE__, __LINE__, errors);
        }
        // Looked at before reading, so an abort wins even when bytes are waiting.
        if (IsSet(abortEvent)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        // Taken before the read: a byte that this read misses came after it began, so this time is
        // a lower bound for that byte's arrival.
        const auto reading = std::chrono::steady_clock::now();
        const ssize_t count = ::read(GetDescriptor(), m_buffer.data(), m_buffer.size());
        if (count > 0) {
            // Bytes that were waited for are dated at the wake-up, others at the last time the
            // queue was known to be empty. If a wait ends at 120 and the read begun at 121 does
            // not fill the buffer, bytes the next call finds at once are dated 121. A full buffer
            // may leave bytes behind, so m_seenEmpty then stays.
            m_arrival = woken.value_or(m_seenEmpty);
            if (static_cast<std::size_t>(count) < m_buffer.size()) {
                // It took all there was: what the next read finds came later,
                // however long this one waited before.
                m_seenEmpty = reading;
            }
            return static_cast<std::size_t>(count);
        }
        // With VMIN = VTIME = 0 an empty queue reads as 0 bytes; a hang-up
        // shows in the wait below (or as EIO here).
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN) {
            throw CommFileError_t(__FILE__, __LINE__, win::SetLastErrorFromErrno(errno));
        }
        m_seenEmpty = std::chrono::steady_clock::now();
        // The limit must be passed, not just reached: exactly at it, one last wait of 0 ms still
        // follows.
        if (timeout != 0xFFFFFFFF && watch.GetElapsed() > timeout) {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        WaitForIo(IoWait_t::Readable, abortEvent, Remaining(timeout, watch));
        woken = std::chrono::steady_clock::now();
    }
}

void SerialPort_t::Write(const std::uint8_t* bytes, std::size_t count, std::uint32_t timeout,
                         win::Waitable_t abortEvent) {
    const win::StopWatch_t watch;
    std::size_t written = 0;
    while (written < count) {
        // The driver may take only part of the bytes, so each round goes on after those already
        // written.
        const ssize_t n = ::write(GetDescriptor(), bytes + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            throw Exception_t(__FILE__, __LINE__);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            throw CommFileError_t(__FILE__, __LINE__, win::SetLastErrorFromErrno(errno));
        }
        WaitForIo(IoWait_t::Writable, abortEvent, Remaining(timeout, watch));
    }
    // A write only hands bytes to the driver, so success has to wait until its queue is empty.
    // With count 0 the loop is skipped, but this wait and the checks after it still run.
    WaitForIo(IoWait_t::Drained, abortEvent, Remaining(timeout, watch));
    const std::uint32_t errors = ClearErrors();
    if (errors != 0 || GetOutputQueued() != 0) {
        throw CommError_t(__FILE__, __LINE__, errors);
    }
}

}  // namespace spo
