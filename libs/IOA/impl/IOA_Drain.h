#pragma once
// After a data packet on a link whose unit does not acknowledge it (USB):
// what the unit sent meanwhile, taken without waiting. The unit's abort
// packet ends the transfer with iol::Abort_t 1; anything else is dropped.

#include "GLO_Exception.h"
#include "IOL_Exception.h"
#include "IOL_Link.h"

#include <cstdint>

namespace ioa::impl {

inline void DrainForAbort(iol::Link_t& link, std::uint16_t abortPacketId) {
    try {
        for (;;) {
            if (link.GetFrame(0).GetId() == abortPacketId) {
                throw iol::Abort_t(__FILE__, __LINE__, iol::Abort_t::UnitAborted);
            }
        }
    } catch (const glo::Timeout_t&) {
        // nothing more waiting
    }
}

}  // namespace ioa::impl
