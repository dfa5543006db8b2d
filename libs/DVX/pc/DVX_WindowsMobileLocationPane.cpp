/*
 * Joins a list of storage locations to the pane that shows them. The pane works with indexes into
 * that list, and a selection is turned back into a location here. While the window exists the pane
 * is asked directly; afterwards the index noted in OnDestroy answers.
 */
#include "DVX_WindowsMobileLocationPane.h"

#include "AFX_GetDlgItem.h"

#include <QDialog>

namespace dvx {

void WindowsMobileLocationPane_t::Pane_t::OnDestroy() {
    // Read before the base class handles the destruction, while the selection can still be asked
    // for.
    m_last = GetSelection();
    ppd::SettingsDialog_t::OnDestroy();
}

// m_pane is built from m_list's locations, so m_list must stay declared before it.
WindowsMobileLocationPane_t::WindowsMobileLocationPane_t(QWidget* parent, const std::wstring& basePath,
                                                         const std::vector<std::wstring>& candidates, bool showFree,
                                                         const std::wstring& savedPath, const std::wstring& savedName)
    : m_list(basePath, candidates, showFree), m_pane(parent, m_list.GetLocations(), showFree, savedName) {
    if (const glo::Optional_t<std::size_t> saved = m_list.FindSaved(savedPath, savedName); saved.IsSet()) {
        m_pane.Preselect(saved.Get());
    }
}

QWidget* WindowsMobileLocationPane_t::GetWindow(QWidget* parent) {
    if (m_pane.GetWindow() == nullptr) {
        m_pane.CreateChild(parent);
        afx::SetControlId(m_pane.GetWindow(), ppd::SettingsDialog_t::TemplateId);
    }
    return m_pane.GetWindow();
}

void WindowsMobileLocationPane_t::ShowFor(bool maps) {
    if (m_pane.GetWindow() == nullptr) {
        return;
    }
    const bool enabled = m_pane.IsEnabled();
    // Acts only on a change: asking for maps twice does not fill the pane again.
    if (maps && !enabled) {
        m_pane.Fill();
    } else if (!maps && enabled) {
        m_pane.Clear();
    }
}

glo::Optional_t<WindowsMobileLocation_t> WindowsMobileLocationPane_t::GetSelectedLocation() const {
    const std::vector<WindowsMobileLocation_t>& locations = m_list.GetLocations();
    if (locations.empty()) {
        return {};
    }
    const glo::Optional_t<std::size_t> index =
        m_pane.GetWindow() != nullptr ? m_pane.GetSelection() : m_pane.GetLastSelection();
    // With three locations, indexes 0 to 2 pass; a larger one yields nothing instead of reading
    // past the end.
    if (!index.IsSet() || index.Get() >= locations.size()) {
        return {};
    }
    return locations[index.Get()];
}

}  // namespace dvx
