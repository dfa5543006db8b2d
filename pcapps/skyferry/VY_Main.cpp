// Skyferry: the flight plan wizard.

#include "ERR_FaultRecorder.h"
#include "GLO_String.h"
#include "VY_Application.h"
#include "VY_EndSignals.h"
#include "VY_ProgramServices.h"
#include "WIN_Utilities.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // Relative folder variables name no folder of the user's: neither the
    // program nor Qt (the file dialog's history) nor what the program starts
    // may take them, so they go before anything reads them.
    win::SettleUserFolderVariables();
    // Before anything can crash, the Qt platform's start included; the
    // start-up installs it again, which does nothing more.
    try {
        err::InstallFaultRecorder();
    } catch (...) {
        // The handlers are in place all the same; the start-up tries again.
    }
    // The command line as the user gave it: Qt takes its own options out of
    // argv, yet each of them still counts as a flag of the program's.
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(glo::NarrowToWide(argv[i], glo::Utf8CodePage, true));
    }
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Skyferry"));
    // Ended by a signal, the program still ends as it always does, and then
    // says by its status which signal it was.
    const vy::EndSignals_t endSignals;
    const auto endStatus = [&endSignals](int status) {
        return endSignals.GetSignal() != 0 ? 128 + endSignals.GetSignal() : status;
    };
    try {
        vy::ProgramServices_t services;
        vy::Application_t application(services, std::move(arguments));
        application.InitInstance();
        if (application.EndedInFatalError()) {
            return endStatus(1);
        }
    } catch (const std::exception& failure) {
        // Only a failure while another one was being shown gets here.
        std::fprintf(stderr, "skyferry: %s\n", failure.what());
        return endStatus(1);
    } catch (...) {
        std::fprintf(stderr, "skyferry: unknown failure\n");
        return endStatus(1);
    }
    return endStatus(0);
}
