#pragma once
// FaultCourier: takes an application's error-report log and files it.
//
//   faultcourier /Mode <0|1> /AppName <application name>
//
// The log is "ErrorReport.xml" in the folder "Vorlix Error Reporting" of the
// application's private temporary folder: the application's name in
// $XDG_RUNTIME_DIR when that is the user's folder, else "<name>-<user id>" in
// $TMPDIR or /tmp (or, when anything but a folder of the user's own has that
// name, the first "<name>-<user id>-XXXXXX" of the user's own). FaultCourier
// holds it alone (as the application's reporters do while they write), keeps
// a dated copy of it in the user's data folder,
// $XDG_DATA_HOME/vorlix/FaultCourier/<application name>/ (default
// ~/.local/share), prints where, and only then empties and removes the log.
// Mode 0 comes after a fatal error was logged, mode 1 at the application's
// start, for a log left over from an earlier run; with nothing to file, mode 1
// says nothing.
//
// A filed report whose failure a dialog is about to tell stays untold until
// the user has closed that dialog: an empty mark "Untold-<copy's name>" beside
// the copy, taken away then. A session that ends while the dialog is up
// leaves the mark, and the next start (mode 1) tells that report again.

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fc {

struct Options_t {
    unsigned mode = 0;
    std::string appName;
};

// The switches are "/Mode" and "/AppName" (case ignored), each followed by its
// value. The mode is 0 or 1; the name must be usable as a folder name (not
// empty, ".", ".." or holding "/"), since it names the application's folders.
// Nothing usable: no value, and the reason in error.
std::optional<Options_t> ParseArguments(int argc, const char* const* argv, std::string& error);

struct Folders_t {
    std::filesystem::path temporary;  // the user's temporary folder
    std::filesystem::path data;       // the user's data folder
    std::filesystem::path runtime;    // the user's runtime folder; may be empty
};

// $TMPDIR when it is an absolute path, else /tmp; $XDG_DATA_HOME when it is
// absolute, else $HOME/.local/share; $XDG_RUNTIME_DIR when it is a folder of
// this user.
Folders_t FoldersFromEnvironment();

// The application's private temporary folder.
std::filesystem::path ApplicationFolder(const Folders_t& folders, const std::string& appName);

std::filesystem::path LogPath(const Folders_t& folders, const std::string& appName);
std::filesystem::path CopyFolder(const Folders_t& folders, const std::string& appName);
// "ErrorReport-<yyyymmdd>T<hhmmss>Z.xml" for the time in UTC.
std::string CopyName(std::time_t time);

// Refused: the log lies in a folder that is not this user's private one, so
// anyone could have written it; it is neither read nor filed, now or later.
enum class Outcome_t { Filed, NothingToFile, Busy, Failed, Refused };

struct Result_t {
    Outcome_t outcome = Outcome_t::Failed;
    std::filesystem::path copy;  // when filed
    std::string error;           // when busy or failed
};

// Called with the number of the attempt that found the log busy; waits a
// little and answers whether to try again.
using WaitWhileBusy_t = std::function<bool(unsigned attempt)>;

// Files the application's log: a dated copy (a number added when that name is
// taken), then the log emptied and removed. A log that stays busy, or a copy
// that cannot be written, leaves the log as it was. An application folder that
// is not a private folder of this user is refused (Refused).
Result_t FileReport(const Options_t& options, const Folders_t& folders, const WaitWhileBusy_t& waitWhileBusy,
                    std::time_t now);

// The last step of filing, once the copy is on the disk: the log, held
// alone through the descriptor, is emptied and removed. A log that is
// emptied or goes is filed (a reporter that waited for it finds it empty or
// gone); one that stays whole would be filed again at the next start, so the
// copy is taken back and the report is not filed (Failed, the reason in
// error).
Outcome_t EndFiling(int log, const std::filesystem::path& path, const std::filesystem::path& copy,
                    std::string& error);

// The filed report's mark while its dialog is shown, and its end once the
// user closed it. A mark that cannot be made only loses the telling again.
void MarkUntold(const std::filesystem::path& copy);
void MarkTold(const std::filesystem::path& copy);
// The filed reports whose dialog was never closed, oldest first; a mark whose
// report is gone is taken away.
std::vector<std::filesystem::path> UntoldReports(const Folders_t& folders, const std::string& appName);

}  // namespace fc
