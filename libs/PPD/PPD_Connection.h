#pragma once
// The connection to a Pocket PC or Windows Mobile handheld through the remote
// API: one per process, opened and closed by count, held for a scope by a
// ConnectionGuard_t.

#include "GLO_NonCopyable.h"

#include <string>

namespace ppd {

class Connection_t : public glo::NonCopyable_t {
public:
    static Connection_t& Instance();

    // ppd::InitializationError_t when the remote API cannot be initialised.
    void Open();
    void Close();
    // The handheld's name as the library's messages give it.
    const std::wstring& GetName() const { return m_name; }
    // Set by the device factory to the product's description.
    void SetName(const std::wstring& name) { m_name = name; }

private:
    Connection_t() = default;

    std::wstring m_name;
};

class ConnectionGuard_t : public glo::NonCopyable_t {
public:
    explicit ConnectionGuard_t(Connection_t& connection);
    // Closes the connection; failures are swallowed.
    ~ConnectionGuard_t();

private:
    Connection_t& m_connection;
};

// A file search on the handheld by path (a trailing backslash dropped); the
// handle is invalid when the file is not there.
class FindHandle_t : public glo::NonCopyable_t {
public:
    FindHandle_t() = default;
    // Closes the search; failures are swallowed.
    ~FindHandle_t();

    void Find(const std::wstring& path);
    void Close();
    bool IsValid() const { return m_handle != -1; }

private:
    long m_handle = -1;
};

}  // namespace ppd
