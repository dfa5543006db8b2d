/*
 * Supplies the host, port, test URL and CA file for update requests, starting from built-in
 * defaults and laying registry values over them one by one. The small accessors go through
 * GetServerSettings, which fills a process-wide copy under a mutex on the first call that
 * succeeds. Whether the registry is consulted is settled once by IsServerOverrideAllowed, so a key
 * created later has no effect until the process restarts.
 */
#include "NET_Settings.h"

#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"

#include <memory>
#include <mutex>

namespace net {

namespace {

const wchar_t* const DefaultServer = L"www.vorlix.com";
const wchar_t* const DefaultTestUrl = L"https://www.vorlix.com/";
constexpr std::uint16_t DefaultPort = 443;

}  // namespace

namespace impl {

ServerSettings_t ReadServerSettings(bool overridesAllowed) {
    ServerSettings_t settings{DefaultServer, DefaultPort, DefaultTestUrl, std::wstring()};
    if (!overridesAllowed) {
        return settings;
    }
    const win::RegKey_t key(win::GetMakerMachineKey(), win::ApplicationInfo_t::Get().GetProductName(),
                            win::RegKey_t::KeyReader_t());
    const win::ConstRegValue_t<std::wstring> server(key, L"WebServer");
    const win::ConstRegValue_t<unsigned short> port(key, L"ServerPort");
    const win::ConstRegValue_t<std::wstring> testUrl(key, L"TestUrl");
    const win::ConstRegValue_t<std::wstring> caFile(key, L"CaFile");
    // Every value is judged by itself: with just ServerPort set to 8443, the port becomes 8443
    // while the server and test URL keep their defaults.
    if (server.IsSet()) {
        settings.server = server.GetValue();
    }
    if (port.IsSet()) {
        settings.port = port.GetValue();
    }
    if (testUrl.IsSet()) {
        settings.testUrl = testUrl.GetValue();
    }
    if (caFile.IsSet()) {
        settings.caFile = caFile.GetValue();
    }
    return settings;
}

}  // namespace impl

bool IsServerOverrideAllowed() {
    static const bool allowed =
        win::HasMakerMachineKey() && win::GetMakerMachineKey().HasSubKey(win::ApplicationInfo_t::Get().GetProductName());
    return allowed;
}

const ServerSettings_t& GetServerSettings() {
    static std::mutex lock;
    static std::unique_ptr<ServerSettings_t> settings;
    const std::lock_guard<std::mutex> guard(lock);
    // The pointer is assigned after the read has returned, so a throw leaves it null and the guard
    // still releases the mutex.
    if (!settings) {
        settings = std::make_unique<ServerSettings_t>(impl::ReadServerSettings(IsServerOverrideAllowed()));
    }
    return *settings;
}

std::wstring GetServerName() { return GetServerSettings().server; }
std::uint16_t GetServerPort() { return GetServerSettings().port; }
std::wstring GetTestUrl() { return GetServerSettings().testUrl; }
std::wstring GetCaFile() { return GetServerSettings().caFile; }

}  // namespace net
