#pragma once
// Where the update server is: the maker's public server, or the values of
// HKLM "Software\Vorlix\<product>" when that key and the maker's key exist
// (decided once per process).

#include <cstdint>
#include <string>

namespace net {

struct ServerSettings_t {
    std::wstring server;  // "WebServer"
    std::uint16_t port;   // "ServerPort", 2 bytes REG_BINARY
    std::wstring testUrl; // "TestUrl"
    std::wstring caFile;  // "CaFile": a trust anchor for a test server; empty: the system's
};

// Read on first success and kept; a "ServerPort" of another type or size is
// win::RegError_t, and the next call reads again.
const ServerSettings_t& GetServerSettings();
std::wstring GetServerName();
std::uint16_t GetServerPort();
std::wstring GetTestUrl();
std::wstring GetCaFile();
bool IsServerOverrideAllowed();

namespace impl {
// The settings read now, with or without the overrides (uncached).
ServerSettings_t ReadServerSettings(bool overridesAllowed);
}  // namespace impl

}  // namespace net
