// skyferry-setup: the installer on the medium.
//
//   skyferry-setup [medium root/]            the install browser
//   skyferry-setup --install PACKAGE [--quiet] [NAME=value ...]
//   skyferry-setup --uninstall [PACKAGE] [--quiet]
//   skyferry-setup --install-drivers aviation
//
// VORLIX_ROOT_PREFIX moves /opt, /etc, /usr/local/share and /var/lib below a
// folder, so that the system-wide form can be tried without touching the
// system.

#include "InstallActions.h"
#include "InstallerEngine.h"
#include "PlatformFacts.h"
#include "SetupApp.h"
#include "SetupResources.h"
#include "SetupText.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>

namespace {

class PrefixedFacts : public CPlatformFacts {
public:
    explicit PrefixedFacts(std::string prefix) : m_prefix(std::move(prefix)) {}
    std::string GetRootPrefix() const override { return m_prefix; }

private:
    std::string m_prefix;
};

int PackageStep(int argc, char** argv) {
    const std::string mode = argv[1];
    if (mode == "--install-drivers") {
        return argc == 3 && std::strcmp(argv[2], "aviation") == 0 && CInstallActions::InstallAviationDrivers() ? 0 : 1;
    }
    CPackageInstaller engine;
    if (mode == "--uninstall") {
        const bool removed = engine.RemoveProduct() == ERROR_SUCCESS;
        // The USB drivers are the system's: only the system-wide form takes
        // them away (the rules the package step recorded went with it).
        const bool drivers = CInstallActions::IsUserAdmin() && CInstallActions::RemoveDrivers();
        return removed || drivers ? 0 : 1;
    }
    if (argc < 3) {
        return 1;
    }
    CInstallerEngine::Properties properties;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        if (equals != std::string::npos && equals > 0) {
            properties.emplace_back(setuptext::Wide(argument.substr(0, equals)),
                                    setuptext::Wide(argument.substr(equals + 1)));
        }
    }
    bool hasTarget = false;
    for (const auto& [name, value] : properties) {
        hasTarget = hasTarget || name == L"TARGETDIR";
    }
    if (!hasTarget) {
        properties.emplace_back(L"TARGETDIR", installkeys::DefaultInstallDir());
    }
    const unsigned code = engine.InstallProduct(setuptext::Wide(argv[2]), properties);
    return code == ERROR_SUCCESS ? 0 : code == ERROR_SUCCESS_REBOOT_REQUIRED ? CInstallActions::ExitRestartRequired : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* prefix = std::getenv("VORLIX_ROOT_PREFIX"); prefix != nullptr && prefix[0] == '/') {
        CPlatformFacts::Replace(std::make_unique<PrefixedFacts>(prefix));
    }
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        return PackageStep(argc, argv);
    }
    QApplication application(argc, argv);
    setupres::LoadLanguageLibrary();
    CSetupApp app;
    if (!app.InitInstance()) {
        // Another Setup runs: end silently; a page missing: after its message.
        return app.Controller() == nullptr ? 0 : 1;
    }
    return QApplication::exec();
}
