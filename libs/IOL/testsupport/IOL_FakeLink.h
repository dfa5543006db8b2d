#pragma once
// Test support: a scripted link. The frames the "unit" sends are queued in
// order, with time-outs and cancels where a test wants them; every frame the
// program sends is recorded, and a hook may answer it by queueing more.
// Nothing waits: a time-out in the script, or the end of the script, raises
// glo::Timeout_t at once.

#include "IOL_Link.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace ioltest {

class FakeLink_t : public iol::Link_t {
public:
    explicit FakeLink_t(win::Event_t& abortEvent, int maxDataSize = 4096);

    // The next frame from the unit, after a pause of delay milliseconds (which
    // the abort event cuts short).
    FakeLink_t& Queue(std::uint16_t id, std::vector<std::uint8_t> data = {}, std::uint32_t delay = 0);
    FakeLink_t& Queue(const iol::Frame_t& frame, std::uint32_t delay = 0);
    // The next GetFrame raises glo::Timeout_t.
    FakeLink_t& QueueTimeout();
    // The next GetFrame finds the abort event set, as after the user's cancel.
    FakeLink_t& QueueAbort();

    // Called with each frame sent, after it is recorded; it may queue the
    // answer or throw in place of the link.
    void OnSend(std::function<void(const iol::Frame_t&)> hook) { m_onSend = std::move(hook); }

    struct Call_t {
        enum Kind_t { Get, Send } kind;
        std::uint32_t timeout;
        iol::Frame_t frame;  // Send: the frame sent
    };
    const std::vector<Call_t>& GetCalls() const { return m_calls; }
    std::vector<iol::Frame_t> GetSent() const;
    std::vector<std::uint32_t> GetFrameTimeouts() const;
    // Steps of the script not yet used.
    std::size_t GetPending() const { return m_script.size(); }

    iol::Frame_t GetFrame(std::uint32_t timeout) override;
    void SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) override;
    int GetMaxDataSize() override { return m_maxDataSize; }

private:
    struct Step_t {
        enum Kind_t { Frame, Timeout, Abort } kind;
        iol::Frame_t frame;
        std::uint32_t delay = 0;
    };

    void ThrowWhenAborted() const;

    int m_maxDataSize;
    std::deque<Step_t> m_script;
    std::vector<Call_t> m_calls;
    std::function<void(const iol::Frame_t&)> m_onSend;
};

// A scripted link that behaves like the serial link in one respect: frames
// with an id or a data size above 255 go only after long frames were allowed
// (iol::BadFrame_t before anything is sent otherwise).
class FakeSerialLink_t : public FakeLink_t, public iol::LongFramesIntf_t {
public:
    explicit FakeSerialLink_t(win::Event_t& abortEvent) : FakeLink_t(abortEvent, 255) {}

    void SetLongFramesAllowed(bool allowed) override { m_settings.push_back(allowed); }
    // Every setting made, in order.
    const std::vector<bool>& GetLongFrameSettings() const { return m_settings; }
    bool LongFramesAllowed() const { return !m_settings.empty() && m_settings.back(); }

    void SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) override;

private:
    std::vector<bool> m_settings;
};

}  // namespace ioltest
