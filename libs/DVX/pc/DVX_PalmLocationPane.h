#pragma once
// The Palm handheld's storage location pane in the device dialog: "Internal
// Storage" first, then the user's storage locations as the Palm desktop
// lists them. The item equal to the stored choice (letter case ignored) is
// selected, else the first.

#include "AFX_Dialog.h"

#include <optional>
#include <string>
#include <vector>

namespace dvx {

class PalmLocationPane_t : public afx::NoRegDialog_t {
public:
    static constexpr std::uint32_t TemplateId = 8411;
    static constexpr std::uint32_t LocationList = 8412;

    PalmLocationPane_t(std::vector<std::wstring> locations, std::wstring stored);

    // The pane's window, built once as a child of the parent.
    QWidget* Create(QWidget* parent);
    // The selected item's text; nothing without a selection.
    std::optional<std::wstring> GetSelection() const;

protected:
    bool OnInitDialog() override;

private:
    std::vector<std::wstring> m_locations;
    std::wstring m_stored;
};

}  // namespace dvx
