#pragma once
// A worker's message box: carries each call to the dialog that serves
// "MessageBoxClass" and, for Show, waits for the button the user pressed.

#include "DIO_Proxy.h"
#include "TUI_MessageBoxIntf.h"

namespace tui {

class ProxyMessageBox_t : public MessageBoxIntf_t, public dio::Proxy_t {
public:
    explicit ProxyMessageBox_t(const dio::ReferenceIntf_t& reference);

    // Method 0; returns the button id.
    std::uint32_t Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override;
    // Method 1, one-way: returns once the call is on its way.
    void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override;
};

}  // namespace tui
