#pragma once
// The Windows Mobile device kind's pane: its location list, read once, and
// the handhelds' location pane over it.

#include "DVX_WindowsMobileLocationList.h"
#include "GLO_NonCopyable.h"
#include "pc/PPD_SettingsDialog.h"

namespace dvx {

class WindowsMobileLocationPane_t : public glo::NonCopyable_t {
public:
    // The location saved last is preselected: the one at the saved path,
    // else the one of the saved name.
    WindowsMobileLocationPane_t(QWidget* parent, const std::wstring& basePath,
                                const std::vector<std::wstring>& candidates, bool showFree,
                                const std::wstring& savedPath, const std::wstring& savedName);

    // The pane's window; built anew as a child of the parent when the old
    // one went with the dialog it lay in.
    QWidget* GetWindow(QWidget* parent);
    // Filled when maps are asked for, else emptied and disabled; a pane
    // whose window has gone keeps what it showed.
    void ShowFor(bool maps);
    // A copy of the selected location; nothing when the list is empty. Once
    // the window has gone, the location it showed selected last.
    glo::Optional_t<WindowsMobileLocation_t> GetSelectedLocation() const;

    const WindowsMobileLocationList_t& GetList() const { return m_list; }
    ppd::SettingsDialog_t& GetPane() { return m_pane; }

private:
    // Notes the selection as the window goes, since the transfer reads it
    // after the device dialog has closed.
    class Pane_t : public ppd::SettingsDialog_t {
    public:
        using ppd::SettingsDialog_t::SettingsDialog_t;
        const glo::Optional_t<std::size_t>& GetLastSelection() const { return m_last; }

    protected:
        void OnDestroy() override;

    private:
        glo::Optional_t<std::size_t> m_last;
    };

    WindowsMobileLocationList_t m_list;
    Pane_t m_pane;
};

}  // namespace dvx
