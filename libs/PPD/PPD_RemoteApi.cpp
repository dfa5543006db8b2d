/*
 * Supplies the process-wide remote API pointer, the event that tells a waiter the link is up, and
 * file calls that fail by default. An implementation that overrides only the pure virtual calls
 * therefore reports each file operation as failed.
 */
#include "PPD_RemoteApi.h"

#include <atomic>

namespace ppd {

namespace {
std::atomic<RemoteApiIntf_t*> g_api{nullptr};
}

// Setting the flag under the mutex keeps a waiter from testing it, missing the change and then
// sleeping through the notification.
void InitEvent_t::Signal() {
    {
        const std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_signalled.notify_all();
}

bool InitEvent_t::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so a Signal that came first returns true at once,
    // and a spurious wake does not end the wait. Nothing clears m_set, so later waits succeed too.
    return m_signalled.wait_for(lock, timeout, [this] { return m_set; });
}

RapiHandle_t RemoteApiIntf_t::CeCreateFile(const std::wstring&, std::uint32_t, std::uint32_t, std::uint32_t,
                                           std::uint32_t) {
    return InvalidRapiHandle;
}

std::uint32_t RemoteApiIntf_t::CeGetFileSize(RapiHandle_t, std::uint32_t*) { return 0xFFFFFFFFu; }

bool RemoteApiIntf_t::CeReadFile(RapiHandle_t, void*, std::uint32_t, std::uint32_t* read) {
    *read = 0;
    return false;
}

bool RemoteApiIntf_t::CeWriteFile(RapiHandle_t, const void*, std::uint32_t, std::uint32_t* written) {
    *written = 0;
    return false;
}

std::uint32_t RemoteApiIntf_t::CeSetFilePointer(RapiHandle_t, std::int32_t, std::int32_t*, std::uint32_t) {
    return 0xFFFFFFFFu;
}

bool RemoteApiIntf_t::CeCloseHandle(RapiHandle_t) { return false; }

RapiHandle_t RemoteApiIntf_t::CeFindFirstFile(const std::wstring&, FindData_t&) { return InvalidRapiHandle; }

bool RemoteApiIntf_t::CeFindClose(RapiHandle_t) { return false; }

bool RemoteApiIntf_t::CeCreateDirectory(const std::wstring&) { return false; }

bool RemoteApiIntf_t::CeDeleteFile(const std::wstring&) { return false; }

bool RemoteApiIntf_t::CeMoveFile(const std::wstring&, const std::wstring&) { return false; }

bool RemoteApiIntf_t::CeCreateProcess(const std::wstring&, const std::wstring&) { return false; }

void SetRemoteApi(RemoteApiIntf_t* api) { g_api = api; }

RemoteApiIntf_t* GetRemoteApi() { return g_api; }

}  // namespace ppd
