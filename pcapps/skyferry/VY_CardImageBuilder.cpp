#include "VY_CardImageBuilder.h"

#include "GLO_String.h"
#include "VY_CardImageInput.h"
#include "WIN_Error.h"
#include "WIN_SpawnSetup.h"
#include "WIN_HostPath.h"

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

}  // namespace

CardImageBuilder_t::CardImageBuilder_t() = default;

CardImageBuilder_t::~CardImageBuilder_t() { Stop(); }

void CardImageBuilder_t::Start(const CardImageInput_t& input) {
    Stop();
    std::vector<std::string> arguments = {Native(input.GetCardforgePath())};
    std::vector<std::string> environment = BuildEnvironment(input);
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);
    const win::SpawnSetup_t setup(win::SpawnSetup_t::Hidden);
    pid_t child = -1;
    // posix_spawn, not posix_spawnp: the program by its full path, and never
    // through a shell.
    const int error =
        ::posix_spawn(&child, arguments.front().c_str(), setup.Actions(), setup.Attributes(), argv.data(), envp.data());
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
        // The image is built for the card it goes to, so files too large
        // for the card end the build (and are the user's to change).
        // So do names and files the card cannot take.
        constexpr int CardforgeCardFull = 77;
        constexpr int CardforgeRefused = 74;
        m_state = WEXITSTATUS(status) == 0                   ? State_t::Succeeded
                  : WEXITSTATUS(status) == CardforgeCardFull ? State_t::CardFull
                  : WEXITSTATUS(status) == CardforgeRefused  ? State_t::Refused
                                                             : State_t::Failed;
        m_endText = "exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        m_state = State_t::Failed;
        m_endText = "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
}

}  // namespace vy
