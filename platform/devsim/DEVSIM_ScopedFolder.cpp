/*
 * Creates a uniquely named temporary folder, points VORLIX_DEVICE_DIR at it, and on destruction
 * restores the variable and deletes the folder.
 */
#include "DEVSIM_ScopedFolder.h"

#include "GLO_Exception.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace devsim {

ScopedDeviceFolder_t::ScopedDeviceFolder_t() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/skyferry-devices-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw glo::Exception_t(__FILE__, __LINE__, std::string("Cannot create a device folder"), std::string());
    }
    m_path = buffer.data();
    // Saved before the variable is overwritten; an unset variable leaves m_previous empty and is
    // unset again later.
    if (const char* previous = std::getenv("VORLIX_DEVICE_DIR"); previous != nullptr) {
        m_previous = previous;
    }
    ::setenv("VORLIX_DEVICE_DIR", m_path.c_str(), 1);
}

ScopedDeviceFolder_t::~ScopedDeviceFolder_t() {
    if (m_previous) {
        ::setenv("VORLIX_DEVICE_DIR", m_previous->c_str(), 1);
    } else {
        ::unsetenv("VORLIX_DEVICE_DIR");
    }
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace devsim
