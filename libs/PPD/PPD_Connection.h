#pragma once
// The connection to a Pocket PC or Windows Mobile handheld through the remote
// API: one per process, opened and closed by count, held for a scope by a
// ConnectionGuard_t.

#include "GLO_NonCopyable.h"
#include "PPD_File.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace ppd {

class ConnectionIntf_t {
public:
    virtual ~ConnectionIntf_t() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void SetName(const std::wstring& name) = 0;
    virtual std::wstring GetName() const = 0;
};

// The count and the name are guarded, so the finder, a settings pane and a
// transfer thread that meet on it do not tear it; the calls on the handheld
// themselves are still one thread's at a time.
class Connection_t : public ConnectionIntf_t, public glo::NonCopyable_t {
public:
    static Connection_t& Instance();
    ~Connection_t() override;

    // ppd::InitializationError_t when the remote API cannot be initialised.
    void Open() override;
    void Close() override;
    void SetName(const std::wstring& name) override;
    // The handheld's name as the library's messages give it: "Pocket PC"
    // until a device object names it.
    std::wstring GetName() const override;
    // After a failed transfer: the next Open while the connection is held
    // starts the remote API afresh.
    void RequestReinitialise();
    std::int32_t GetOpenCount() const;

private:
    Connection_t() = default;
    void Initialise();

    mutable std::recursive_mutex m_mutex;
    std::int32_t m_openCount = 0;
    std::wstring m_name;
    bool m_reinitialise = false;
};

class ConnectionGuard_t : public glo::NonCopyable_t {
public:
    explicit ConnectionGuard_t(ConnectionIntf_t& connection);
    // Closes the connection; failures are swallowed.
    ~ConnectionGuard_t();

private:
    ConnectionIntf_t& m_connection;
};

}  // namespace ppd
