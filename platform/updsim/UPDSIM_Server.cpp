#include "UPDSIM_Server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace updsim {

namespace fs = std::filesystem;

void MakeCertificate(const std::filesystem::path& folder);

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The server's output goes nowhere, so that it never holds the test's
    // own output open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int result = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        throw std::runtime_error("updsim: cannot start " + arguments[0]);
    }
    return pid;
}

fs::path NewFolder() {
    static std::atomic<unsigned> serial{0};
    const fs::path folder = fs::temp_directory_path() /
                            ("updsim-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(folder);
    fs::create_directories(folder / "files");
    return folder;
}

// One certificate per process serves every server that is not given one;
// its folder goes when the process that made it ends in order (a child
// forked meanwhile leaves it to its parent).
class SharedCertificate_t {
public:
    SharedCertificate_t() : m_folder(fs::temp_directory_path() / ("updsim-cert-" + std::to_string(m_maker))) {
        if (!fs::exists(m_folder / "cert.pem")) {
            MakeCertificate(m_folder);
        }
    }
    ~SharedCertificate_t() {
        if (::getpid() == m_maker) {
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
    }
    SharedCertificate_t(const SharedCertificate_t&) = delete;
    SharedCertificate_t& operator=(const SharedCertificate_t&) = delete;

    const fs::path& GetFolder() const { return m_folder; }

private:
    const pid_t m_maker = ::getpid();
    const fs::path m_folder;
};

fs::path SharedCertificate() {
    static const SharedCertificate_t shared;
    return shared.GetFolder();
}

}  // namespace

void MakeCertificate(const fs::path& folder) {
    const pid_t pid = Spawn({UPDSIM_PYTHON, UPDSIM_SCRIPT, "--make-cert", folder.string()});
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("updsim: no certificate");
    }
}

Server_t::Server_t(const std::string& host, const fs::path& certDir, std::chrono::milliseconds startWait)
    : m_host(host), m_root(NewFolder()) {
    // A server that does not get going is ended here: no destructor runs for
    // a constructor that throws.
    try {
        m_certDir = certDir.empty() ? SharedCertificate() : certDir;
        // The server ends with this process, also when this process ends
        // before the server has got going.
        // The system's python, named by its path: a launcher found on PATH
        // (a version manager's shim) would stand between this process and
        // the server, under other names while it starts.
        m_pid = Spawn({UPDSIM_PYTHON, UPDSIM_SCRIPT, "--root", m_root.string(), "--host", host, "--cert-dir",
                       m_certDir.string(), "--parent", std::to_string(::getpid())});
        const auto until = std::chrono::steady_clock::now() + startWait;
        while (!fs::exists(m_root / "port") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!fs::exists(m_root / "port")) {
            throw std::runtime_error("updsim: the server did not start");
        }
        m_port = static_cast<std::uint16_t>(std::stoul(ReadText(m_root / "port")));
    } catch (...) {
        Stop();
        throw;
    }
}

Server_t::~Server_t() { Stop(); }

void Server_t::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

std::string Server_t::Url(const std::string& path) const {
    return "https://" + m_host + ":" + std::to_string(m_port) + path;
}

void Server_t::SetControl(const std::string& json) const {
    std::ofstream(m_root / "control.tmp", std::ios::binary) << json;
    fs::rename(m_root / "control.tmp", m_root / "control.json");
}

void Server_t::PutFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_root / "files" / name, std::ios::binary) << bytes;
}

std::string Server_t::GetPost(unsigned number) const {
    return ReadText(m_root / "posts" / (std::to_string(number) + ".xml"));
}

std::string Server_t::GetPostHeaders(unsigned number) const {
    return ReadText(m_root / "posts" / (std::to_string(number) + ".headers"));
}

unsigned Server_t::GetPostCount() const {
    unsigned count = 0;
    while (fs::exists(m_root / "posts" / (std::to_string(count + 1) + ".headers"))) {
        ++count;
    }
    return count;
}

std::string Sha256Sum(const std::filesystem::path& file) {
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[128] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr;
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return read && std::strlen(line) >= 64 ? std::string(line, 64) : std::string();
}

}  // namespace updsim
