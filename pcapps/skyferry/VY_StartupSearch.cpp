#include "VY_StartupSearch.h"

#include "GLO_Exception.h"

namespace vy {

namespace {

bool Qualifies(const SearchedDeviceIntf_t& device, std::uint32_t unitId) {
    try {
        const std::set<std::uint32_t> types = device.GetDataTypes();
        return types.contains(UnitIdDataTypeA) && types.contains(UnitIdDataTypeB) && device.GetUnitId() == unitId;
    } catch (const glo::CommunicationsError_t&) {
        return false;
    }
}

}  // namespace

std::unique_ptr<SearchedDeviceIntf_t> TakeDeviceOfUnit(SearchedDevices_t& devices, std::uint32_t unitId) {
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        if (*it && Qualifies(**it, unitId)) {
            std::unique_ptr<SearchedDeviceIntf_t> device = std::move(*it);
            devices.erase(it);
            return device;
        }
    }
    return nullptr;
}

}  // namespace vy
