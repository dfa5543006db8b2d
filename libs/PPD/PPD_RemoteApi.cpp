#include "PPD_RemoteApi.h"

#include <atomic>

namespace ppd {

namespace {
std::atomic<RemoteApiIntf_t*> g_api{nullptr};
}

void InitEvent_t::Signal() {
    {
        const std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_signalled.notify_all();
}

bool InitEvent_t::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_signalled.wait_for(lock, timeout, [this] { return m_set; });
}

void SetRemoteApi(RemoteApiIntf_t* api) { g_api = api; }

RemoteApiIntf_t* GetRemoteApi() { return g_api; }

}  // namespace ppd
