#pragma once
// The remote API that reaches the cradled handheld: the calls the library
// makes, with their results as the handheld's side gives them. Whatever
// stands behind it (the desktop's link software, or a simulation) is set once
// with SetRemoteApi.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ppd {

using HResult_t = std::int32_t;

inline bool Failed(HResult_t result) { return result < 0; }

// The event the remote API signals once the link is up.
class InitEvent_t {
public:
    void Signal();
    // True when signalled within the time.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_signalled;
    bool m_set = false;
};

// The initialisation record: its size is checked by the remote API, which
// hands back the event and sets the result before signalling it.
struct RapiInit_t {
    std::uint32_t size = 12;
    std::shared_ptr<InitEvent_t> event;
    HResult_t result = 0;
};

// The bulk stream an invoke in stream mode opens; releasing it ends the
// transfer on the handheld.
class RapiStreamIntf_t {
public:
    virtual ~RapiStreamIntf_t() = default;
    virtual HResult_t Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t* written) = 0;
    virtual void Release() = 0;
};

// A handle of the handheld's file calls; InvalidRapiHandle for none.
using RapiHandle_t = std::int64_t;
inline constexpr RapiHandle_t InvalidRapiHandle = -1;

// The handheld's record of a found file (CE_FIND_DATA): attributes, three
// times, size high and low words at bytes 28 and 32, object id, and the name
// as 260 UTF-16 code units from byte 40.
inline constexpr std::size_t FindDataSize = 560;
using FindData_t = std::array<std::uint8_t, FindDataSize>;

class RemoteApiIntf_t {
public:
    virtual ~RemoteApiIntf_t() = default;

    virtual HResult_t InitEx(RapiInit_t& init) = 0;
    virtual HResult_t Uninit() = 0;
    // Block mode: the input is the request's bytes (the call owns them); the
    // reply is left in reply (empty for none).
    virtual HResult_t Invoke(const std::string& library, const std::string& function,
                             std::vector<std::uint8_t> input, std::vector<std::uint8_t>& reply) = 0;
    // Stream mode: on success stream holds the open stream.
    virtual HResult_t InvokeStream(const std::string& library, const std::string& function,
                                   std::vector<std::uint8_t> input, std::unique_ptr<RapiStreamIntf_t>& stream) = 0;
    // The error code of the last failed call on the handheld.
    virtual std::uint32_t GetLastError() = 0;

    // The handheld's file calls, each behaving as its desktop namesake: a
    // failure is InvalidRapiHandle, false or 0xFFFFFFFF, with the reason in
    // GetLastError. A remote API without a file system fails them all.
    virtual RapiHandle_t CeCreateFile(const std::wstring& path, std::uint32_t access, std::uint32_t shareMode,
                                      std::uint32_t creation, std::uint32_t flags);
    // The low word of the size; the high word through high.
    virtual std::uint32_t CeGetFileSize(RapiHandle_t file, std::uint32_t* high);
    virtual bool CeReadFile(RapiHandle_t file, void* buffer, std::uint32_t count, std::uint32_t* read);
    virtual bool CeWriteFile(RapiHandle_t file, const void* bytes, std::uint32_t count, std::uint32_t* written);
    // high may be null (a 32-bit distance).
    virtual std::uint32_t CeSetFilePointer(RapiHandle_t file, std::int32_t distance, std::int32_t* high,
                                           std::uint32_t method);
    virtual bool CeCloseHandle(RapiHandle_t handle);
    virtual RapiHandle_t CeFindFirstFile(const std::wstring& path, FindData_t& data);
    virtual bool CeFindClose(RapiHandle_t find);
    virtual bool CeCreateDirectory(const std::wstring& path);
    virtual bool CeDeleteFile(const std::wstring& path);
    // Renames a file; as on the desktop, an existing target is not replaced.
    virtual bool CeMoveFile(const std::wstring& existing, const std::wstring& target);
    // Starts the handheld's program at path with the command line, on the
    // handheld: no attributes, handles, flags, environment, folder or
    // start-up record.
    virtual bool CeCreateProcess(const std::wstring& path, const std::wstring& commandLine);
};

// The remote API the library talks to from now on (not owned; null for none).
void SetRemoteApi(RemoteApiIntf_t* api);
RemoteApiIntf_t* GetRemoteApi();

}  // namespace ppd
