#pragma once
// The name of an object that cross-thread calls are addressed to.

#include <compare>
#include <cstdint>
#include <string>

namespace dio {

struct ObjectId_t {
    std::string ClassName;
    std::uint32_t Instance = 0;

    // By class name byte by byte (a prefix first), then by instance.
    friend auto operator<=>(const ObjectId_t&, const ObjectId_t&) = default;
    friend bool operator==(const ObjectId_t&, const ObjectId_t&) = default;
};

// The class names of the three targets the program reaches from workers, each
// with instance 1.
extern const char* const ProgressDlgClass;  // "ProgressDlgClass": tui::ProgressDlgIntf_t
extern const char* const MessageBoxClass;   // "MessageBoxClass": tui::MessageBoxIntf_t
extern const char* const FatalDialogClass;  // "FatalDialogClass": err::FatalDialogIntf_t

// The window message that carries a call (WM_APP + 1); every window that
// serves calls handles it.
inline constexpr std::uint32_t CallMessage = 0x8001;

}  // namespace dio
