/*
 * Hands out and stores the category names through registry values that are opened late. The
 * constructor just keeps the parent key; GetNames and SetName take the lock and then call Load,
 * which builds Values_t, resets over-long names and fills m_names with pointers into it. Both
 * methods then work through those pointers, and SetName ends by telling the listeners. Load takes
 * no lock of its own, so a new caller must hold m_lock first.
 */
#include "WDB_WaypointCategoryNames.h"

#include "GLO_Exception.h"
#include "WIN_Utilities.h"

#include <optional>

namespace wdb {

// The key and its sixteen values, built on first use.
struct WaypointCategoryNames_t::Values_t {
    explicit Values_t(const win::RegKey_t& parent) : key(parent, L"WaypointCategoryNames") {
        for (std::size_t i = 0; i < Count; ++i) {
            const win::ResourceString_t text(FirstDefaultText + static_cast<std::uint32_t>(i), __FILE__, __LINE__);
            names[i].emplace(key, L"Category" + std::to_wstring(i + 1), text.GetText());
        }
    }

    // Declared before the names, so it is constructed before them and destroyed after them.
    win::RegKey_t key;
    std::array<std::optional<win::RegValue_t<std::wstring>>, Count> names;
};

WaypointCategoryNames_t& WaypointCategoryNames_t::Instance() {
    static WaypointCategoryNames_t names(win::GetProgramSettingsKey());
    return names;
}

WaypointCategoryNames_t::WaypointCategoryNames_t(const win::RegKey_t& parent) : m_parent(parent) {}

// Defined here because the unique_ptr needs the complete Values_t to delete it.
WaypointCategoryNames_t::~WaypointCategoryNames_t() = default;

void WaypointCategoryNames_t::Load() {
    if (!m_names.empty()) {
        return;
    }
    if (!m_values) {
        m_values = std::make_unique<Values_t>(m_parent);
    }
    for (std::optional<win::RegValue_t<std::wstring>>& name : m_values->names) {
        GLO_ASSERT(name->GetDefault().IsSet());
        if (name->GetValue().size() > MaxNameLength) {
            name->Set(name->GetDefault().Get());
        }
        // The pointers stay valid because m_values is not replaced once it is made.
        m_names.push_back(&*name);
    }
}

std::vector<std::wstring> WaypointCategoryNames_t::GetNames() {
    const win::CriticalSectionLock_t lock(m_lock);
    Load();
    std::vector<std::wstring> names;
    names.reserve(Count);
    for (const win::RegValue_t<std::wstring>* name : m_names) {
        names.push_back(name->GetValue());
    }
    return names;
}

void WaypointCategoryNames_t::SetName(std::size_t index, const std::wstring& text) {
    GLO_ASSERT(index < Count);
    const win::CriticalSectionLock_t lock(m_lock);
    Load();
    // Length is not checked here: a text of 20 characters is stored whole, and goes back to the
    // default when another object loads it.
    m_names[index]->Set(text);
    for (Listener_t* listener : m_listeners) {
        listener->CategoryNameChanged(index);
    }
}

void WaypointCategoryNames_t::AddListener(Listener_t& listener) {
    const win::CriticalSectionLock_t lock(m_lock);
    // Adding a listener twice leaves one entry, so it is told once and one removal is enough.
    m_listeners.insert(&listener);
}

void WaypointCategoryNames_t::RemoveListener(Listener_t& listener) {
    const win::CriticalSectionLock_t lock(m_lock);
    m_listeners.erase(&listener);
}

}  // namespace wdb
