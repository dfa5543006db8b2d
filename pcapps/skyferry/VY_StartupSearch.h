#pragma once
// The device search that a command line asks for at start-up selects a
// device by its unit id.

#include "DVX_Finder.h"

#include <cstdint>

namespace vy {

// The data types a device must report to be found by its unit id.
inline constexpr int UnitIdDataTypeA = 9;
inline constexpr int UnitIdDataTypeB = 24;

// The first device of the list that reports both data types and has the unit
// id; a device that fails to answer (glo::CommunicationsError_t) is passed
// over. Null when no device qualifies. The device stays the list's.
dvx::Device_t* FindDeviceOfUnit(const dvx::DeviceList_t& devices, std::uint32_t unitId);

}  // namespace vy
