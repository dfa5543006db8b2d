#pragma once
// What a worker may do with its progress dialog. The dialog runs on the UI
// thread; a worker holds a tui::ProxyProgressDlg_t that carries each call
// there. None of the operations returns anything.

#include <cstdint>
#include <string>

namespace tui {

// Window commands for ShowItem (the system's SW_ values).
inline constexpr std::uint32_t SwHide = 0;
inline constexpr std::uint32_t SwShowNormal = 1;
inline constexpr std::uint32_t SwShowMinimized = 2;
inline constexpr std::uint32_t SwShowMaximized = 3;
inline constexpr std::uint32_t SwShowNoActivate = 4;
inline constexpr std::uint32_t SwShow = 5;

class ProgressDlgIntf_t {
public:
    virtual ~ProgressDlgIntf_t() = default;

    // The text of the control with that id.
    virtual void SetItemText(std::uint32_t controlId, const std::wstring& text) = 0;
    // Shows or hides the control with that id (an SW_ command).
    virtual void ShowItem(std::uint32_t controlId, std::uint32_t command) = 0;
    // The bar's position, a percentage.
    virtual void SetPosition(std::uint32_t position) = 0;
    virtual void SetTitle(const std::wstring& title) = 0;
    virtual void CenterOnParent() = 0;
    virtual void Collapse() = 0;
    virtual void ShowProgressBar() = 0;
    virtual void HideProgressBar() = 0;
    virtual void StartIndefinite() = 0;
    virtual void StopIndefinite() = 0;
    virtual void DisableCancel() = 0;
    virtual void EnableCancel() = 0;
    virtual void HideCancel() = 0;
    virtual void ShowCancel() = 0;
    virtual void ShowComplete() = 0;
    virtual void Close() = 0;

protected:
    ProgressDlgIntf_t() = default;
    ProgressDlgIntf_t(const ProgressDlgIntf_t&) = default;
    ProgressDlgIntf_t& operator=(const ProgressDlgIntf_t&) = default;
};

}  // namespace tui
