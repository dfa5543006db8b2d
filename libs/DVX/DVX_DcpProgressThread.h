#pragma once
// The progress thread of the data card programmer's transfer
// (DVX_ProgressWatcher.h).

#include "DVX_ProgressWatcher.h"
#include "USB_Phase.h"

#include <cstdint>
#include <string>

namespace dvx {

class DcpProgressThread_t {
public:
    using Phase_t = usb::Phase_t;

    // The start block: the programmer's device file (named for the reports;
    // a stop opens nothing), the progress and the direction.
    struct Params_t {
        std::wstring devicePath;
        std::shared_ptr<thr::PhasedProgress_t<Phase_t>> progress;
        int direction = 0;
        std::shared_ptr<win::Event_t> quit = std::make_shared<win::Event_t>(true, false);
    };

    struct Member_t {
        using Phase_t = usb::Phase_t;
        static constexpr Phase_t Finished = usb::Phase_t::Finished;
        static std::uint32_t PhaseText(Phase_t phase, int direction);
        static bool IsFinalizing(Phase_t) { return false; }
        static bool KnowsDirection(int direction) { return direction >= 0 && direction <= 2; }
        static const char* File();
    };
    using Watcher_t = ProgressWatcher_t<Member_t>;

    static std::uint32_t ThreadProc(thr::UIThreadContext_t& context);
};

extern template class ProgressWatcher_t<DcpProgressThread_t::Member_t>;

}  // namespace dvx
