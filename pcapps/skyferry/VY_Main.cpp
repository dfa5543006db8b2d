// Skyferry: the flight plan wizard.

#include "GLO_String.h"
#include "VY_Application.h"
#include "VY_ProgramServices.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Skyferry"));
    // The arguments as the user gave them, after Qt took its own.
    std::vector<std::wstring> arguments;
    const QStringList qtArguments = QApplication::arguments();
    for (qsizetype i = 1; i < qtArguments.size(); ++i) {
        arguments.push_back(qtArguments[i].toStdWString());
    }
    try {
        vy::ProgramServices_t services;
        vy::Application_t application(services, std::move(arguments));
        application.InitInstance();
    } catch (const std::exception& failure) {
        // Only a failure while showing another one gets here.
        std::fprintf(stderr, "skyferry: %s\n", failure.what());
        return 1;
    }
    return 0;
}
