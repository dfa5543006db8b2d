#pragma once
// Long frames: a packet whose id or data does not fit one serial frame
// travels as a start frame (123: total size u32, real id u16, the first 249
// data bytes at most) and segments (124: sequence number, then 254 bytes or
// the rest), each answered by 125 (accepted) or 126 (refused): kind u16
// (123 or 124), real id u16, sequence number u8 (0 for the start).

#include "IOL_Frame.h"

#include <cstddef>
#include <cstdint>

namespace ios {

inline constexpr std::uint8_t LongStartId = 123;
inline constexpr std::uint8_t LongSegmentId = 124;
inline constexpr std::uint8_t SegmentAcceptedId = 125;
inline constexpr std::uint8_t SegmentRefusedId = 126;
inline constexpr std::size_t LongStartDataMax = 249;
inline constexpr std::size_t LongSegmentDataMax = 254;
// No packet of the protocol comes near this; a larger total from the unit is
// refused before anything is kept.
inline constexpr std::uint32_t LongFrameMaxTotal = 1u << 20;

iol::Frame_t SegmentAnswerFrame(bool accepted, std::uint16_t kind, std::uint16_t realId, std::uint8_t sequence);
iol::Frame_t LongStartFrame(const iol::Frame_t& frame);
iol::Frame_t LongSegmentFrame(std::uint8_t sequence, const std::uint8_t* bytes, std::size_t count);

// What the reassembly needs of the link: the next data frame (acknowledged)
// and the acknowledged send of an answer.
class LongFrameIo_t {
public:
    virtual ~LongFrameIo_t() = default;
    virtual iol::Frame_t NextFrame() = 0;
    virtual void Answer(const iol::Frame_t& answer) = 0;
};

// Reassembles the long frame that the start frame opens. A start too short
// to read: iol::BadFrame_t; a total above the cap, a first part larger than
// the total, a segment of the wrong id, size or sequence number: refused
// with 126, then iol::BadFrame_t. The failures of the io pass.
iol::Frame_t ReceiveLongFrame(const iol::Frame_t& start, LongFrameIo_t& io,
                              std::uint32_t maxTotal = LongFrameMaxTotal);

}  // namespace ios
