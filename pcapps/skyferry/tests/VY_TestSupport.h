#pragma once
// What the tests of the flight plan list, the card image input and the
// end-to-end run share: running the wizard modally with a script, a user who
// answers message boxes, a fake Cardforge, scratch folders and file helpers.

#include "DVX_DeviceDialog.h"
#include "DVX_DeviceDialogListener.h"
#include "DVX_Finder.h"
#include "GLO_String.h"
#include "TUI_ModalUser.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WizardFrame.h"
#include "VY_WizardSheet.h"
#include "WIN_HostPath.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vytest {

namespace fs = std::filesystem;

// Paths as the program carries them: any bytes, each one that is no UTF-8
// kept (the end-to-end tests run in a Latin-1 folder).
inline std::wstring W(const fs::path& path) { return win::WidePath(path); }
inline std::string N(const std::wstring& text) { return win::HostPath(text).string(); }

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The flight plan index a written plan holds, none without.
inline std::optional<int> IndexIn(const fs::path& plan) {
    const std::string text = ReadFile(plan);
    std::smatch match;
    if (!std::regex_search(text, match, std::regex("<flight-plan-index>([0-9]+)</flight-plan-index>"))) {
        return std::nullopt;
    }
    return std::stoi(match[1]);
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0u;
}

// Runs the frame modally with a script played inside its loop (from a timer
// that fires once the loop runs); a frame that the script leaves open is
// ended with -2.
inline int RunWith(vy::WizardFrame_t& frame, const std::function<void()>& script) {
    QTimer::singleShot(1, [&frame, script] {
        try {
            script();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the script failed: " << e.what();  // nothing may reach Qt's loop
        }
        if (frame.GetWindow() != nullptr && frame.GetWindow()->isVisible()) {
            frame.EndDialog(-2);
        }
    });
    return frame.DoModal();
}

inline void Press(vy::WizardSheet_t& sheet, std::uint32_t id) { sheet.GetButton(id)->click(); }

using User_t = tui::test::ModalUser_t;
using MessageReader_t = tui::test::MessageReader_t;

// The messages of the flight plan page and the card image build.
inline const std::wstring Text2065 =
    L"An error occurred while processing the flight plan file(s). Please contact Vorlix support.";
inline const std::wstring Text2066 =
    L"Installation error: Cardforge component not installed properly. Please re-install Vorlix Skyferry.";
// The Device Selection page's answer to a device of no aviation kind.
inline const std::wstring TextNotSupported = L"The connected Vorlix device is not supported.";
inline std::wstring Text2053(const std::wstring& name) {
    return L"\"" + name + L"\" is not a valid Vorlix flight plan file.";
}
// A name too long for the card, with its length in bytes.
inline std::wstring Text2093(const std::wstring& name, std::size_t bytes) {
    return L"The flight plan file \"" + name + L"\" cannot go onto the card: its name is " + std::to_wstring(bytes) +
           L" bytes long, and the card holds file names of at most 40 bytes (one byte for each Latin letter without "
           L"accents, digit or sign, two for each accented Latin, Greek, Cyrillic, Arabic or Hebrew letter, three for "
           L"each character of most other scripts, such as Chinese, Japanese or Korean). Please give the file a "
           L"shorter name.";
}

// A folder of the test's own, removed with everything in it at the end.
class ScratchFolder_t {
public:
    explicit ScratchFolder_t(const std::string& name) {
        const char* tmp = std::getenv("TMPDIR");
        m_path = fs::path(tmp != nullptr ? tmp : "/tmp") / ("scratch-" + name);
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchFolder_t() {
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// A Cardforge that tells what it was given and ends as the test says: in its
// folder (with a "libOmbrel.so" beside it) it writes, per run, the file
// "run-<pid>" holding its KZV_LOAD_ROOT, KZV_LOAD_OUT, $0, the number of its
// arguments and whether descriptor 37 was open, each followed by a zero
// byte, and appends its process id to "started"; then it waits while a file
// "hold" exists, lists the files below KZV_LOAD_ROOT in "files-<pid>" (what
// a build would put on the card), writes the file "errors" to its error
// output, and exits with the number in "status" (0 without one; a negative
// one ends it by that signal).
class FakeCardforge_t {
public:
    explicit FakeCardforge_t(const fs::path& folder) : m_folder(folder) {
        fs::create_directories(folder);
        WriteFile(folder / "cardforge",
                  "#!/bin/sh\n"
                  "here=$(dirname \"$0\")\n"
                  "fd37=closed\n"
                  "[ -e /proc/$$/fd/37 ] && fd37=open\n"
                  "printf '%s\\000%s\\000%s\\000%s\\000%s\\000' \"$KZV_LOAD_ROOT\" \"$KZV_LOAD_OUT\" \"$0\" \"$#\" "
                  "\"$fd37\" > \"$here/run-$$\"\n"
                  "echo $$ >> \"$here/started\"\n"
                  "while [ -e \"$here/hold\" ]; do sleep 0.01; done\n"
                  "(cd \"$KZV_LOAD_ROOT\" 2>/dev/null && find . -type f) > \"$here/files-$$\"\n"
                  "[ -f \"$here/errors\" ] && cat \"$here/errors\" >&2\n"
                  "status=0\n"
                  "[ -f \"$here/status\" ] && status=$(cat \"$here/status\")\n"
                  "[ \"$status\" -lt 0 ] && kill -$((-status)) $$\n"
                  "exit $status\n");
        fs::permissions(folder / "cardforge", fs::perms(0755));
        WriteFile(folder / "libOmbrel.so", "");
    }

    const fs::path& Folder() const { return m_folder; }
    std::wstring ProgramFolder() const { return W(m_folder) + L"/"; }
    void Hold() const { WriteFile(m_folder / "hold", ""); }
    void Release() const { fs::remove(m_folder / "hold"); }
    void SetStatus(int status) const { WriteFile(m_folder / "status", std::to_string(status)); }
    void SetErrors(const std::string& text) const { WriteFile(m_folder / "errors", text); }

    std::vector<int> Started() const {
        std::vector<int> pids;
        std::ifstream in(m_folder / "started");
        for (int pid = 0; in >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }

    struct Run_t {
        std::string root, out, program, argumentCount, fd37;
    };
    Run_t GetRun(int pid) const {
        std::vector<std::string> fields;
        std::string text = ReadFile(m_folder / ("run-" + std::to_string(pid)));
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
            fields.push_back(text.substr(start, end - start));
        }
        fields.resize(5);
        return {fields[0], fields[1], fields[2], fields[3], fields[4]};
    }
    // The files the run found below its KZV_LOAD_ROOT once it went on,
    // sorted, by their paths there.
    std::vector<std::string> GetFiles(int pid) const {
        std::vector<std::string> files;
        std::istringstream in(ReadFile(m_folder / ("files-" + std::to_string(pid))));
        for (std::string line; std::getline(in, line);) {
            files.push_back(line.substr(line.rfind("./", 0) == 0 ? 2 : 0));
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    Run_t GetLastRun() const {
        const std::vector<int> pids = Started();
        return pids.empty() ? Run_t{} : GetRun(pids.back());
    }

private:
    fs::path m_folder;
};

// True while a process of that id exists (a zombie counts as gone: /proc
// still lists it, but its state is "Z").
inline bool ProcessExists(int pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Without the capabilities that let root ignore file permissions, on this
// thread, while it lives: a folder without write permission then holds its
// entries for root too. Nothing to do for other users.
class WithoutFileOverrides_t {
public:
    WithoutFileOverrides_t() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        }
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutFileOverrides_t() {
        if (m_lowered) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }
    WithoutFileOverrides_t(const WithoutFileOverrides_t&) = delete;
    WithoutFileOverrides_t& operator=(const WithoutFileOverrides_t&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_lowered = false;
};

// One aviation data card programmer, as the Device Selection page's searches
// find it.
class CardProgrammer_t : public dvx::Device_t {
public:
    const std::wstring& GetName() override { return m_name; }
    const dvx::DataTypes_t& GetDataTypes() override { return m_types; }

private:
    std::wstring m_name = L"USB Aviation Data Card Programmer 1";
    dvx::DataTypes_t m_types = {17, 42};
};

class CardProgrammerFinder_t : public dvx::Finder_t {
public:
    void Find(dvx::DeviceList_t& devices, tui::MessageBoxIntf_t&) override { devices.push_back(new CardProgrammer_t); }
};

// The wizard's options for the tests: Cardforge from the folder given, a
// card programmer connected.
inline vy::WizardOptions_t TestOptions(const std::wstring& programFolder) {
    vy::WizardOptions_t options;
    options.programFolder = programFolder;
    options.openHelp = [] { return true; };
    options.makeFinders = [](bool) {
        glo::SmartPtr_t<dvx::Finders_t> finders(new dvx::Finders_t);
        finders->Add(glo::AutoPtr_t<dvx::FinderIntf_t>(new CardProgrammerFinder_t));
        return finders;
    };
    return options;
}

// Runs the Qt loop until the device pane's first search is done.
inline void AwaitFirstSearch(dvx::DeviceDialog_t& pane) {
    class Listener_t : public dvx::DeviceDialogListener_t {
    public:
        Listener_t(dvx::DeviceDialog_t& pane, QEventLoop& loop) : m_pane(pane), m_loop(loop) {}
        void OnDeviceChanged() override {
            if (m_pane.GetSelection().IsFirstSearchDone()) {
                m_loop.quit();
            }
        }

    private:
        dvx::DeviceDialog_t& m_pane;
        QEventLoop& m_loop;
    };
    QEventLoop loop;
    Listener_t listener(pane, loop);
    pane.AddListener(&listener);
    if (!pane.GetSelection().IsFirstSearchDone()) {
        // A search that never ends fails the test instead of hanging it.
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    pane.RemoveListener(&listener);
    ASSERT_TRUE(pane.GetSelection().IsFirstSearchDone());
}

// Runs the Qt loop until the device pane's search (Find Device) is done.
inline void AwaitSearch(dvx::DeviceDialog_t& pane) {
    QElapsedTimer waited;
    waited.start();
    while (pane.IsSearching() && waited.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    ASSERT_FALSE(pane.IsSearching());
}

// Runs the Qt loop until the Device Selection page's first search is done.
inline void AwaitFirstSearch(vy::WizardSheet_t& sheet) {
    AwaitFirstSearch(static_cast<vy::UnitSelectionPage_t&>(sheet.GetPage(2)).GetDeviceDialog());
}

}  // namespace vytest
