#pragma once
// Starts updsim.py on an address of the loopback network with a folder of its
// own, and stops it when destroyed. The folder holds control.json (faults),
// files/ (what GETs serve), posts/ (what was posted) and the certificate.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace updsim {

class Server_t {
public:
    // certDir: a certificate made by MakeCertificate; "" takes the one the
    // process shares. A server that has not got going within startWait is
    // ended (its folder removed) and std::runtime_error thrown. The server
    // also ends, removing its folder, once this process has ended, however
    // it ends.
    explicit Server_t(const std::string& host = "127.0.0.1", const std::filesystem::path& certDir = {},
                      std::chrono::milliseconds startWait = std::chrono::seconds(10));
    ~Server_t();
    Server_t(const Server_t&) = delete;
    Server_t& operator=(const Server_t&) = delete;

    const std::filesystem::path& GetRoot() const { return m_root; }
    std::uint16_t GetPort() const { return m_port; }
    const std::string& GetHost() const { return m_host; }
    // The certificate the clients must trust.
    std::filesystem::path GetCaFile() const { return m_certDir / "cert.pem"; }
    // "https://host:port" + path.
    std::string Url(const std::string& path) const;

    void SetControl(const std::string& json) const;
    // A file served at "/files/<name>".
    void PutFile(const std::string& name, const std::string& bytes) const;
    // The "req" value of post n (from 1), "" when there was none.
    std::string GetPost(unsigned number) const;
    std::string GetPostHeaders(unsigned number) const;
    unsigned GetPostCount() const;

private:
    // Ends the server and removes its folder.
    void Stop();

    std::string m_host;
    std::filesystem::path m_root;
    std::filesystem::path m_certDir;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

// A self-signed certificate for 127.0.0.1 and 127.0.0.2 (openssl).
void MakeCertificate(const std::filesystem::path& folder);

// sha256sum's verdict on a file (lower-case hex), the independent check of
// what was served and received; "" when it cannot be read.
std::string Sha256Sum(const std::filesystem::path& file);

}  // namespace updsim
