#pragma once
// The phased progress that a device's transfer thread hands to the work: every
// change goes straight into a progress dialog - a title naming the device, the
// phase on the top line, the bar, and the percentage with the time left on
// the bottom line.
//
// The bar turns indefinite in the phases without a known amount (4, 10, 11,
// 13) and stays so for the whole phase: setting a position would end the
// animation at once, so the position is set only in the other phases.

#include "DVX_Device.h"
#include "THR_PhasedProgress.h"

#include <cstdint>
#include <string>

namespace tui {
class ProgressDlgIntf_t;
}

namespace dvx {

inline constexpr int DirectionErase = 2;

class IOAProgressAdapter_t : public TransferProgress_t {
public:
    // The text lines of the progress dialog, top to bottom.
    static constexpr std::uint32_t PhaseLine = 5881;
    static constexpr std::uint32_t MiddleLine = 5882;
    static constexpr std::uint32_t PercentLine = 5883;

    // Direction 0 sending, 1 receiving, 2 erasing. Shows the bar, sets the
    // title (none for erasing), empties the three lines and shows the present
    // state once. The tick source is the phase clock's (the system's by
    // default).
    IOAProgressAdapter_t(tui::ProgressDlgIntf_t& dialog, int direction, const std::wstring& deviceName,
                         TickSource_t ticks = TickSource_t());

protected:
    void OnChanged() override;

private:
    void ShowPhase(ioa::Phase_t phase);
    void ShowPosition(ioa::Phase_t phase);
    void ShowCompletion();

    tui::ProgressDlgIntf_t& m_dialog;
    int m_direction;
    TickSource_t m_ticks;
    std::uint32_t m_phaseStart;
};

}  // namespace dvx
