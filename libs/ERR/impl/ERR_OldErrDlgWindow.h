#pragma once
// The Qt window of the built-in error dialog (template 5609). Qt code only:
// the dialog itself (ERR_OldErrDlg.h) keeps Qt out of its callers.

#include <QDialog>

#include <memory>

namespace err {
class OldErrDlg_t;
}

namespace err::impl {

// Control ids of the template; each control carries its id as object name.
inline constexpr int CopyButtonId = 5604;
inline constexpr int InformationId = 5605;
inline constexpr int IntroductionId = 5610;
inline constexpr int OkButtonId = 1;

// The window with its texts set, not shown yet. The dialog must outlive it.
std::unique_ptr<QDialog> CreateOldErrDlgWindow(const OldErrDlg_t& dialog, QWidget* parent);

}  // namespace err::impl
