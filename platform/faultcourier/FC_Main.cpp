// FaultCourier, the stand-in for the outside error-reporting program (see
// FC_Courier.h); after a failure it also shows a dialog when a display is
// there, whether the report could be filed or not, and at the application's
// start one of an earlier run's failure it filed (FC_Dialog.h), after those
// of reports whose dialog a session's end closed before the user did. Exit
// status: 0 filed or nothing to file, 2 usage, 3 the log stayed busy, 4 the
// report could not be filed.

#include "FC_Courier.h"
#include "FC_Dialog.h"

#include <QApplication>
#include <QDialog>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>
#include <cstdio>
#include <thread>

namespace {

constexpr int UsageError = 2;
constexpr int BusyError = 3;
constexpr int FilingError = 4;

// The application holds the log only while it writes a report.
constexpr unsigned BusyAttempts = 50;
constexpr std::chrono::milliseconds BusyPause{100};

const char* const Usage = "usage: faultcourier /Mode <0|1> /AppName <application name>\n";

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<fc::Options_t> options = fc::ParseArguments(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "faultcourier: %s\n%s", error.c_str(), Usage);
        return UsageError;
    }
    const fc::Folders_t folders = fc::FoldersFromEnvironment();
    const bool display = fc::HasDisplay();
    // Told at a start, before what this filing adds.
    const std::vector<std::filesystem::path> untold =
        options->mode == 1 && display ? fc::UntoldReports(folders, options->appName)
                                      : std::vector<std::filesystem::path>();
    const fc::Result_t result = fc::FileReport(
        *options, folders,
        [](unsigned attempt) {
            if (attempt >= BusyAttempts) {
                return false;
            }
            std::this_thread::sleep_for(BusyPause);
            return true;
        },
        std::time(nullptr));
    // A filed report stays untold until its dialog is closed: a session's
    // end while it is up leaves it for the next start. Marked at once.
    const bool told = display && fc::IsToldAfterFiling(options->mode, result);
    const bool filed = result.outcome == fc::Outcome_t::Filed;
    if (told && filed) {
        fc::MarkUntold(result.copy);
    }
    int status = 0;
    if (result.outcome == fc::Outcome_t::NothingToFile) {
        if (options->mode == 0) {
            std::printf("FaultCourier: %s has no error report to file\n", options->appName.c_str());
        }
    } else if (result.outcome == fc::Outcome_t::Filed) {
        std::printf("FaultCourier: the error report of %s is filed as %s\n", options->appName.c_str(),
                    result.copy.c_str());
        std::fflush(stdout);
    } else if (result.outcome == fc::Outcome_t::Busy) {
        std::fprintf(stderr, "faultcourier: the error report is in use, left for the next time: %s\n",
                     result.error.c_str());
        status = BusyError;
    } else {
        std::fprintf(stderr, "faultcourier: %s\n", result.error.c_str());
        status = FilingError;
    }
    // After a failure (mode 0) a user at a desktop is shown what happened,
    // whether the report could be filed or not: the application's window is
    // gone already. At a start (mode 1) the user hears of a run that ended
    // by a failure, a crash above all, which nothing could show then.
    if (told || !untold.empty()) {
        QApplication application(argc, argv);
        for (const std::filesystem::path& copy : untold) {
            if (const std::unique_ptr<QDialog> dialog = fc::MakeUntoldDialog(options->appName, copy)) {
                dialog->exec();
            }
            fc::MarkTold(copy);
        }
        if (told) {
            fc::MakeDialogAfterFiling(options->mode, options->appName, result, fc::LogPath(folders, options->appName))
                ->exec();
            if (filed) {
                fc::MarkTold(result.copy);
            }
        }
    }
    return status;
}
