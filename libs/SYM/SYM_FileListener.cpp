/*
 * Connects a phone copy to a progress object and a cancel event while the listener is registered
 * with the library. Construction registers it, and Stop or else the destructor unregisters it. The
 * event and progress object must outlive that span, since notifications use both.
 */
#include "SYM_FileListener.h"

#include "SYM_Exception.h"
#include "THR_Progress.h"
#include "WIN_DebugServer.h"
#include "WIN_Event.h"

namespace sym {

namespace {

ConnApiIntf_t& ListenerApi() {
    ConnApiIntf_t* const api = GetConnApi();
    if (api == nullptr) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return *api;
}

}  // namespace

FileListener_t::FileListener_t(std::uint32_t handle, const win::Event_t& cancel, thr::Progress_t& progress)
    : m_handle(handle), m_cancel(cancel), m_progress(progress) {
    if (ListenerApi().StartListening(m_handle, *this) != ConOk) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_listening = true;
}

FileListener_t::~FileListener_t() {
    if (!m_listening) {
        return;
    }
    // An exception leaving a destructor would terminate the program, so a failure is only written
    // to the debug output, and a failure there is dropped.
    try {
        Stop();
    } catch (...) {
        try {
            win::DebugServer_t::Get().WriteText("Phone copy listener: StopListening failed\n");
        } catch (...) {
        }
    }
}

void FileListener_t::Stop() {
    // Cleared before the call, so the destructor does not unregister a second time when this
    // throws.
    m_listening = false;
    if (ListenerApi().StopListening(m_handle, *this) != ConOk) {
        throw Exception_t(__FILE__, __LINE__);
    }
}

Result_t FileListener_t::OnFileOperationNotify(std::uint32_t, std::uint32_t, std::uint32_t progress,
                                               const std::wstring&) {
    m_progress.SetPosition(progress);
    return m_cancel.Wait(0) ? ConCancelled : ConOk;
}

Result_t FileListener_t::OnFileSystemNotify(std::uint32_t) { return ConOk; }

}  // namespace sym
