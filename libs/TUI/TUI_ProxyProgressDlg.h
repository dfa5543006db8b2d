#pragma once
// A worker's progress dialog: each operation is packed and carried to the
// dialog that serves "ProgressDlgClass", and waits until it has been made
// there.

#include "DIO_Proxy.h"
#include "TUI_ProgressDlgIntf.h"

namespace tui {

class ProxyProgressDlg_t : public ProgressDlgIntf_t, public dio::Proxy_t {
public:
    explicit ProxyProgressDlg_t(const dio::ReferenceIntf_t& reference);

    void SetItemText(std::uint32_t controlId, const std::wstring& text) override;
    void ShowItem(std::uint32_t controlId, std::uint32_t command) override;
    void SetPosition(std::uint32_t position) override;
    void SetTitle(const std::wstring& title) override;
    void CenterOnParent() override;
    void Collapse() override;
    void ShowProgressBar() override;
    void HideProgressBar() override;
    void StartIndefinite() override;
    void StopIndefinite() override;
    void DisableCancel() override;
    void EnableCancel() override;
    void HideCancel() override;
    void ShowCancel() override;
    void ShowComplete() override;
    void Close() override;

private:
    void CallWithoutArguments(std::uint32_t method);
};

}  // namespace tui
