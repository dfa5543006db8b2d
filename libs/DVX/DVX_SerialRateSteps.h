#pragma once
// The rate steps around an upload to a serial GPS unit: show the port's rate,
// negotiate the chosen rate, and bring unit and port back to 9600 baud. The
// serial transfer worker runs them on its link; the texts go where the caller
// shows its status line.

#include <cstdint>
#include <functional>
#include <string>

namespace ios {
class SerialLink_t;
}

namespace win {
class Event_t;
}

namespace dvx {

using RateText_t = std::function<void(const std::wstring&)>;

struct RestoreTimes_t {
    std::uint32_t settle = 800;     // after the port is back at 9600
    std::uint32_t interval = 200;   // before each ping
    std::uint32_t pingTimeout = 200;
    std::uint32_t giveUp = 10000;   // pings failing for longer: the last error passes
};

// "Serial port baud rate is <rate>" with the port's current rate.
void ShowBaudRate(ios::SerialLink_t& link, const RateText_t& show);

// When the unit speaks A001 and the port is not at the chosen rate:
// "Negotiating baud rate...", the link's rate change, then ShowBaudRate.
// True when it negotiated.
bool NegotiateBaudRate(ios::SerialLink_t& link, bool hasA001, std::uint32_t chosenRate, const RateText_t& show);

// Back to 9600: when the port is elsewhere, lets the last bytes leave
// (140000 / rate ms on the abort event), sets 9600 and shows it; then waits
// for the unit and pings it until it acknowledges. Pings failing for longer
// than times.giveUp pass their last glo::CommunicationsError_t; a set abort
// event is glo::Terminate_t.
void RestoreDefaultBaud(ios::SerialLink_t& link, win::Event_t& abort, const RateText_t& show,
                        const RestoreTimes_t& times = RestoreTimes_t());

}  // namespace dvx
