#include "AFX_DialogTemplate.h"

#include "WIN_Error.h"

#include <map>
#include <mutex>

namespace afx {

namespace {

struct Templates_t {
    std::mutex mutex;
    std::map<std::uint32_t, DialogTemplate_t> byId;
};

// Built on first use, so registrations from other sources' static objects
// find it whatever the order of their initialisation.
Templates_t& Templates() {
    static Templates_t templates;
    return templates;
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate_t& dialogTemplate) {
    Templates_t& templates = Templates();
    const std::lock_guard lock(templates.mutex);
    templates.byId.insert_or_assign(dialogTemplate.id, dialogTemplate);
}

const DialogTemplate_t& GetDialogTemplate(std::uint32_t id) {
    Templates_t& templates = Templates();
    const std::lock_guard lock(templates.mutex);
    const auto found = templates.byId.find(id);
    if (found == templates.byId.end()) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorResourceNameNotFound);
    }
    // Entries of a std::map stay where they are; a replacement assigns in place.
    return found->second;
}

}  // namespace afx
