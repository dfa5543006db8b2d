/*
 * Turns the byte stream into a queue of frames and bad blocks. Receive reads the port until the
 * queue holds something, Feed runs the state machine over the bytes, EndBlock queues the checked
 * block, and Pop hands out the oldest entry. State and partial block outlast a Feed call, so a
 * frame may be spread over several reads.
 */
#include "IOS_Receiver.h"

#include "GLO_Exception.h"
#include "IOS_Exception.h"
#include "IOS_LowLevelFrame.h"
#include "WIN_StopWatch.h"

#include <algorithm>

namespace ios {

void Receiver_t::EndBlock(std::chrono::steady_clock::time_point arrival, std::chrono::steady_clock::time_point read) {
    try {
        m_block.Validate();
    } catch (const BadRcvBlock_t& bad) {
        // The failure becomes an entry instead of leaving Feed, so the rest of the read is still
        // decoded and Pop raises it in its turn.
        m_queue.push_back(
            Entry_t{iol::Frame_t(), true, bad.GetPacketId(), m_nextNumber++, arrival, read, m_block.GetBytes().size()});
        return;
    }
    m_queue.push_back(Entry_t{iol::Frame_t(m_block.GetId(), std::vector<std::uint8_t>(m_block.DataBegin(), m_block.DataEnd())),
                              false, 0, m_nextNumber++, arrival, read, m_block.GetBytes().size()});
}

void Receiver_t::Feed(const std::uint8_t* bytes, std::size_t count, std::chrono::steady_clock::time_point arrival) {
    // One time serves all entries of this call; the maximum keeps it from lying before the
    // arrival.
    const std::chrono::steady_clock::time_point read = std::max(arrival, std::chrono::steady_clock::now());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (m_state) {
        case 0:
            if (byte == Dle) {
                m_state = 1;
            }
            break;
        case 1:
            // Either pair belongs to a frame whose start was missed: DLE ETX closes it, and a
            // doubled DLE is one of its data bytes.
            if (byte == Etx || byte == Dle) {
                m_state = 0;
            } else {
                m_block.Clear();
                m_block.Add(byte);
                m_state = 2;
            }
            break;
        case 2:
            if (byte == Dle) {
                m_state = 3;
            } else {
                m_block.Add(byte);
            }
            break;
        default:
            if (byte == Dle) {
                m_block.Add(byte);
                m_state = 2;
            } else if (byte == Etx) {
                m_state = 0;
                EndBlock(arrival, read);
            } else {
                // A lone DLE before some other byte drops the block without an entry, and decoding
                // waits for the next DLE.
                m_state = 0;
            }
            break;
        }
    }
}

std::optional<iol::Frame_t> Receiver_t::Pop() {
    if (m_queue.empty()) {
        return std::nullopt;
    }
    Entry_t entry = std::move(m_queue.front());
    m_queue.pop_front();
    // Set before the throw, so the caller can ask for number, times and size of a bad block too.
    m_lastNumber = entry.number;
    m_lastArrival = entry.arrival;
    m_lastRead = entry.read;
    m_lastSize = entry.size;
    if (entry.bad) {
        throw BadRcvBlock_t(__FILE__, __LINE__, entry.badId);
    }
    return entry.frame;
}

bool Receiver_t::Holds(std::uint16_t id, std::uint8_t first) const {
    return std::any_of(m_queue.begin(), m_queue.end(), [&](const Entry_t& entry) {
        return !entry.bad && entry.frame.GetId() == id && !entry.frame.GetData().empty() &&
               entry.frame.GetData()[0] == first;
    });
}

// The numbering goes on, so later entries do not reuse the numbers of dropped ones.
void Receiver_t::Discard() {
    m_queue.clear();
    m_block.Clear();
    m_state = 0;
}

iol::Frame_t Receiver_t::Receive(std::uint32_t timeout, win::Waitable_t abortEvent) {
    const win::StopWatch_t watch;
    while (m_queue.empty()) {
        std::uint32_t left = timeout;
        if (timeout != 0xFFFFFFFF) {
            const std::uint32_t elapsed = watch.GetElapsed();
            // When exactly the time-out has passed, one more read with 0 left is made; beyond it,
            // the subtraction would wrap.
            if (elapsed > timeout) {
                throw glo::Timeout_t(__FILE__, __LINE__);
            }
            left = timeout - elapsed;
        }
        const std::size_t count = m_port.Read(left, abortEvent);
        Feed(m_port.GetReadBuffer(), count, m_port.GetArrivalTime());
    }
    // Further entries of the same read stay queued, and later calls return them without touching
    // the port.
    return *Pop();
}

}  // namespace ios
