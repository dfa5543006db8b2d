/*
 * Changes a serial link's rate for an upload and brings it back afterwards, passing status texts
 * to the caller's function. The free functions hold the logic and keep no state, reading the
 * current rate from the port each time. The methods of SerialGps_t forward to them and are
 * virtual, so a derived unit can replace a single step.
 */
#include "DVX_SerialRateSteps.h"

#include "DVX_SerialGps.h"
#include "GLO_Exception.h"
#include "IOS_SerialLink.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"
#include "WIN_StopWatch.h"

namespace dvx {

namespace {

constexpr std::uint32_t RateText = 5740;
constexpr std::uint32_t NegotiatingText = 5745;

void Wait(win::Event_t& abort, std::uint32_t milliseconds) {
    if (abort.Wait(milliseconds)) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

}  // namespace

void ShowBaudRate(ios::SerialLink_t& link, const RateText_t& show) {
    show(win::ResourceString_t(RateText, __FILE__, __LINE__)
             .Format1(std::to_wstring(link.GetPort().GetBaudRate()), __FILE__, __LINE__));
}

bool NegotiateBaudRate(ios::SerialLink_t& link, bool hasA001, std::uint32_t chosenRate, const RateText_t& show) {
    if (!hasA001 || link.GetPort().GetBaudRate() == chosenRate) {
        return false;
    }
    show(win::ResourceString_t(NegotiatingText, __FILE__, __LINE__).GetText());
    link.ChangeBaudRate(chosenRate);
    ShowBaudRate(link, show);
    return true;
}

void RestoreDefaultBaud(ios::SerialLink_t& link, win::Event_t& abort, const RateText_t& show,
                        const RestoreTimes_t& times) {
    if (link.GetPort().GetBaudRate() != ios::SerialLink_t::DefaultRate) {
        // Waits for the last bytes on the abort event, then switches.
        link.SetPortRate(ios::SerialLink_t::DefaultRate);
        ShowBaudRate(link, show);
    }
    // Settling and pinging also happen when the port was already at the default rate, so a return
    // always means that the unit has answered.
    Wait(abort, times.settle);
    // The clock starts after the settle time. With the defaults a round whose ping times out takes
    // about 400 ms, and the limit is looked at only after a failed ping, so a late answer still
    // counts.
    const win::StopWatch_t watch;
    while (true) {
        // Outside the try block, so an abort leaves the loop at once.
        Wait(abort, times.interval);
        try {
            link.Ping(times.pingTimeout);
            return;
        } catch (const glo::CommunicationsError_t&) {
            if (watch.GetElapsed() > times.giveUp) {
                throw;
            }
        }
    }
}

bool SerialGps_t::NegotiateBaudRate(ios::SerialLink_t& link, bool hasA001, std::uint32_t chosenRate,
                                    const RateText_t& show) {
    // The qualifier is needed: the bare name would find this method and call it without end.
    return dvx::NegotiateBaudRate(link, hasA001, chosenRate, show);
}

void SerialGps_t::ShowBaudRate(ios::SerialLink_t& link, const RateText_t& show) { dvx::ShowBaudRate(link, show); }

void SerialGps_t::RestoreDefaultBaud(ios::SerialLink_t& link, win::Event_t& abort, const RateText_t& show) {
    dvx::RestoreDefaultBaud(link, abort, show);
}

}  // namespace dvx
