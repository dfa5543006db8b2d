#include "AFX_DialogTemplate.h"

#include "AFX_DialogResource.h"
#include "WIN_Error.h"
#include "WIN_LoadCustomResource.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace afx {

namespace {

struct Templates_t {
    std::mutex mutex;
    // Read from resources, by number and the resource's bytes: the selected
    // module may change (a test switches libraries), and the bytes tell one
    // module's resource from another's whatever the addresses. Entries are
    // never removed, so references to them stay valid.
    std::map<std::pair<std::uint32_t, std::string>, DialogTemplate_t> fromResources;
    // Registered in code.
    std::map<std::uint32_t, DialogTemplate_t> registered;
};

// Built on first use, so registrations from other sources' static objects
// find it whatever the order of their initialisation.
Templates_t& Templates() {
    static Templates_t templates;
    return templates;
}

// The bytes of the dialog resource with the number; none when the resource
// module carries no such resource (or no resources at all).
std::optional<std::string> FindDialogResource(std::uint32_t id) {
    try {
        const win::MemoryBlock_t block = win::LoadCustomResource(id, DialogResourceType);
        return std::string(reinterpret_cast<const char*>(block.data), block.size);
    } catch (const win::Error_t& e) {
        if (e.GetCode() == win::ErrorResourceNameNotFound || e.GetCode() == win::ErrorResourceTypeNotFound) {
            return std::nullopt;
        }
        throw;
    }
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate_t& dialogTemplate) {
    Templates_t& templates = Templates();
    const std::lock_guard lock(templates.mutex);
    templates.registered.insert_or_assign(dialogTemplate.id, dialogTemplate);
}

const DialogTemplate_t& GetDialogTemplate(std::uint32_t id) {
    std::optional<std::string> resource = FindDialogResource(id);
    Templates_t& templates = Templates();
    const std::lock_guard lock(templates.mutex);
    if (resource) {
        auto key = std::make_pair(id, std::move(*resource));
        auto found = templates.fromResources.find(key);
        if (found == templates.fromResources.end()) {
            DialogTemplate_t parsed = ParseDialogResource(key.second, id);
            found = templates.fromResources.emplace(std::move(key), std::move(parsed)).first;
        }
        return found->second;
    }
    const auto found = templates.registered.find(id);
    if (found == templates.registered.end()) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorResourceNameNotFound);
    }
    // Entries of a std::map stay where they are; a replacement assigns in place.
    return found->second;
}

}  // namespace afx
