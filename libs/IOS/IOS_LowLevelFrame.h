#pragma once
// A frame that the serial protocol carries as it is: an id and a data size
// of at most 255 each.

#include "GLO_Exception.h"
#include "IOL_Frame.h"

#include <cstdint>

namespace ios {

inline constexpr std::uint8_t Dle = 0x10;
inline constexpr std::uint8_t Etx = 0x03;
inline constexpr std::uint8_t AckId = 6;
inline constexpr std::uint8_t NakId = 21;
// The one id the unit sends without wanting an acknowledgement.
inline constexpr std::uint8_t UnacknowledgedId = 69;

class LowLevelFrame_t : public iol::Frame_t {
public:
    static bool Fits(const iol::Frame_t& frame) { return frame.GetId() <= 255 && frame.GetSize() <= 255; }

    // A frame that does not fit: glo::Assert_t.
    explicit LowLevelFrame_t(const iol::Frame_t& frame) : iol::Frame_t(frame) { GLO_ASSERT(Fits(frame)); }
    LowLevelFrame_t(std::uint8_t id, iol::FrameStream_t& stream) : iol::Frame_t(id, stream) {
        GLO_ASSERT(GetSize() <= 255);
    }
};

}  // namespace ios
