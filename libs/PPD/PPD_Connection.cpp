/*
 * Shares one remote API session among its users by count: the first Open starts it and the last
 * Close ends it. Starting waits for the handheld to answer and throws if it does not. A request to
 * reinitialise only sets a flag, which the next Open acts on while others still hold the session.
 * The mutex guards count, name and flag; Initialise takes no lock itself and relies on Open
 * holding it.
 */
#include "PPD_Connection.h"

#include "PPD_Exception.h"
#include "PPD_RemoteApi.h"
#include "WIN_Utilities.h"

#include <chrono>

namespace ppd {

namespace {
constexpr std::chrono::milliseconds InitTimeout{2000};
}

// A local static is constructed once, even when threads meet here first, and destroyed at program
// exit.
Connection_t& Connection_t::Instance() {
    static Connection_t connection;
    return connection;
}

// However high the count still is, one Uninit is due, as only one session was started.
Connection_t::~Connection_t() {
    if (m_openCount > 0) {
        if (RemoteApiIntf_t* api = GetRemoteApi(); api != nullptr) {
            api->Uninit();
        }
    }
    m_openCount = 0;
}

void Connection_t::Initialise() {
    m_reinitialise = false;
    // Each start puts the name back to this default, so a device has to set its own name after the
    // connection is open.
    m_name = win::ResourceString_t(8220, __FILE__, __LINE__).GetText();
    RemoteApiIntf_t* api = GetRemoteApi();
    // Without the remote API there is no handheld to reach.
    if (api == nullptr) {
        throw InitializationError_t(__FILE__, __LINE__, m_name);
    }
    RapiInit_t init;
    try {
        // Success here means only that the start is under way; the outcome is in init.result,
        // which is read after the event is signalled.
        const HResult_t result = api->InitEx(init);
        if (Failed(result)) {
            throw InitializationError_t(__FILE__, __LINE__, m_name, result);
        }
        // An event never handed over is a wait that can only time out.
        if (!init.event || !init.event->Wait(InitTimeout)) {
            throw InitializationError_t(__FILE__, __LINE__, m_name);
        }
        if (Failed(init.result)) {
            throw InitializationError_t(__FILE__, __LINE__, m_name, init.result);
        }
    } catch (...) {
        // A start that failed or timed out is ended here before the exception goes on. The init
        // record is declared outside the try block, so it still exists during this call.
        api->Uninit();
        throw;
    }
}

void Connection_t::Open() {
    const std::lock_guard lock(m_mutex);
    if (m_openCount == 0) {
        Initialise();
    } else if (m_reinitialise) {
        if (RemoteApiIntf_t* api = GetRemoteApi(); api != nullptr) {
            api->Uninit();
        }
        Initialise();
    }
    // Reached only when the start succeeded, so an Open that threw is not counted and needs no
    // Close.
    ++m_openCount;
}

void Connection_t::Close() {
    const std::lock_guard lock(m_mutex);
    // A Close without an Open is ignored, so the count cannot go below zero.
    if (m_openCount > 0) {
        --m_openCount;
        if (m_openCount == 0) {
            if (RemoteApiIntf_t* api = GetRemoteApi(); api != nullptr) {
                api->Uninit();
            }
        }
    }
}

void Connection_t::SetName(const std::wstring& name) {
    const std::lock_guard lock(m_mutex);
    m_name = name;
}

std::wstring Connection_t::GetName() const {
    const std::lock_guard lock(m_mutex);
    return m_name;
}

void Connection_t::RequestReinitialise() {
    const std::lock_guard lock(m_mutex);
    // With nobody holding the session, the next Open starts it afresh anyway.
    if (m_openCount != 0) {
        m_reinitialise = true;
    }
}

std::int32_t Connection_t::GetOpenCount() const {
    const std::lock_guard lock(m_mutex);
    return m_openCount;
}

ConnectionGuard_t::ConnectionGuard_t(ConnectionIntf_t& connection) : m_connection(connection) {
    // If Open throws, the guard was never constructed and its destructor does not run, so no
    // unmatched Close follows.
    m_connection.Open();
}

ConnectionGuard_t::~ConnectionGuard_t() {
    try {
        m_connection.Close();
    } catch (...) {
    }
}

}  // namespace ppd
