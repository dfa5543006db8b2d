#pragma once
// The application's message box, shown at once on the calling thread, which
// must be the Qt GUI thread (glo::Assert_t otherwise): modal, over the active
// window, captioned with the application's display name.

#include "TUI_MessageBoxIntf.h"

namespace tui {

class MessageBox_t : public MessageBoxIntf_t {
public:
    MessageBox_t() = default;

    // Button sets MbOk .. MbRetryCancel (others show OK), the four icons, the
    // default button 1 to 3. There is no help button, so the help id has no
    // effect.
    std::uint32_t Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override;
    // Shows the box through Show, so a class that replaces Show is used.
    void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override;
};

}  // namespace tui
