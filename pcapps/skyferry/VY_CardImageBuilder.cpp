#include "VY_CardImageBuilder.h"

#include "GLO_String.h"
#include "VY_CardImageInput.h"
#include "WIN_Error.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace vy {

namespace {

std::string Native(const std::wstring& path) { return glo::WideToNarrow(path, glo::Utf8CodePage); }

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

// How the build starts: in a process group of its own (a Ctrl+C meant for
// the program does not reach it, and a stop ends all of it), with no signal
// blocked and the usual ones at their defaults, its standard files on
// /dev/null (the build runs hidden), and none of the program's other files:
// an inherited lock would outlive the program in it.
class SpawnSetup_t {
public:
    SpawnSetup_t() {
        ::posix_spawnattr_init(&m_attributes);
        ::posix_spawn_file_actions_init(&m_actions);
        sigset_t none;
        ::sigemptyset(&none);
        sigset_t defaults;
        ::sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
            ::sigaddset(&defaults, signal);
        }
        ::posix_spawnattr_setsigmask(&m_attributes, &none);
        ::posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        ::posix_spawnattr_setpgroup(&m_attributes, 0);
        ::posix_spawnattr_setflags(&m_attributes,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
    }
    ~SpawnSetup_t() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup_t(const SpawnSetup_t&) = delete;
    SpawnSetup_t& operator=(const SpawnSetup_t&) = delete;

    const posix_spawnattr_t* Attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
};

}  // namespace

CardImageBuilder_t::CardImageBuilder_t() = default;

CardImageBuilder_t::~CardImageBuilder_t() { Stop(); }

void CardImageBuilder_t::Start(const CardImageInput_t& input) {
    Stop();
    std::vector<std::string> arguments = {Native(input.GetCardforgePath())};
    std::vector<std::string> environment = BuildEnvironment(input);
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);
    const SpawnSetup_t setup;
    pid_t child = -1;
    // posix_spawn, not posix_spawnp: the program by its full path, and never
    // through a shell.
    const int error =
        ::posix_spawn(&child, arguments.front().c_str(), setup.Actions(), setup.Attributes(), argv.data(), envp.data());
    if (error != 0) {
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
    }
    return m_state;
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
        m_state = WEXITSTATUS(status) == 0 ? State_t::Succeeded : State_t::Failed;
        m_endText = "exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        m_state = State_t::Failed;
        m_endText = "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
}

}  // namespace vy
