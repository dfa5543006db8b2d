/*
 * Wraps the remote API's file calls so that failures arrive as exceptions carrying the device name
 * and the handheld's last error. Each operation fetches the API afresh, makes its call and turns a
 * failure result into a throw; a search that finds nothing is the exception and leaves the handle
 * invalid. Both handle classes own one handle, with InvalidRapiHandle meaning none, and release it
 * on reuse or destruction.
 */
#include "PPD_File.h"

#include "PPD_CommandStream.h"
#include "PPD_Connection.h"
#include "PPD_Device.h"
#include "PPD_Exception.h"

namespace ppd {

namespace {

constexpr std::uint32_t FailedSize = 0xFFFFFFFFu;
constexpr std::uint32_t ErrorFileNotFound = 2;
// A handheld that claims to have moved more than it was given.
constexpr std::uint32_t ErrorInvalidData = 13;

// Turns a missing API into an InitializationError_t, so the callers can use the reference without
// a test of their own.
RemoteApiIntf_t& Api() {
    RemoteApiIntf_t* api = GetRemoteApi();
    if (api == nullptr) {
        throw InitializationError_t(__FILE__, __LINE__, Connection_t::Instance().GetName());
    }
    return *api;
}

[[noreturn]] void ThrowFileError(const char* file, unsigned line, RemoteApiIntf_t& api) {
    throw FileError_t(file, line, Connection_t::Instance().GetName(), api.GetLastError());
}

}  // namespace

File_t::~File_t() {
    // A destructor must not let an exception out, or the program would terminate; call Close
    // directly to learn of a failure.
    try {
        Close();
    } catch (...) {
    }
}

void File_t::Open(const std::wstring& path, std::uint32_t access, std::uint32_t creation, std::uint32_t flags,
                  std::uint32_t shareMode) {
    // An object can be reopened: the old handle is released first, and if that throws, the new
    // file is not opened.
    Close();
    RemoteApiIntf_t& api = Api();
    m_handle = api.CeCreateFile(path, access, shareMode, creation, flags);
    if (m_handle == InvalidRapiHandle) {
        const std::uint32_t error = api.GetLastError();
        // Only opening an existing file reports FileNotFound_t; with another creation mode the
        // same code 2 stays a plain FileError_t.
        if (creation == OpenExisting && error == ErrorFileNotFound) {
            throw FileNotFound_t(__FILE__, __LINE__, Connection_t::Instance().GetName(), error);
        }
        throw FileError_t(__FILE__, __LINE__, Connection_t::Instance().GetName(), error);
    }
}

std::uint64_t File_t::GetSize() {
    RemoteApiIntf_t& api = Api();
    std::uint32_t high = 0;
    const std::uint32_t low = api.CeGetFileSize(m_handle, &high);
    if (low == FailedSize) {
        ThrowFileError(__FILE__, __LINE__, api);
    }
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 16
    // give 4294967312.
    return static_cast<std::uint64_t>(high) << 32 | low;
}

std::uint32_t File_t::Write(const void* bytes, std::uint32_t count) {
    RemoteApiIntf_t& api = Api();
    std::uint32_t written = 0;
    if (!api.CeWriteFile(m_handle, bytes, count, &written)) {
        ThrowFileError(__FILE__, __LINE__, api);
    }
    if (written > count) {
        throw FileError_t(__FILE__, __LINE__, Connection_t::Instance().GetName(), ErrorInvalidData);
    }
    // May be less than count without a throw, so the caller has to compare.
    return written;
}

std::uint32_t File_t::Read(void* buffer, std::uint32_t count) {
    RemoteApiIntf_t& api = Api();
    std::uint32_t read = 0;
    if (!api.CeReadFile(m_handle, buffer, count, &read)) {
        ThrowFileError(__FILE__, __LINE__, api);
    }
    // More than the buffer holds cannot have landed in it.
    if (read > count) {
        throw FileError_t(__FILE__, __LINE__, Connection_t::Instance().GetName(), ErrorInvalidData);
    }
    return read;
}

std::uint32_t File_t::Seek(std::int32_t position, std::uint32_t method) {
    RemoteApiIntf_t& api = Api();
    const std::uint32_t moved = api.CeSetFilePointer(m_handle, position, nullptr, method);
    if (moved == FailedSize) {
        ThrowFileError(__FILE__, __LINE__, api);
    }
    return moved;
}

void File_t::Close() {
    if (m_handle == InvalidRapiHandle) {
        return;
    }
    // The member is cleared before the call that may throw, so the destructor or a second Close
    // does not release the same handle again.
    const RapiHandle_t handle = m_handle;
    m_handle = InvalidRapiHandle;
    RemoteApiIntf_t& api = Api();
    if (!api.CeCloseHandle(handle)) {
        ThrowFileError(__FILE__, __LINE__, api);
    }
}

void DeleteFile(const std::wstring& path) {
    RemoteApiIntf_t& api = Api();
    if (!api.CeDeleteFile(path)) {
        ThrowFileError(__FILE__, __LINE__, api);
    }
}

void MoveFile(const std::wstring& existing, const std::wstring& target) {
    RemoteApiIntf_t& api = Api();
    if (!api.CeMoveFile(existing, target)) {
        ThrowFileError(__FILE__, __LINE__, api);
    }
}

FindHandle_t::~FindHandle_t() {
    try {
        Close();
    } catch (...) {
    }
}

void FindHandle_t::Find(const std::wstring& path) {
    Close();
    // Wiped so that the size and name of an earlier search do not linger when this one finds
    // nothing.
    m_data.fill(0);
    std::wstring searched = path;
    // One trailing separator is cut, so a folder given as "\Maps\" is searched for as "\Maps".
    if (!searched.empty() && (searched.back() == L'\\' || searched.back() == L'/')) {
        searched.pop_back();
    }
    m_handle = Api().CeFindFirstFile(searched, m_data);
}

void FindHandle_t::Close() {
    if (m_handle == InvalidRapiHandle) {
        return;
    }
    const RapiHandle_t handle = m_handle;
    m_handle = InvalidRapiHandle;
    RemoteApiIntf_t& api = Api();
    if (!api.CeFindClose(handle)) {
        ThrowFileError(__FILE__, __LINE__, api);
    }
}

// Reads the high half at byte 28 and the low half at 32 of the find record, which Close leaves in
// place.
std::uint64_t FindHandle_t::GetSize() const {
    return static_cast<std::uint64_t>(ReadUInt32(m_data.data() + 28)) << 32 | ReadUInt32(m_data.data() + 32);
}

std::wstring FindHandle_t::GetFileName() const { return Utf16Field(m_data.data() + 40, 260); }

}  // namespace ppd
