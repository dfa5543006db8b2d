#pragma once
// Test support: a fresh, private PDA folder that $VORLIX_PDA_DIR points to
// for the object's lifetime, with a simulated Palm desktop installed in it
// and put behind the Palm layer in place of the one there before.

#include "PDASIM_PalmDesktop.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pdasim {

class ScopedPalmDesktop_t {
public:
    ScopedPalmDesktop_t();
    ~ScopedPalmDesktop_t();
    ScopedPalmDesktop_t(const ScopedPalmDesktop_t&) = delete;
    ScopedPalmDesktop_t& operator=(const ScopedPalmDesktop_t&) = delete;

    const std::filesystem::path& GetPath() const { return m_path; }
    PalmDesktop_t& Desktop() { return *m_desktop; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previous;
    plm::DesktopIntf_t* m_previousDesktop = nullptr;
    std::optional<PalmDesktop_t> m_desktop;
};

}  // namespace pdasim
