#pragma once
// The Windows Mobile device kind's pane: its location list, read once, and
// the handhelds' location pane over it.

#include "DVX_WindowsMobileLocationList.h"
#include "GLO_NonCopyable.h"
#include "pc/PPD_SettingsDialog.h"

namespace dvx {

class WindowsMobileLocationPane_t : public glo::NonCopyable_t {
public:
    WindowsMobileLocationPane_t(QWidget* parent, const std::wstring& basePath,
                                const std::vector<std::wstring>& candidates, bool showFree,
                                const std::wstring& preselected);

    // A copy of the selected location; nothing when the list is empty.
    glo::Optional_t<WindowsMobileLocation_t> GetSelectedLocation() const;

    const WindowsMobileLocationList_t& GetList() const { return m_list; }
    ppd::SettingsDialog_t& GetPane() { return m_pane; }

private:
    WindowsMobileLocationList_t m_list;
    ppd::SettingsDialog_t m_pane;
};

}  // namespace dvx
