#include "DEVSIM_Driver.h"

#include "DEVSIM_DeviceFile.h"
#include "DEVSIM_Devices.h"
#include "USB_DeviceDriver.h"
#include "WIN_Error.h"

#include <memory>

namespace devsim {

namespace {

class SimulatedFile_t : public usb::DeviceFileIntf_t {
public:
    explicit SimulatedFile_t(Handle_t handle) : m_handle(handle) {}
    SimulatedFile_t(const SimulatedFile_t&) = delete;
    SimulatedFile_t& operator=(const SimulatedFile_t&) = delete;
    ~SimulatedFile_t() override { CloseDevice(m_handle); }

    // The simulated programmer answers at once: there is nothing to wait for.
    std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                          std::uint32_t& done, const usb::DriverWait_t&) override {
        done = 0;
        return DeviceIoControl(m_handle, code, in, inSize, out, outSize, &done) ? win::ErrorSuccess
                                                                               : win::GetLastError();
    }
    // The programmers have no stream pipes.
    std::uint32_t Read(void*, std::uint32_t, std::uint32_t& done, const usb::DriverWait_t&) override {
        done = 0;
        return win::ErrorInvalidFunction;
    }
    std::uint32_t Write(const void*, std::uint32_t, std::uint32_t& done, const usb::DriverWait_t&) override {
        done = 0;
        return win::ErrorInvalidFunction;
    }
    bool IsValid() const override { return IsOpenDevice(m_handle); }

private:
    const Handle_t m_handle;
};

class SimulatorDriver_t : public usb::DeviceDriverIntf_t {
public:
    std::unique_ptr<usb::DeviceFileIntf_t> Open(const std::wstring& path, std::uint32_t& error) override {
        const Handle_t handle = OpenDevice(path);
        if (handle == InvalidHandle) {
            error = win::GetLastError();
            return nullptr;
        }
        error = win::ErrorSuccess;
        return std::make_unique<SimulatedFile_t>(handle);
    }

    std::vector<std::wstring> List(const std::wstring& prefix) override {
        std::vector<std::wstring> paths;
        for (const std::string& name : ListDevices()) {
            std::wstring path = DevicePathPrefix + std::wstring(name.begin(), name.end());
            if (path.compare(0, prefix.size(), prefix) == 0) {
                paths.push_back(std::move(path));
            }
        }
        return paths;
    }
};

}  // namespace

void RegisterDriver() { usb::RegisterSimulatorDriver(std::make_shared<SimulatorDriver_t>()); }

}  // namespace devsim
