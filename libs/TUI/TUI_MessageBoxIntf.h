#pragma once
// What code asks of a message box, on any thread: on the UI thread the object
// behind it is a tui::MessageBox_t, on a worker a tui::ProxyMessageBox_t that
// has the box shown on the UI thread of the dialog that started the worker.

#include <cstdint>
#include <string>

namespace tui {

// The type flags of a message box (the system's MB_ values): buttons, icon and
// default button, combined with |.
inline constexpr std::uint32_t MbOk = 0x0;
inline constexpr std::uint32_t MbOkCancel = 0x1;
inline constexpr std::uint32_t MbAbortRetryIgnore = 0x2;
inline constexpr std::uint32_t MbYesNoCancel = 0x3;
inline constexpr std::uint32_t MbYesNo = 0x4;
inline constexpr std::uint32_t MbRetryCancel = 0x5;
inline constexpr std::uint32_t MbIconError = 0x10;
inline constexpr std::uint32_t MbIconQuestion = 0x20;
inline constexpr std::uint32_t MbIconExclamation = 0x30;
inline constexpr std::uint32_t MbIconInformation = 0x40;
inline constexpr std::uint32_t MbDefButton1 = 0x000;
inline constexpr std::uint32_t MbDefButton2 = 0x100;
inline constexpr std::uint32_t MbDefButton3 = 0x200;

inline constexpr std::uint32_t MbTypeMask = 0xF;
inline constexpr std::uint32_t MbIconMask = 0xF0;
inline constexpr std::uint32_t MbDefMask = 0xF00;

// The ids of the buttons a box answers with.
inline constexpr std::uint32_t IdOk = 1;
inline constexpr std::uint32_t IdCancel = 2;
inline constexpr std::uint32_t IdAbort = 3;
inline constexpr std::uint32_t IdRetry = 4;
inline constexpr std::uint32_t IdIgnore = 5;
inline constexpr std::uint32_t IdYes = 6;
inline constexpr std::uint32_t IdNo = 7;

class MessageBoxIntf_t {
public:
    virtual ~MessageBoxIntf_t() = default;
    // Shows the text with the type's buttons and icon and returns the id of
    // the button pressed; helpId 0 for none.
    virtual std::uint32_t Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) = 0;
    // The same box; the answer is dropped.
    virtual void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) = 0;

protected:
    MessageBoxIntf_t() = default;
    MessageBoxIntf_t(const MessageBoxIntf_t&) = default;
    MessageBoxIntf_t& operator=(const MessageBoxIntf_t&) = default;
};

}  // namespace tui
