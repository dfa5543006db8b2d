#pragma once
// The one update server simulator of the update tests: the server settings
// are read once per process, so every test talks to this one.

#include "UPDSIM_Server.h"

#include "GLO_String.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <cstdint>

namespace updtest {

// The machine's server settings point at the server (string, 16-bit port,
// string, as the program reads them).
inline void PointSettingsAt(const updsim::Server_t& server) {
    const win::RegKey_t key(win::GetLocalMachineKey(),
                            L"Software\\Vorlix\\" + win::ApplicationInfo_t::Get().GetProductName());
    key.SetString(L"WebServer", L"127.0.0.1");
    const std::uint16_t port = server.GetPort();
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port & 0xFF), static_cast<std::uint8_t>(port >> 8)};
    key.SetValue(L"ServerPort", 3, bytes, 2);
    key.SetString(L"CaFile", glo::NarrowToWide(server.GetCaFile().string(), glo::Utf8CodePage, true));
}

inline updsim::Server_t& Server() {
    static updsim::Server_t server;
    static const bool configured = [] {
        PointSettingsAt(server);
        return true;
    }();
    (void)configured;
    return server;
}

}  // namespace updtest
