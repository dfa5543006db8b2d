#pragma once
// Files on the connected handheld, read by path. One instance per process:
// the one installed (a test's), else the handheld's files through the remote
// API's file calls (ppd::File_t).

#include <cstdint>
#include <memory>
#include <string>

namespace ppd {

// A handheld file open for reading.
class RemoteFileIntf_t {
public:
    virtual ~RemoteFileIntf_t() = default;
    // The bytes read; 0 at the end.
    virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;
    virtual void Close() = 0;
};

class RemoteFiles_t {
public:
    virtual ~RemoteFiles_t() = default;

    static RemoteFiles_t& Instance();
    // The instance from now on (not owned); null removes it.
    static void Install(RemoteFiles_t* files);

    // An existing file; ppd::Exception_t when it cannot be opened.
    virtual std::unique_ptr<RemoteFileIntf_t> OpenExisting(const std::wstring& path) = 0;

protected:
    RemoteFiles_t() = default;
    RemoteFiles_t(const RemoteFiles_t&) = delete;
    RemoteFiles_t& operator=(const RemoteFiles_t&) = delete;
};

}  // namespace ppd
