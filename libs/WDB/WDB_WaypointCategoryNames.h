#pragma once
// The names of the sixteen waypoint categories, kept in the registry below
// the program's settings key in "WaypointCategoryNames" as "Category1" to
// "Category16"; the defaults are the texts 7577 to 7592. A stored name longer
// than 16 characters is reset to its default when the names are loaded.
// Every operation holds the object's lock, so threads may share it.

#include "WIN_ConstRegValue.h"
#include "WIN_CriticalSection.h"
#include "WIN_RegKey.h"

#include <array>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wdb {

class WaypointCategoryNames_t {
public:
    static constexpr std::size_t Count = 16;
    static constexpr std::size_t MaxNameLength = 16;
    static constexpr std::uint32_t FirstDefaultText = 7577;

    class Listener_t {
    public:
        virtual ~Listener_t() = default;
        // After a name was stored; index 0 is "Category1".
        virtual void CategoryNameChanged(std::size_t index) = 0;
    };

    // The program's own, built on first use (safely from any thread).
    static WaypointCategoryNames_t& Instance();

    // The names of "WaypointCategoryNames" below the parent key; nothing is
    // read before the first GetNames.
    explicit WaypointCategoryNames_t(const win::RegKey_t& parent);
    WaypointCategoryNames_t(const WaypointCategoryNames_t&) = delete;
    WaypointCategoryNames_t& operator=(const WaypointCategoryNames_t&) = delete;
    ~WaypointCategoryNames_t();

    // The sixteen names, Category1 first; loaded on first use.
    std::vector<std::wstring> GetNames();
    // Stores the text (any length) for the category (index below 16, else
    // glo::Assert_t), writes it to the registry at once and tells the
    // listeners.
    void SetName(std::size_t index, const std::wstring& text);

    // Listeners are not owned and must be removed before they go.
    void AddListener(Listener_t& listener);
    void RemoveListener(Listener_t& listener);

private:
    struct Values_t;
    void Load();

    win::RegKey_t m_parent;
    std::unique_ptr<Values_t> m_values;
    std::vector<win::RegValue_t<std::wstring>*> m_names;
    std::set<Listener_t*> m_listeners;
    win::CriticalSection_t m_lock;
};

}  // namespace wdb
