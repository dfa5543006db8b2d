#include "DVX_WindowsMobileLocationPane.h"

namespace dvx {

WindowsMobileLocationPane_t::WindowsMobileLocationPane_t(QWidget* parent, const std::wstring& basePath,
                                                         const std::vector<std::wstring>& candidates, bool showFree,
                                                         const std::wstring& preselected)
    : m_list(basePath, candidates, showFree), m_pane(parent, m_list.GetLocations(), showFree, preselected) {}

glo::Optional_t<WindowsMobileLocation_t> WindowsMobileLocationPane_t::GetSelectedLocation() const {
    const std::vector<WindowsMobileLocation_t>& locations = m_list.GetLocations();
    if (locations.empty()) {
        return {};
    }
    const glo::Optional_t<std::size_t> index = m_pane.GetSelection();
    if (!index.IsSet() || index.Get() >= locations.size()) {
        return {};
    }
    return locations[index.Get()];
}

}  // namespace dvx
