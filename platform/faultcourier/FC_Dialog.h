#pragma once
// What FaultCourier shows a user who has a display: which program failed, its
// failure's message, and where the report was filed - or why it could not be
// and where the log stays (the path selectable, so it can be copied into a
// mail or a file manager). The dialog is never wider than the screen: the
// message wraps anywhere, also inside a word longer than a line.

#include "FC_Courier.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QDialog;

namespace fc {

struct Failure_t {
    std::string message;   // the error's message text; may be empty
    std::string location;  // "<source file>:<line>"; may be empty
};

// The last error of a report file. None when the file is larger than a
// report can reasonably be, is not well-formed XML, or holds no error.
std::optional<Failure_t> LastFailure(const std::filesystem::path& report);
// The same for a report's bytes; with fatalOnly, the last error that did
// not leave the program running (the application marks those it only logs
// "Nonfatal error log").
std::optional<Failure_t> LastFailureIn(const std::string& report, bool fatalOnly = false);

// Whether a window can be shown: a desktop display is named and Qt is not
// asked for a platform without one (offscreen, minimal).
bool HasDisplay();

// The dialog telling of a filed report.
std::unique_ptr<QDialog> MakeFiledDialog(const std::string& appName, const std::optional<Failure_t>& failure,
                                         const std::filesystem::path& filedAs);
// The dialog telling of a report that could not be filed: the reason, and
// the log that stays for the next start (or to be sent by hand).
std::unique_ptr<QDialog> MakeUnfiledDialog(const std::string& appName, const std::optional<Failure_t>& failure,
                                           const std::string& reason, const std::filesystem::path& log);
// The dialog telling of a log that was refused: nothing of it is shown, as
// anyone could have written it, and it is never filed; the reason, and where
// it lies.
std::unique_ptr<QDialog> MakeRefusedDialog(const std::string& appName, const std::string& reason,
                                           const std::filesystem::path& log);
// The dialog for what became of the report after a failure: filed (its
// copy's failure), refused, or not filed (the log's failure; it stays for the
// next start).
std::unique_ptr<QDialog> MakeResultDialog(const std::string& appName, const Result_t& result,
                                          const std::filesystem::path& log);
// The dialog at the application's start after FaultCourier filed a report
// that an earlier run ended with (a crash the application logged at this
// start, or a failure whose report could not be filed then): that run's
// failure and where the report went.
std::unique_ptr<QDialog> MakeEarlierRunDialog(const std::string& appName, const Failure_t& failure,
                                              const std::filesystem::path& filedAs);

// The dialog of a filed report whose dialog the user never closed (the
// session ended while it was up, FC_Courier.h), told again at a start as an
// earlier run's failure; null when the report holds none.
std::unique_ptr<QDialog> MakeUntoldDialog(const std::string& appName, const std::filesystem::path& filedAs);

// What a user at a display is shown once FaultCourier is done: after a
// failure (mode 0) what became of the report, always; at a start (mode 1)
// the earlier run's failure, when a report was filed that holds one (a
// report of non-fatal errors alone is filed without a word). Null: nothing.
// Needs the Qt application only when it answers a dialog.
std::unique_ptr<QDialog> MakeDialogAfterFiling(unsigned mode, const std::string& appName, const Result_t& result,
                                               const std::filesystem::path& log);
// Whether MakeDialogAfterFiling answers a dialog (no Qt needed to ask).
bool IsToldAfterFiling(unsigned mode, const Result_t& result);

}  // namespace fc
