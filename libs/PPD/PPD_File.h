#pragma once
// Files and file searches on the connected handheld through the remote API's
// file calls. The caller holds the connection open (ConnectionGuard_t).

#include "GLO_NonCopyable.h"
#include "PPD_RemoteApi.h"

#include <cstdint>
#include <string>

namespace ppd {

// Access, creation and share values of the file calls.
inline constexpr std::uint32_t GenericRead = 0x80000000u;
inline constexpr std::uint32_t GenericWrite = 0x40000000u;
inline constexpr std::uint32_t CreateNew = 1;
inline constexpr std::uint32_t CreateAlways = 2;
inline constexpr std::uint32_t OpenExisting = 3;
inline constexpr std::uint32_t OpenAlways = 4;
inline constexpr std::uint32_t FileAttributeNormal = 0x80;
inline constexpr std::uint32_t FileShareRead = 1;
// Seek methods.
inline constexpr std::uint32_t FileBegin = 0;
inline constexpr std::uint32_t FileCurrent = 1;
inline constexpr std::uint32_t FileEnd = 2;

// A file on the handheld. Every failure is ppd::FileError_t with the
// handheld's last error.
class File_t : public glo::NonCopyable_t {
public:
    File_t() = default;
    // Closes the file; failures are swallowed.
    ~File_t();

    // Closes a file already held first. A missing file that was to be opened
    // as it exists (OpenExisting) is ppd::FileNotFound_t.
    void Open(const std::wstring& path, std::uint32_t access, std::uint32_t creation, std::uint32_t flags,
              std::uint32_t shareMode);
    std::uint64_t GetSize();
    // The bytes written.
    std::uint32_t Write(const void* bytes, std::uint32_t count);
    // The bytes read; 0 at the end.
    std::uint32_t Read(void* buffer, std::uint32_t count);
    // The new position.
    std::uint32_t Seek(std::int32_t position, std::uint32_t method);
    void Close();
    bool IsOpen() const { return m_handle != InvalidRapiHandle; }

private:
    RapiHandle_t m_handle = InvalidRapiHandle;
};

// Deletes the file on the handheld; ppd::FileError_t when it cannot.
void DeleteFile(const std::wstring& path);
// Renames the file on the handheld; ppd::FileError_t when it cannot, also
// when a file of the new name is there.
void MoveFile(const std::wstring& existing, const std::wstring& target);

// A file search on the handheld by path; the handle is invalid when nothing
// is there.
class FindHandle_t : public glo::NonCopyable_t {
public:
    FindHandle_t() = default;
    // Closes the search; failures are swallowed.
    ~FindHandle_t();

    // Closes a search already held first; one trailing separator of the path
    // is dropped, so a folder is found by its name.
    void Find(const std::wstring& path);
    void Close();
    bool IsValid() const { return m_handle != InvalidRapiHandle; }

    // The record of the found file, zero-filled when nothing was found.
    const FindData_t& GetData() const { return m_data; }
    // Size from the record's high and low words.
    std::uint64_t GetSize() const;
    // The name within the record's field, terminated or not.
    std::wstring GetFileName() const;

private:
    RapiHandle_t m_handle = InvalidRapiHandle;
    FindData_t m_data{};
};

}  // namespace ppd
