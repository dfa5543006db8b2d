#include "PPD_Device.h"

#include "PPD_Connection.h"
#include "PPD_Exception.h"

#include <mutex>
#include <utility>

namespace ppd {

namespace {

std::mutex g_factoryLock;
DeviceFactory_t g_factory;

}  // namespace

std::unique_ptr<Device_t> CreateDevice() {
    DeviceFactory_t factory;
    {
        const std::lock_guard<std::mutex> hold(g_factoryLock);
        factory = g_factory;
    }
    // Without the remote API no handheld can be reached.
    if (!factory) {
        throw InitializationError_t(__FILE__, __LINE__, Connection_t::Instance().GetName());
    }
    return factory();
}

void SetDeviceFactory(DeviceFactory_t factory) {
    const std::lock_guard<std::mutex> hold(g_factoryLock);
    g_factory = std::move(factory);
}

}  // namespace ppd
