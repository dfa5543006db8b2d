/*
 * Plays the unit from a script: the Queue calls append steps, and GetFrame takes the front one and
 * turns it into a frame or an exception. GetFrame and SendFrame log into one call list, from which
 * GetSent and GetFrameTimeouts pick their part. The send hook runs inside SendFrame, so an answer
 * it queues is there for the next GetFrame.
 */
#include "IOL_FakeLink.h"

#include "IOL_Exception.h"
#include "WIN_Delay.h"
#include "WIN_Wait.h"

namespace ioltest {

FakeLink_t::FakeLink_t(win::Event_t& abortEvent, int maxDataSize)
    : iol::Link_t(abortEvent), m_maxDataSize(maxDataSize) {}

FakeLink_t& FakeLink_t::Queue(std::uint16_t id, std::vector<std::uint8_t> data, std::uint32_t delay) {
    return Queue(iol::Frame_t(id, std::move(data)), delay);
}

FakeLink_t& FakeLink_t::Queue(const iol::Frame_t& frame, std::uint32_t delay) {
    m_script.push_back({Step_t::Frame, frame, delay});
    return *this;
}

FakeLink_t& FakeLink_t::QueueTimeout() {
    m_script.push_back({Step_t::Timeout, iol::Frame_t(), 0});
    return *this;
}

FakeLink_t& FakeLink_t::QueueAbort() {
    m_script.push_back({Step_t::Abort, iol::Frame_t(), 0});
    return *this;
}

std::vector<iol::Frame_t> FakeLink_t::GetSent() const {
    std::vector<iol::Frame_t> sent;
    for (const Call_t& call : m_calls) {
        if (call.kind == Call_t::Send) {
            sent.push_back(call.frame);
        }
    }
    return sent;
}

std::vector<std::uint32_t> FakeLink_t::GetFrameTimeouts() const {
    std::vector<std::uint32_t> timeouts;
    for (const Call_t& call : m_calls) {
        if (call.kind == Call_t::Get) {
            timeouts.push_back(call.timeout);
        }
    }
    return timeouts;
}

void FakeLink_t::ThrowWhenAborted() const {
    if (win::WaitForSingle(GetAbortEvent(), 0) == win::WaitObject0) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

iol::Frame_t FakeLink_t::GetFrame(std::uint32_t timeout) {
    // Recorded before the abort check, so a call that ends in an exception still shows in
    // GetFrameTimeouts; SendFrame checks first, and an aborted send leaves no record.
    m_calls.push_back({Call_t::Get, timeout, iol::Frame_t()});
    ThrowWhenAborted();
    if (m_script.empty()) {
        throw glo::Timeout_t(__FILE__, __LINE__);
    }
    // The step leaves the script before it is acted on, so one that throws is used up as well.
    const Step_t step = m_script.front();
    m_script.pop_front();
    switch (step.kind) {
    case Step_t::Timeout: throw glo::Timeout_t(__FILE__, __LINE__);
    case Step_t::Abort:
        GetAbortEvent().Set();
        throw glo::Terminate_t(__FILE__, __LINE__);
    case Step_t::Frame: break;
    }
    // The pause is not compared with the time-out: a delay of 250 still yields its frame to a call
    // with 100.
    if (step.delay > 0) {
        win::Delay_t::Wait(step.delay, GetAbortEvent());
    }
    return step.frame;
}

void FakeLink_t::SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) {
    ThrowWhenAborted();
    m_calls.push_back({Call_t::Send, timeout, frame});
    if (m_onSend) {
        m_onSend(frame);
    }
}

void FakeSerialLink_t::SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) {
    // Checked before the base call, so a refused frame is not recorded and does not reach the
    // hook.
    if ((frame.GetId() > 255 || frame.GetSize() > 255) && !LongFramesAllowed()) {
        throw iol::BadFrame_t(__FILE__, __LINE__, frame);
    }
    FakeLink_t::SendFrame(frame, timeout);
}

}  // namespace ioltest
