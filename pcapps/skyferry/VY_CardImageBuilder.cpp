#include "VY_CardImageBuilder.h"

#include "ERR_FatalDialog.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "SYS_integrity.h"
#include "VY_CardImageInput.h"
#include "WIN_Error.h"
#include "WIN_SpawnSetup.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

extern char** environ;

namespace vy {

namespace {

std::string Native(const std::wstring& path) { return win::HostPath(path).string(); }

bool IsHandOffVariable(const char* entry) {
    for (const char* name : {LoadRootVariable, LoadOutVariable}) {
        const std::size_t length = std::strlen(name);
        if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') {
            return true;
        }
    }
    return false;
}

// This process's environment with the two hand-off variables set anew.
std::vector<std::string> BuildEnvironment(const CardImageInput_t& input) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsHandOffVariable(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(std::string(LoadRootVariable) + "=" + Native(input.imageFolder));
    environment.push_back(std::string(LoadOutVariable) + "=" + Native(input.cardImageFile));
    return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Cardforge's error output goes to a file in the build folder, so that a
// failed build can be reported with what it said; of its end this much.
constexpr const wchar_t* ErrorOutputName = L"cardforge-errors.txt";
constexpr std::size_t ErrorOutputTold = 4096;

// A hidden process's files (win::SpawnSetup_t), but its error output into
// the descriptor given (nowhere when there is none).
class ErrorOutputActions_t {
public:
    explicit ErrorOutputActions_t(int errors) {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (errors >= 0) {
            ::posix_spawn_file_actions_adddup2(&m_actions, errors, STDERR_FILENO);
        } else {
            ::posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
    }
    ~ErrorOutputActions_t() { ::posix_spawn_file_actions_destroy(&m_actions); }
    ErrorOutputActions_t(const ErrorOutputActions_t&) = delete;
    ErrorOutputActions_t& operator=(const ErrorOutputActions_t&) = delete;

    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// The end of a file, at most that many bytes of it.
std::string ReadEnd(const std::string& path, std::size_t most) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) {
        return std::string();
    }
    const off_t size = ::lseek(file, 0, SEEK_END);
    std::string text(size > 0 ? std::min(static_cast<std::size_t>(size), most) : 0, '\0');
    const ssize_t read =
        text.empty() ? 0 : ::pread(file, text.data(), text.size(), size - static_cast<off_t>(text.size()));
    ::close(file);
    text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return text;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : std::string();
}

// A character that may go on a file's name: a folder found in a text ends
// where none follows ("/home/ann" is not found in "/home/anna").
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::string WithoutUserFolders(std::string text, const std::vector<std::pair<std::string, std::string>>& folders) {
    // Each folder as given and as the system names it, without its last
    // "/"; the longest first, so that a folder inside another is told as
    // itself.
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& [folder, placeholder] : folders) {
        std::error_code ignored;
        for (std::string name : {folder, std::filesystem::weakly_canonical(folder, ignored).string()}) {
            while (name.size() > 1 && name.back() == '/') {
                name.pop_back();
            }
            if (name.size() > 1) {
                names.emplace_back(name, placeholder);
            }
        }
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [name, placeholder] : names) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
            const std::size_t end = at + name.size();
            if (end < text.size() && IsNameCharacter(text[end])) {
                at = end;
                continue;
            }
            text.replace(at, name.size(), placeholder);
            at += placeholder.size();
        }
    }
    return text;
}

CardImageBuilder_t::CardImageBuilder_t() = default;

CardImageBuilder_t::~CardImageBuilder_t() { Stop(); }

void CardImageBuilder_t::Start(const CardImageInput_t& input) {
    Stop();
    std::vector<std::string> arguments = {Native(input.GetCardforgePath())};
    std::vector<std::string> environment = BuildEnvironment(input);
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);
    const win::SpawnSetup_t setup(win::SpawnSetup_t::Hidden);
    m_errorOutput = Native(input.workFolder + ErrorOutputName);
    const int errors =
        ::open(m_errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    const ErrorOutputActions_t actions(errors);
    pid_t child = -1;
    // posix_spawn, not posix_spawnp: the program by its full path, and never
    // through a shell.
    const int error =
        ::posix_spawn(&child, arguments.front().c_str(), actions.Get(), setup.Attributes(), argv.data(), envp.data());
    if (errors >= 0) {
        ::close(errors);
    }
    m_input = input;
    if (error != 0) {
        // A build that could not start failed as one that ended badly: the
        // next try starts it again from this input.
        m_state = State_t::Failed;
        m_endText = "not started: " + std::string(std::strerror(error));
        win::SetLastErrorFromErrno(error);
        throw win::Error_t(__FILE__, __LINE__);
    }
    m_pid = child;
    m_state = State_t::Running;
    m_endText.clear();
    try {
        m_process = win::OpenProcessHandle(child);
    } catch (...) {
        Stop();
        throw;
    }
}

bool CardImageBuilder_t::Restart() {
    if (!m_input) {
        return false;
    }
    const CardImageInput_t input = *m_input;  // Start replaces it
    Start(input);
    return true;
}

void CardImageBuilder_t::Stop() {
    if (m_state == State_t::Running) {
        Collect(false);
    }
    if (m_state == State_t::Running) {
        // The child is not collected yet, so its process group still has its
        // number: the signal cannot reach anyone else.
        ::kill(-m_pid, SIGKILL);
        Collect(true);
    }
    m_process.Close();
    m_pid = -1;
    m_state = State_t::NotStarted;
}

CardImageBuilder_t::State_t CardImageBuilder_t::GetState() {
    if (m_state == State_t::Running) {
        Collect(false);
        if (m_state == State_t::Failed) {
            LogFailure();
        }
    }
    return m_state;
}

void CardImageBuilder_t::LogFailure() const {
    // The user is told that the plans could not be processed; the report
    // says how Cardforge ended (a crash is no fault of the plans) and what
    // it said last.
    std::wstring message = L"Cardforge ended with " + glo::NarrowToWide(m_endText, glo::Utf8CodePage, true);
    // The report holds no name of the user: Cardforge names the paths it
    // works with, which may lie in the user's home.
    std::vector<std::pair<std::string, std::string>> folders = {{HomeFolder(), "<home>"}};
    if (m_input) {
        folders.emplace_back(Native(m_input->programFolder), "<program folder>");
        folders.emplace_back(Native(m_input->workFolder), "<work folder>");
    }
    if (const std::string said = WithoutUserFolders(ReadEnd(m_errorOutput, ErrorOutputTold), folders);
        !said.empty()) {
        message += L"; its error output ends:\n" + glo::NarrowToWide(said, glo::Utf8CodePage, true);
    }
    err::NonFatalError_t logged(glo::Exception_t(__FILE__, __LINE__, message));
}

void CardImageBuilder_t::Collect(bool wait) {
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == 0) {
        return;  // still running
    }
    m_process.Close();
    if (ended < 0) {
        // Collected by someone else: how it ended is unknown, so the image
        // cannot be trusted.
        m_state = State_t::Failed;
        m_endText = "not collected: " + std::string(std::strerror(errno));
        return;
    }
    if (WIFEXITED(status)) {
        // The image is built for the card it goes to, so files too large
        // for the card end the build (and are the user's to change).
        // So do names and files the card cannot take.
        // Cardforge ends with the card build's own status.
        m_state = WEXITSTATUS(status) == SYS_INTEGRITY_DONE        ? State_t::Succeeded
                  : WEXITSTATUS(status) == SYS_INTEGRITY_CARD_FULL ? State_t::CardFull
                  : WEXITSTATUS(status) == SYS_INTEGRITY_REFUSED   ? State_t::Refused
                                                                   : State_t::Failed;
        m_endText = "exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        m_state = State_t::Failed;
        m_endText = "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
}

}  // namespace vy
