#pragma once
// Finding a USB GPS unit again by its unit id: the application does this
// when it is started with a unit id on its command line.

#include "GLO_Optional.h"

#include <cstdint>
#include <string>

namespace win {
class Event_t;
}

namespace xfr {

// How long the lookup waits for the unit to appear.
inline constexpr std::uint32_t DeviceIdLookupTime = 15000;  // milliseconds

// The device path of the unit whose session names the id, or nothing when
// none does within DeviceIdLookupTime. Each unit found is opened in turn
// (iou::UsbLink_t) and asked; the enumeration repeats every millisecond
// until the time has passed. A unit that cannot be opened ends the lookup
// with its failure (iou::Exception_t, iou::FutureApi_t, glo::Timeout_t);
// win::Error_t comes from the enumeration.
glo::Optional_t<std::wstring> DeviceId(std::uint32_t unitId);
// The same with another time limit.
glo::Optional_t<std::wstring> DeviceId(std::uint32_t unitId, std::uint32_t lookupTime);
// The same watching a transfer's abort event: once it is set the lookup ends
// within a few milliseconds with glo::Terminate_t; the event is handed to
// the links opened on the way.
glo::Optional_t<std::wstring> DeviceId(std::uint32_t unitId, std::uint32_t lookupTime, win::Event_t& abort);

}  // namespace xfr
