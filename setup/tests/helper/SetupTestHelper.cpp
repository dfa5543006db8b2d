// A second process for the setup tests: runs one install action, often as
// another user, and prints its result.
//
//   admin                          IsUserAdmin, "1" or "0"
//   busy                           IsInstallerBusy, "1" or "0"
//   hold-lock <path>               holds the installer lock of that path,
//                                  prints "held" and waits until its input ends
//   take-setup-lock <file>         takes the one Setup lock as Setup does and
//                                  writes "held" (or why not) into the file
//   hold-setup-lock                takes the one Setup lock as Setup does,
//                                  prints "held" (or why not) and holds it
//                                  until its input ends
//   fault-under-setup-lock         installs Setup's fault recorder, takes
//                                  the Setup lock (one a parent Setup handed
//                                  down) and ends by an invalid memory access
//
// VORLIX_ROOT_PREFIX moves the system's folders below a folder, as for
// skyferry-setup; SETUP_TEST_LOCK_PATH puts the Setup lock where the test
// wants it.
//   reg-read <key> <value>         ReadRegString under HKEY_LOCAL_MACHINE:
//                                  "1 <text>" or "0"
//   reg-write <key> <value> <text> WriteRegString under HKEY_LOCAL_MACHINE
//   protected-key <key>            CreateProtectedKey under HKEY_LOCAL_MACHINE
//   protect-tree <key> [account]   ProtectKeyTree under HKEY_LOCAL_MACHINE, recursive
//   create-key <key>               a plain key under HKEY_LOCAL_MACHINE, "1"

#include "InstallActions.h"
#include "PlatformFacts.h"
#include "SetupFaultRecord.h"
#include "SetupLock.h"

#include "GLO_String.h"
#include "WIN_RegKey.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::wstring Wide(const char* text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

int Print(bool result) {
    std::printf("%d\n", result ? 1 : 0);
    return 0;
}

// The system's facts, with the root prefix and the Setup lock's place that
// the test named (SETUP_TEST_LOCK_PATH).
class TestedFacts : public CPlatformFacts {
public:
    std::string GetRootPrefix() const override { return Variable("VORLIX_ROOT_PREFIX"); }
    std::string GetInstallerLockPath() const override {
        const std::string path = Variable("SETUP_TEST_LOCK_PATH");
        return path.empty() ? CPlatformFacts::GetInstallerLockPath() : path;
    }

private:
    static std::string Variable(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] == '/' ? value : "";
    }
};

}  // namespace

int main(int argc, char** argv) {
    CPlatformFacts::Replace(std::make_unique<TestedFacts>());
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "admin" && argc == 2) {
        return Print(CInstallActions::IsUserAdmin());
    }
    if (command == "busy" && argc == 2) {
        return Print(CInstallActions::IsInstallerBusy());
    }
    if (command == "hold-lock" && argc == 3) {
        const int fd = ::open(argv[2], O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            return 2;
        }
        std::printf("held\n");
        std::fflush(stdout);
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return 0;
    }
    if (command == "take-setup-lock" && argc == 3) {
        const setuplock::Attempt lock = setuplock::Take(std::chrono::milliseconds(0));
        std::FILE* said = std::fopen(argv[2], "w");
        if (said == nullptr) {
            return 2;
        }
        std::fprintf(said, "%s", lock.outcome == setuplock::Outcome::Held
                                     ? "held"
                                     : glo::WideToNarrow(lock.message, glo::Utf8CodePage).c_str());
        std::fclose(said);
        setuplock::Release();
        return 0;
    }
    if (command == "hold-setup-lock" && argc == 2) {
        const setuplock::Attempt lock = setuplock::Take(std::chrono::milliseconds(0));
        std::printf("%s\n", lock.outcome == setuplock::Outcome::Held
                                ? "held"
                                : glo::WideToNarrow(lock.message, glo::Utf8CodePage).c_str());
        std::fflush(stdout);
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        setuplock::Release();
        return 0;
    }
    if (command == "fault-under-setup-lock" && argc == 2) {
        setupfault::InstallRecorder();
        if (setuplock::Take(std::chrono::milliseconds(0)).outcome != setuplock::Outcome::Held) {
            return 2;
        }
        // A page that may not be written to: a fault no sanitizer takes first.
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) {
            return 3;
        }
        *static_cast<volatile int*>(page) = 1;
        return 3;
    }
    if (command == "reg-read" && argc == 4) {
        std::wstring text;
        const bool read = CInstallActions::ReadRegString(HKEY_LOCAL_MACHINE, Wide(argv[2]), Wide(argv[3]), text);
        std::printf("%d%s%s\n", read ? 1 : 0, read ? " " : "", glo::WideToNarrow(text, glo::Utf8CodePage).c_str());
        return 0;
    }
    if (command == "reg-write" && argc == 5) {
        return Print(CInstallActions::WriteRegString(HKEY_LOCAL_MACHINE, Wide(argv[2]), Wide(argv[3]), Wide(argv[4])));
    }
    if (command == "protected-key" && argc == 3) {
        return Print(CInstallActions::CreateProtectedKey(HKEY_LOCAL_MACHINE, Wide(argv[2])));
    }
    if (command == "protect-tree" && (argc == 3 || argc == 4)) {
        const std::wstring account = argc == 4 ? Wide(argv[3]) : std::wstring();
        return Print(CInstallActions::ProtectKeyTree(HKEY_LOCAL_MACHINE, Wide(argv[2]), true,
                                                     argc == 4 ? &account : nullptr));
    }
    if (command == "create-key" && argc == 3) {
        const win::RegKey_t key(win::GetLocalMachineKey(), Wide(argv[2]));
        return Print(true);
    }
    std::fprintf(stderr, "setup_test_helper: unknown command\n");
    return 2;
}
