#pragma once
// The places on a Windows Mobile device where a map set image can go: each
// map file path the device's description proposes whose storage is there,
// named, with the free space of its storage and the size of the map file
// already at the path. Read once, when the list is built; remote API
// failures pass to the device kind.

#include "DVX_WindowsMobileLocation.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"

#include <string>
#include <vector>

namespace dvx {

class WindowsMobileLocationList_t : public glo::NonCopyable_t {
public:
    // base is the device's own folder; showFree the pane's mode.
    WindowsMobileLocationList_t(const std::wstring& basePath, const std::vector<std::wstring>& candidates,
                                bool showFree);

    void Refresh();

    const std::vector<WindowsMobileLocation_t>& GetLocations() const { return m_locations; }
    // The location saved last (its path and name): the one of both, else
    // the first of the name (a name saved alone); nothing when none.
    glo::Optional_t<std::size_t> FindSaved(const std::wstring& path, const std::wstring& name) const;
    bool ShowsFreeSpace() const { return m_showFree; }

private:
    std::vector<WindowsMobileLocation_t> m_locations;
    std::wstring m_basePath;
    std::vector<std::wstring> m_candidates;
    bool m_showFree;
};

}  // namespace dvx
