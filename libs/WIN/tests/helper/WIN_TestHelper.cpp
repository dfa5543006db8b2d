// A second process for the WIN tests: writes to the registry, the debug trace
// and the user's folders as a program of its own would.
//
//   registry-write <key below HKEY_CURRENT_USER> <value prefix> <count>
//   set-setting <value name> <type> <hex bytes>   in the program's settings key
//   has-setting <value name>                      exit 0 when the program's settings key has it, else 1
//   exception <message>                           builds (and catches) one exception
//   usb-trace <text>                              one line to the "Usb" channel
//   user-start                                    what a program's start does with the user's
//                                                 hive: prints each hive set aside ("aside
//                                                 <hive> <file>", then " lines <n>,<n>..." when
//                                                 lines were left out), then writes a setting
//   settings-check                                checks that the user's settings can be saved
//   machine-has <name>                            exit 0 when HKEY_LOCAL_MACHINE has the key, else 1
//   machine-create <name>                         creates a key below HKEY_LOCAL_MACHINE
//   temp-run [plain|killed]                       prints the program's temporary folder, then
//                                                 leaves in it a file "made" and, unless plain,
//                                                 a folder "tree/inner", a kept folder "Kept"
//                                                 with a file and an empty kept folder "KeptEmpty",
//                                                 and a file "image.tmp" in the work folder; killed:
//                                                 then ends by SIGKILL, without its end
//   folders                                       prints the program's temporary and work
//                                                 folders and the maker's "Maps" data folder, a
//                                                 line each, and leaves a file "made" in each
//   as-user <uid> <command> ...                   runs the command as that user (the
//                                                 helper must have been started as root)
//
// A registry failure prints "RegError <code>" (or "RegFolderError <code>
// <folder>") and exits with 3, any other failure of the program's own exits
// with 2.

#include "GLO_Exception.h"
#include "WIN_ConstRegValue.h"
#include "WIN_DebugServer.h"
#include "WIN_HostPath.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "GLO_String.h"

#include <sys/stat.h>

#include <cerrno>

#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

int RegistryWrite(const char* keyPath, const char* prefix, int count) {
    const win::RegKey_t key(win::GetCurrentUserKey(), Wide(keyPath));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t value = static_cast<std::uint32_t>(i);
        key.SetValue(Wide(prefix) + std::to_wstring(i), win::RegDword, &value, sizeof value);
    }
    return 0;
}

int SetSetting(const char* name, const char* type, const char* hex) {
    std::vector<std::uint8_t> bytes;
    for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    }
    win::GetProgramSettingsKey().SetValue(Wide(name), static_cast<std::uint32_t>(std::atoi(type)), bytes.data(),
                                          static_cast<std::uint32_t>(bytes.size()));
    return 0;
}

int TempRun(const std::string& mode) {
    const std::string folder = win::HostPath(win::GetProgramTempFolder()).string();
    std::printf("%s\n", folder.c_str());
    std::fflush(stdout);
    std::FILE* made = std::fopen((folder + "made").c_str(), "w");
    if (made != nullptr && mode == "plain") {
        std::fclose(made);
        static_cast<void>(win::GetProgramWorkFolder());
        return 0;
    }
    if (made == nullptr) {
        return 2;
    }
    for (const char* name : {"tree", "tree/inner", "Kept", "KeptEmpty"}) {
        if (::mkdir((folder + name).c_str(), 0700) != 0 && errno != EEXIST) {
            return 2;
        }
    }
    std::fclose(made);
    std::fclose(std::fopen((folder + "Kept/report").c_str(), "w"));
    win::KeepInProgramTempFolder(L"Kept/");
    win::KeepInProgramTempFolder(L"KeptEmpty");
    // Left for the end of the run to remove, as a card image would be.
    const std::string work = win::HostPath(win::GetProgramWorkFolder()).string();
    std::fclose(std::fopen((work + "image.tmp").c_str(), "w"));
    if (mode == "killed") {
        ::raise(SIGKILL);
    }
    return 0;
}

int Folders() {
    for (const std::wstring& wide :
         {win::GetProgramTempFolder(), win::GetProgramWorkFolder(), win::GetMakerAppDataFolder(L"Maps")}) {
        const std::string folder = win::HostPath(wide).string();
        std::printf("%s\n", folder.c_str());
        std::FILE* made = std::fopen((folder + "made").c_str(), "w");
        if (made == nullptr) {
            return 2;
        }
        std::fclose(made);
    }
    return 0;
}

// Where the user's settings lie, then the folder variables as the program
// settles them at its start.
int HomeFolders() {
    std::printf("%s\n", win::GetHiveFilePath(win::RegRoot_t::CurrentUser).c_str());
    win::SettleUserFolderVariables();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value != nullptr ? value : "(none)");
    }
    return 0;
}

// Gives up root for good: group list, group and user.
bool BecomeUser(const char* uid) {
    const auto id = static_cast<uid_t>(std::strtoul(uid, nullptr, 10));
    return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(id)) == 0 && ::setuid(id) == 0 &&
           ::geteuid() == id;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "as-user") {
        if (!BecomeUser(argv[2])) {
            std::perror("as-user");
            return 65;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "registry-write" && argc == 5) {
            return RegistryWrite(argv[2], argv[3], std::atoi(argv[4]));
        }
        if (command == "set-setting" && argc == 5) {
            return SetSetting(argv[2], argv[3], argv[4]);
        }
        if (command == "has-setting" && argc == 3) {
            return win::GetProgramSettingsKey().HasValue(Wide(argv[2])) ? 0 : 1;
        }
        if (command == "exception" && argc == 3) {
            try {
                throw glo::Exception_t(__FILE__, __LINE__, Wide(argv[2]));
            } catch (const glo::Exception_t&) {
            }
            return 0;
        }
        if (command == "user-start" && argc == 2) {
            for (const win::RegistrySetAside_t& entry : win::TakeRegistrySetAside()) {
                std::printf("aside %s %s", entry.hive.c_str(), entry.aside.c_str());
                for (std::size_t i = 0; i < entry.leftOutLines.size(); ++i) {
                    std::printf("%s%zu", i == 0 ? " lines " : ",", entry.leftOutLines[i]);
                }
                std::printf("\n");
            }
            std::fflush(stdout);
            return SetSetting("Started", "4", "01000000");
        }
        if (command == "settings-check" && argc == 2) {
            win::CheckUserSettingsFolder();
            return 0;
        }
        if (command == "machine-has" && argc == 3) {
            return win::GetLocalMachineKey().HasSubKey(Wide(argv[2])) ? 0 : 1;
        }
        if (command == "machine-create" && argc == 3) {
            win::RegKey_t(win::GetLocalMachineKey(), Wide(argv[2]));
            return 0;
        }
        if (command == "temp-run" && (argc == 2 || (argc == 3 && (std::string(argv[2]) == "plain" ||
                                                                   std::string(argv[2]) == "killed")))) {
            return TempRun(argc == 3 ? argv[2] : "");
        }
        if (command == "folders" && argc == 2) {
            return Folders();
        }
        if (command == "home-folders" && argc == 2) {
            return HomeFolders();
        }
        if (command == "usb-trace" && argc == 3) {
            win::GetUsbDebugServer().WriteText(std::string(argv[2]) + "\n");
            return 0;
        }
        std::fprintf(stderr, "usage: see WIN_TestHelper.cpp\n");
        return 64;
    } catch (const win::RegFolderError_t& e) {
        std::printf("RegFolderError %u %s\n", e.GetCode(), e.GetFolder().c_str());
        return 3;
    } catch (const win::RegError_t& e) {
        std::printf("RegError %u\n", e.GetCode());
        return 3;
    } catch (const glo::Exception_t& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
