#include "DVX_WindowsMobileLocationList.h"

#include "GLO_String.h"
#include "PPD_File.h"
#include "PPD_Utilities.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"

#include <algorithm>

namespace dvx {

namespace {

// The first folder of a path: after a leading "/", up to the next one.
std::wstring FirstFolder(const std::wstring& path) {
    const std::size_t start = !path.empty() && path.front() == L'/' ? 1 : 0;
    const std::size_t end = path.find(L'/', start);
    return path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace

WindowsMobileLocationList_t::WindowsMobileLocationList_t(const std::wstring& basePath,
                                                         const std::vector<std::wstring>& candidates, bool showFree)
    : m_basePath(basePath), m_candidates(candidates), m_showFree(showFree) {
    Refresh();
}

void WindowsMobileLocationList_t::Refresh() {
    m_locations.clear();
    const glo::NoCaseCompare_t same(win::UserDefaultLocale());
    const bool baseInStorage = same.Equal(FirstFolder(m_basePath), L"Storage");
    for (const std::wstring& candidate : m_candidates) {
        if (candidate.empty()) {
            continue;
        }
        const std::size_t end = candidate.find(L'/', 1);
        const std::wstring storage = end == std::wstring::npos ? candidate : candidate.substr(0, end);
        ppd::FindHandle_t find;
        find.Find(storage);
        if (!find.IsValid()) {
            continue;
        }
        std::wstring name = !storage.empty() && storage.front() == L'/' ? storage.substr(1) : storage;
        // The maker's folder in the root, or the storage folder of a device
        // that keeps its own folder there, is the built-in memory.
        if (same.Equal(name, L"Vorlix") || (baseInStorage && same.Equal(name, L"Storage"))) {
            name = win::ResourceString_t(8437, __FILE__, __LINE__).GetText();
        }
        // A map file of 4 GiB or more is the room it takes: no failure.
        std::uint64_t used = 0;
        find.Find(candidate);
        if (find.IsValid()) {
            used = find.GetSize();
        }
        find.Close();
        m_locations.emplace_back(candidate, name, ppd::GetDiskFreeSpace(storage), used);
    }
    // Places of one name (two map files on one card) are told apart by their
    // paths, so that the user sees which one each row stands for.
    std::vector<std::wstring> names;
    for (const WindowsMobileLocation_t& location : m_locations) {
        names.push_back(location.GetName());
    }
    for (std::size_t i = 0; i < m_locations.size(); ++i) {
        const WindowsMobileLocation_t& location = m_locations[i];
        if (std::count(names.begin(), names.end(), names[i]) > 1) {
            m_locations[i] = WindowsMobileLocation_t(location.GetPath(), names[i] + L" (" + location.GetPath() + L")",
                                                     location.GetFreeSpace(), location.GetUsedSpace());
        }
    }
}

glo::Optional_t<std::size_t> WindowsMobileLocationList_t::FindSaved(const std::wstring& path,
                                                                    const std::wstring& name) const {
    // The place of both; else the first of the name (a name saved alone).
    const auto named = [&](const WindowsMobileLocation_t& place) { return place.GetName() == name; };
    auto found = std::find_if(m_locations.begin(), m_locations.end(), [&](const WindowsMobileLocation_t& place) {
        return !path.empty() && place.GetPath() == path && named(place);
    });
    if (found == m_locations.end()) {
        found = std::find_if(m_locations.begin(), m_locations.end(), named);
    }
    if (found == m_locations.end()) {
        return {};
    }
    return static_cast<std::size_t>(found - m_locations.begin());
}

}  // namespace dvx
