#pragma once
// The serial GPS unit's upload rate pane in the device dialog: the five rates
// from the fastest down; the entry equal to the stored choice (letter case
// ignored) is selected, else the first.

#include "AFX_Dialog.h"

#include <optional>
#include <string>

namespace dvx {

class SerialRatePane_t : public afx::NoRegDialog_t {
public:
    static constexpr std::uint32_t TemplateId = 8409;
    static constexpr std::uint32_t RateList = 8410;

    explicit SerialRatePane_t(std::wstring stored);

    // The pane's window, built once as a child of the parent.
    QWidget* Create(QWidget* parent);
    // The selected entry's text; nothing without a selection.
    std::optional<std::wstring> GetSelection() const;

protected:
    bool OnInitDialog() override;

private:
    std::wstring m_stored;
};

}  // namespace dvx
