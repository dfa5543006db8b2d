/*
 * Lays out the frames of the long frame exchange and puts received long frames back together. The
 * builders only arrange bytes; ReceiveLongFrame runs the exchange, answering each segment before
 * it asks for the next. The count of bytes still to come decides when the loop ends and how long a
 * segment may be.
 */
#include "IOS_LongFrame.h"

#include "IOL_Exception.h"

#include <algorithm>
#include <vector>

namespace ios {

iol::Frame_t SegmentAnswerFrame(bool accepted, std::uint16_t kind, std::uint16_t realId, std::uint8_t sequence) {
    std::vector<std::uint8_t> data{static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(kind >> 8),
                                   static_cast<std::uint8_t>(realId), static_cast<std::uint8_t>(realId >> 8),
                                   sequence};
    return iol::Frame_t(accepted ? SegmentAcceptedId : SegmentRefusedId, std::move(data));
}

iol::Frame_t LongStartFrame(const iol::Frame_t& frame) {
    const auto total = static_cast<std::uint32_t>(frame.GetSize());
    const std::uint16_t id = frame.GetId();
    std::vector<std::uint8_t> data{static_cast<std::uint8_t>(total),       static_cast<std::uint8_t>(total >> 8),
                                   static_cast<std::uint8_t>(total >> 16), static_cast<std::uint8_t>(total >> 24),
                                   static_cast<std::uint8_t>(id),          static_cast<std::uint8_t>(id >> 8)};
    // The 6 header bytes and 249 data bytes make 255, the most a serial frame carries. Of 600
    // bytes, 249 go here and 351 are left for segments of 254 and 97.
    const std::size_t first = std::min(frame.GetSize(), LongStartDataMax);
    data.insert(data.end(), frame.GetData().begin(), frame.GetData().begin() + static_cast<std::ptrdiff_t>(first));
    return iol::Frame_t(LongStartId, std::move(data));
}

// The count is not checked here: the caller keeps it at 254 or less, so that the sequence number
// still fits in front.
iol::Frame_t LongSegmentFrame(std::uint8_t sequence, const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> data;
    data.reserve(count + 1);
    data.push_back(sequence);
    data.insert(data.end(), bytes, bytes + count);
    return iol::Frame_t(LongSegmentId, std::move(data));
}

iol::Frame_t ReceiveLongFrame(const iol::Frame_t& start, LongFrameIo_t& io, std::uint32_t maxTotal) {
    const std::vector<std::uint8_t>& head = start.GetData();
    if (head.size() < 6) {
        throw iol::BadFrame_t(__FILE__, __LINE__, start);
    }
    const std::uint32_t total = static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
                                static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    const auto realId = static_cast<std::uint16_t>(head[4] | head[5] << 8);
    const std::size_t first = head.size() - 6;
    // The second test also keeps the subtraction below from wrapping round to a huge remainder.
    if (total > maxTotal || first > total) {
        io.Answer(SegmentAnswerFrame(false, LongStartId, realId, 0));
        throw iol::BadFrame_t(__FILE__, __LINE__, start);
    }
    std::vector<std::uint8_t> data(head.begin() + 6, head.end());
    std::size_t remainder = total - first;
    if (remainder != 0) {
        io.Answer(SegmentAnswerFrame(true, LongStartId, realId, 0));
    }
    std::uint8_t sequence = 0;
    while (remainder != 0) {
        const iol::Frame_t segment = io.NextFrame();
        const std::vector<std::uint8_t>& bytes = segment.GetData();
        const std::size_t n = bytes.empty() ? 0 : bytes.size() - 1;
        // A segment must be full or bring exactly the rest. One without data matches neither, so
        // each accepted segment shrinks the remainder and the loop ends.
        if (segment.GetId() != LongSegmentId || bytes.empty() || n > remainder ||
            (n != LongSegmentDataMax && n != remainder) || bytes[0] != sequence) {
            // The refusal names the sequence number that was expected, not the one received.
            io.Answer(SegmentAnswerFrame(false, LongSegmentId, realId, sequence));
            throw iol::BadFrame_t(__FILE__, __LINE__, segment);
        }
        remainder -= n;
        data.insert(data.end(), bytes.begin() + 1, bytes.end());
        io.Answer(SegmentAnswerFrame(true, LongSegmentId, realId, sequence));
        // Wraps from 255 to 0, which a frame of more than 249 + 256 * 254 = 65273 bytes reaches
        // when its start is full.
        ++sequence;
    }
    return iol::Frame_t(realId, std::move(data));
}

}  // namespace ios
