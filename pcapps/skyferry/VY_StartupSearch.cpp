/*
 * Walks the device list in order and returns the first entry that passes the check, skipping null
 * entries.
 */
#include "VY_StartupSearch.h"

#include "GLO_Exception.h"

namespace vy {

namespace {

bool Qualifies(dvx::Device_t& device, std::uint32_t unitId) {
    try {
        const dvx::DataTypes_t& types = device.GetDataTypes();
        // The conditions run left to right, so a device lacking either data type is not asked for
        // its unit id.
        return types.contains(UnitIdDataTypeA) && types.contains(UnitIdDataTypeB) && device.GetUnitId() == unitId;
    } catch (const glo::CommunicationsError_t&) {
        return false;
    }
}

}  // namespace

dvx::Device_t* FindDeviceOfUnit(const dvx::DeviceList_t& devices, std::uint32_t unitId) {
    for (dvx::Device_t* device : devices) {
        if (device != nullptr && Qualifies(*device, unitId)) {
            return device;
        }
    }
    return nullptr;
}

}  // namespace vy
