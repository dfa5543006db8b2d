#pragma once
// How the image threads end a failed transfer: one family of handlers, tried
// in a fixed order, each showing one message (or a fatal report) and closing
// the progress dialog without completion.

#include "ERR_FatalDialogIntf.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"

#include <cstdint>
#include <string>

namespace bio {

// Texts of the image threads.
namespace text {
inline constexpr std::uint32_t NoScreenDownload = 8600;
inline constexpr std::uint32_t ReceivingScreenShot = 8601;
inline constexpr std::uint32_t UsbNoResponse = 8603;
inline constexpr std::uint32_t SerialNoResponse = 8604;
inline constexpr std::uint32_t UnknownError = 8605;
inline constexpr std::uint32_t UnitErrorStatus = 8606;
inline constexpr std::uint32_t UnitRefused = 8607;
inline constexpr std::uint32_t CommunicationsError = 8608;
inline constexpr std::uint32_t SendingBitmaps = 8609;
inline constexpr std::uint32_t UnsupportedImages = 8610;
inline constexpr std::uint32_t IncompatibleImages = 8611;
inline constexpr std::uint32_t InvalidBitmap = 8612;
inline constexpr std::uint32_t ReceivingBitmaps = 8614;
inline constexpr std::uint32_t SendingBitmap = 8615;
inline constexpr std::uint32_t ReceivingBitmap = 8616;
inline constexpr std::uint32_t CompatibilitySteps = 8617;
inline constexpr std::uint32_t IncompatibleFile = 8618;
// A received image that could not be saved: a line per file with the reason.
inline constexpr std::uint32_t ImagesNotSaved = 8619;
// Those a full disk left unfetched, after 8619: a line per file.
inline constexpr std::uint32_t ImagesNotReceived = 8620;
}  // namespace text

// The status control of the progress dialogs.
inline constexpr std::uint32_t StatusItem = 5882;

enum class ImageThread_t { ScreenShot, SingleImage, ImageList };

struct ThreadReport_t {
    ImageThread_t thread = ImageThread_t::ScreenShot;
    tui::ProgressDlgIntf_t* dialog = nullptr;
    tui::MessageBoxIntf_t* messageBox = nullptr;
    // The reporter on the dialog's thread, and the one shown on the worker
    // itself when the cross-thread calls have failed.
    err::FatalDialogIntf_t* fatal = nullptr;
    err::FatalDialogIntf_t* localFatal = nullptr;
    // 8603 for a USB unit, 8604 for a serial one.
    std::uint32_t noResponseText = text::UsbNoResponse;
    // The lines of 8611 (a tab, a file name, a line feed): the file of a
    // single-image transfer, every file of a list.
    std::wstring imageName;
};

// Call inside a catch block: shows what the handlers show for the exception
// in flight. Never throws; when showing or closing fails, it stops there.
void ReportImageFailure(const ThreadReport_t& report) noexcept;

}  // namespace bio
