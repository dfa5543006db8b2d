#pragma once
// The moving bar of work without a fixed amount: a progress bar control of a
// dialog taken over to paint diagonal stripes that move one pixel to the
// right every 25 ms (13 pixels wide with 13-pixel gaps, so the picture repeats
// every 650 ms). While not running the picture stands still.

#include "AFX_InitControlMember.h"

#include <cstdint>
#include <vector>

namespace tui {

namespace impl {
class IndefiniteBarFilter_t;
}

class IndefiniteProgressCtrl_t : public afx::ControlMember_t {
public:
    IndefiniteProgressCtrl_t() = default;
    ~IndefiniteProgressCtrl_t() override;

    bool IsRunning() const { return m_running; }
    void SetRunning(bool running) { m_running = running; }
    // 0 to 25: how far the stripes have moved.
    int GetStep() const { return m_step; }

    static constexpr int StripePeriod = 26;
    static constexpr int TickMilliseconds = 25;

protected:
    // Takes over a QProgressBar and, while running, starts the animation.
    bool OnAttach(QWidget* window) override;
    void OnDetach() override;

private:
    friend class impl::IndefiniteBarFilter_t;

    void OnTick(int timerId);
    void Paint();

    int m_timerId = 0;
    int m_step = 0;
    bool m_running = true;
    impl::IndefiniteBarFilter_t* m_filter = nullptr;
};

namespace impl {

struct StripeLine_t {
    int x1, y1, x2, y2;
    friend bool operator==(const StripeLine_t&, const StripeLine_t&) = default;
};

// The stripes over a client rectangle at an animation step: width / 26 + 2
// stripes, the first starting at left + step - 26, each 13 lines from
// (x + i, top) to (x + i + height, bottom) for i = 1 to 13.
std::vector<StripeLine_t> IndefiniteStripes(int left, int top, int width, int height, int step);

}  // namespace impl

}  // namespace tui
