/*
 * Carries frames between the link interface and a unit held in the same object: SendFrame hands a
 * frame to the unit and GetFrame asks the unit for one. Both look at the abort event first.
 */
#include "GPSSIM_LoopbackLink.h"

#include "GLO_Exception.h"
#include "WIN_Wait.h"

namespace gpssim {

LoopbackLink_t::LoopbackLink_t(win::Event_t& abortEvent, const std::filesystem::path& entry, int maxDataSize)
    : iol::Link_t(abortEvent), m_unit(entry), m_maxDataSize(maxDataSize) {}

void LoopbackLink_t::ThrowWhenAborted() const {
    if (win::WaitForSingle(GetAbortEvent(), 0) == win::WaitObject0) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

iol::Frame_t LoopbackLink_t::GetFrame(std::uint32_t timeout) {
    if (m_onGetFrame) {
        m_onGetFrame(m_getFrameCalls);
    }
    // Counted after the hook, so its first call gets 0. The abort check comes later still, so an
    // event set inside the hook ends this same call.
    ++m_getFrameCalls;
    ThrowWhenAborted();
    if (std::optional<Frame_t> frame = m_unit.Send()) {
        return iol::Frame_t(frame->id, std::move(frame->data));
    }
    switch (win::WaitForSingle(GetAbortEvent(), timeout)) {
    case win::WaitTimeout: throw glo::Timeout_t(__FILE__, __LINE__);
    case win::WaitObject0: throw glo::Terminate_t(__FILE__, __LINE__);
    default: throw glo::Assert_t(__FILE__, __LINE__);
    }
}

void LoopbackLink_t::SendFrame(const iol::Frame_t& frame, std::uint32_t) {
    ThrowWhenAborted();
    m_unit.Receive(Frame_t{frame.GetId(), frame.GetData()});
}

}  // namespace gpssim
