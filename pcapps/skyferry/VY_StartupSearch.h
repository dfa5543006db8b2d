#pragma once
// The device search that a command line asks for at start-up, as far as the
// start-up looks at the devices it finds: their data types and unit ids.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace vy {

class SearchedDeviceIntf_t {
public:
    virtual ~SearchedDeviceIntf_t() = default;
    // Both may fail with glo::CommunicationsError_t when the device does not
    // answer.
    virtual std::set<std::uint32_t> GetDataTypes() const = 0;
    virtual std::uint32_t GetUnitId() const = 0;

protected:
    SearchedDeviceIntf_t() = default;
};

using SearchedDevices_t = std::vector<std::unique_ptr<SearchedDeviceIntf_t>>;

// The data types a device must report to be found by its unit id.
inline constexpr std::uint32_t UnitIdDataTypeA = 9;
inline constexpr std::uint32_t UnitIdDataTypeB = 24;

// Takes out of the list the first device that reports both data types and
// has the unit id, and stops there; a device that fails to answer is passed
// over. Null when no device qualifies.
std::unique_ptr<SearchedDeviceIntf_t> TakeDeviceOfUnit(SearchedDevices_t& devices, std::uint32_t unitId);

}  // namespace vy
