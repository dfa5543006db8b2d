/*
 * Points the PDA folder variable and the Palm layer, both shared by the whole process, at a
 * temporary folder and desktop, then puts back what was there, so nested objects must end in
 * reverse order.
 */
#include "PDASIM_ScopedFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace pdasim {

ScopedPalmDesktop_t::ScopedPalmDesktop_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pdasim-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("pdasim: cannot make a PDA folder");
    }
    m_path = pattern;
    if (const char* previous = std::getenv("VORLIX_PDA_DIR"); previous != nullptr) {
        m_previous = previous;
    }
    ::setenv("VORLIX_PDA_DIR", m_path.c_str(), 1);
    m_desktop.emplace();
    m_desktop->Install();
    m_previousDesktop = plm::GetDesktop();
    plm::SetDesktop(&*m_desktop);
}

ScopedPalmDesktop_t::~ScopedPalmDesktop_t() {
    // Members outlive this body, so the layer lets go of the desktop first.
    plm::SetDesktop(m_previousDesktop);
    if (m_previous) {
        ::setenv("VORLIX_PDA_DIR", m_previous->c_str(), 1);
    } else {
        ::unsetenv("VORLIX_PDA_DIR");
    }
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

}  // namespace pdasim
