#pragma once
// Test peer: the master side of a pseudo-terminal whose slave the code under
// test opens as its port, with a frame coder of its own written from the
// line format (never the classes under test); and a packet that keeps what
// the link hands it.

#include "IOL_Packet.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace iostest {

using Bytes_t = std::vector<std::uint8_t>;

struct WireFrame_t {
    int id = -1;  // -1: a block that failed its check
    Bytes_t data;
};

inline Bytes_t Encode(std::uint8_t id, const Bytes_t& data, int checksumError = 0) {
    Bytes_t out{0x10};
    unsigned sum = 0;
    auto put = [&](std::uint8_t b) {
        out.push_back(b);
        if (b == 0x10) {
            out.push_back(b);
        }
        sum += b;
    };
    put(id);
    put(static_cast<std::uint8_t>(data.size()));
    for (std::uint8_t b : data) {
        put(b);
    }
    put(static_cast<std::uint8_t>((256 - sum % 256) % 256 + checksumError));
    out.push_back(0x10);
    out.push_back(0x03);
    return out;
}

// A packet of any id that keeps the data of the frame it read.
class KeptPacket_t : public iol::Packet_t {
public:
    explicit KeptPacket_t(std::uint16_t id) : iol::Packet_t(id) {}
    void FromFrame(const iol::Frame_t& frame) override { data = frame.GetData(); }
    Bytes_t data;
};

inline Bytes_t Ack(unsigned id) { return Encode(6, {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)}); }
inline Bytes_t Nak(unsigned id) { return Encode(21, {static_cast<std::uint8_t>(id)}); }

class PtyPeer_t {
public:
    PtyPeer_t() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            throw std::runtime_error("no pty");
        }
        char name[128];
        ::ptsname_r(m_master, name, sizeof name);
        m_path = name;
        // Keep the slave open so the master never sees a hang-up between opens.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPeer_t() {
        CloseMaster();
        if (m_slave >= 0) {
            ::close(m_slave);
        }
    }
    PtyPeer_t(const PtyPeer_t&) = delete;
    PtyPeer_t& operator=(const PtyPeer_t&) = delete;

    const std::string& Path() const { return m_path; }
    std::wstring Port() const { return std::wstring(m_path.begin(), m_path.end()); }
    void CloseMaster() {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
        if (m_slave >= 0) {
            ::close(m_slave);
            m_slave = -1;
        }
    }

    void Write(const Bytes_t& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                struct pollfd fd{m_master, POLLOUT, 0};
                ::poll(&fd, 1, 10);
            }
        }
    }

    // Every byte that arrives within the time.
    Bytes_t ReadFor(int milliseconds) {
        Bytes_t bytes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            Pump(5, bytes);
        }
        return bytes;
    }

    // The next frame, waiting up to the time; nothing when none came.
    std::optional<WireFrame_t> NextFrame(int milliseconds = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (std::optional<WireFrame_t> frame = Decode()) {
                return frame;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return std::nullopt;
            }
            Pump(5, m_pending);
        }
    }

private:
    void Pump(int milliseconds, Bytes_t& into) {
        struct pollfd fd{m_master, POLLIN, 0};
        if (::poll(&fd, 1, milliseconds) > 0 && (fd.revents & POLLIN) != 0) {
            std::uint8_t buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                into.insert(into.end(), buffer, buffer + n);
            }
        }
    }

    std::optional<WireFrame_t> Decode() {
        // Looks for DLE x ... DLE ETX with undoubling; consumes what it used.
        std::size_t i = 0;
        while (i < m_pending.size()) {
            if (m_pending[i] != 0x10 || i + 1 >= m_pending.size() || m_pending[i + 1] == 0x10 || m_pending[i + 1] == 0x03) {
                ++i;
                continue;
            }
            Bytes_t block;
            std::size_t j = i + 1;
            bool ended = false;
            while (j < m_pending.size()) {
                if (m_pending[j] == 0x10) {
                    if (j + 1 >= m_pending.size()) {
                        break;
                    }
                    if (m_pending[j + 1] == 0x03) {
                        ended = true;
                        j += 2;
                        break;
                    }
                    block.push_back(0x10);
                    j += 2;
                } else {
                    block.push_back(m_pending[j++]);
                }
            }
            if (!ended) {
                return std::nullopt;
            }
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(j));
            unsigned sum = 0;
            for (std::uint8_t b : block) {
                sum += b;
            }
            if (block.size() < 3 || block[1] != block.size() - 3 || sum % 256 != 0) {
                return WireFrame_t{-1, block};
            }
            return WireFrame_t{block[0], Bytes_t(block.begin() + 2, block.end() - 1)};
        }
        return std::nullopt;
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    Bytes_t m_pending;
};

}  // namespace iostest
