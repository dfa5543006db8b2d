#pragma once
// Test support: an iol::Link_t that reaches a simulated GPS unit in the same
// process. Frames go to the unit as they are and come back as the unit sends
// them; only the frame's id and bytes cross, never a packet class. When the
// unit has nothing to say, GetFrame waits the time-out on the abort event and
// raises glo::Timeout_t (or glo::Terminate_t when the event is set).

#include "GPSSIM_Unit.h"
#include "IOL_Link.h"

#include <filesystem>
#include <functional>

namespace gpssim {

class LoopbackLink_t : public iol::Link_t {
public:
    LoopbackLink_t(win::Event_t& abortEvent, const std::filesystem::path& entry, int maxDataSize = 4096);

    iol::Frame_t GetFrame(std::uint32_t timeout) override;
    void SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) override;
    int GetMaxDataSize() override { return m_maxDataSize; }

    Unit_t& GetUnit() { return m_unit; }
    // Called as each GetFrame begins, with the number of calls before it: a
    // test cancels there, in the middle of an exchange.
    void OnGetFrame(std::function<void(unsigned calls)> hook) { m_onGetFrame = std::move(hook); }

private:
    void ThrowWhenAborted() const;

    Unit_t m_unit;
    int m_maxDataSize;
    unsigned m_getFrameCalls = 0;
    std::function<void(unsigned)> m_onGetFrame;
};

}  // namespace gpssim
