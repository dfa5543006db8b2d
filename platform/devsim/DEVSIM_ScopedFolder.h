#pragma once
// Test support: a fresh, private device folder that $VORLIX_DEVICE_DIR points
// to for the object's lifetime, so no test touches the user's own devices.

#include <filesystem>
#include <optional>
#include <string>

namespace devsim {

class ScopedDeviceFolder_t {
public:
    ScopedDeviceFolder_t();
    ~ScopedDeviceFolder_t();
    ScopedDeviceFolder_t(const ScopedDeviceFolder_t&) = delete;
    ScopedDeviceFolder_t& operator=(const ScopedDeviceFolder_t&) = delete;

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previous;
};

}  // namespace devsim
