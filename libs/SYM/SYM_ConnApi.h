#pragma once
// The phone connectivity library as the phone layer calls it: its ordinals,
// with the values passed and the results the layer relies on, and the
// notification class of file copies. Whatever stands behind it (the phone
// maker's desktop library, or a simulation) is set once with SetConnApi.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sym {

using Result_t = std::uint32_t;

constexpr Result_t ConOk = 0;
constexpr Result_t ConNotFound = 0x80400004u;       // 315: no such file
constexpr Result_t ConFileInUse = 0x80400007u;      // 318: the target is held open on the phone
constexpr Result_t ConPathNotFound = 0x80500001u;   // 315: no such folder
constexpr Result_t ConFolderExists = 0x80500004u;   // 312: the folder is there already
constexpr Result_t ConCancelled = 0x80100020u;      // 318: the listener asked to stop

// Copy options of ordinal 318.
constexpr std::uint32_t CopyFromPhoneOptions = 18;
constexpr std::uint32_t CopyToPhoneOptions = 20;

// One connected phone as ordinal 203 describes it (the serial number and
// the friendly name are the entry's two strings; the rest is not used).
struct DeviceEntry_t {
    std::wstring serialNumber;
    std::wstring friendlyName;
};

// The 24-byte records of ordinals 305 (memory: free bytes in bytes 0 to 7)
// and 315 (file: size in bytes 16 to 19), little-endian.
using Record_t = std::array<std::uint8_t, 24>;

// The notification class of file copies: the library calls it on the thread
// that is copying, inside ordinal 318.
class FileNotifyIntf_t {
public:
    virtual ~FileNotifyIntf_t() = default;
    // The third argument is the progress of the copy (the bytes done); an
    // answer of ConCancelled ends the copy with that result.
    virtual Result_t OnFileOperationNotify(std::uint32_t operation, std::uint32_t status, std::uint32_t progress,
                                           const std::wstring& name) = 0;
    virtual Result_t OnFileSystemNotify(std::uint32_t state) = 0;
};

class ConnApiIntf_t {
public:
    virtual ~ConnApiIntf_t() = default;

    // Whether the library can be loaded at all.
    virtual bool IsLoadable() = 0;

    virtual Result_t InitializeApi(std::uint32_t version, const std::wstring& application,
                                   std::uint32_t reserved) = 0;                                  // 10
    virtual Result_t UninitializeApi(std::uint32_t reserved) = 0;                              // 11
    virtual Result_t OpenDeviceManagement(std::uint32_t& handle) = 0;                          // 200
    virtual Result_t CloseDeviceManagement(std::uint32_t handle) = 0;                          // 201
    virtual Result_t GetDeviceCount(std::uint32_t handle, std::uint32_t& count) = 0;           // 202
    virtual Result_t GetDevices(std::uint32_t handle, std::uint32_t& count,
                                std::vector<DeviceEntry_t>& entries) = 0;                     // 203
    virtual Result_t FreeDevices(std::uint32_t count, std::vector<DeviceEntry_t>& entries) = 0;  // 205
    virtual Result_t OpenFileSystem(const std::wstring& serialNumber, std::uint32_t& media, std::uint32_t& handle,
                                    std::uint32_t& deviceId) = 0;                              // 300
    virtual Result_t CloseFileSystem(std::uint32_t handle) = 0;                                // 301
    virtual Result_t GetMemoryInfo(std::uint32_t handle, const std::wstring& memoryType,
                                   Record_t& record) = 0;                                      // 305
    virtual Result_t CreateFolder(std::uint32_t handle, const std::wstring& name,
                                  const std::wstring& parentPath) = 0;                         // 312
    virtual Result_t GetFileInfo(std::uint32_t handle, Record_t& record, const std::wstring& name,
                                 const std::wstring& folderPath) = 0;                          // 315
    virtual Result_t CopyFile(std::uint32_t handle, std::uint32_t options, const std::wstring& name,
                              const std::wstring& source, const std::wstring& target) = 0;     // 318
    virtual Result_t FreeFileInfo(Record_t& record) = 0;                                       // 323
    // The notification class's own two calls.
    virtual Result_t StartListening(std::uint32_t handle, FileNotifyIntf_t& listener) = 0;
    virtual Result_t StopListening(std::uint32_t handle, FileNotifyIntf_t& listener) = 0;
};

// The library the phone layer talks to from now on (not owned; null for none).
void SetConnApi(ConnApiIntf_t* api);
ConnApiIntf_t* GetConnApi();
// Whether "ConnAPI.dll" can be loaded: a library is set and loads.
bool CanLoadConnApi();

}  // namespace sym
