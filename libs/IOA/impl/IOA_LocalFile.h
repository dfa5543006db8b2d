#pragma once
// The local file of a device file transfer (private to the module): written
// under a fresh temporary name beside the target, and renamed over the target
// only when the transfer is complete and the file is on the disk. Dropped
// unfinished, it removes itself.

#include "WIN_DurableFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ioa::impl {

class LocalFile_t {
public:
    // ioa::VftpLocalFileError_t when the target is a folder, an existing file
    // the user may not write, or in a folder where no file can be created.
    explicit LocalFile_t(const std::wstring& target);
    ~LocalFile_t();
    LocalFile_t(const LocalFile_t&) = delete;
    LocalFile_t& operator=(const LocalFile_t&) = delete;

    // ioa::VftpLocalFileError_t when the bytes cannot be written.
    void Write(const std::uint8_t* bytes, std::size_t count);
    // Puts the file on the disk and in the target's place.
    void Commit();

private:
    [[noreturn]] void Fail(unsigned line) const;

    std::wstring m_target;
    std::string m_targetPath;
    win::DurableFile_t m_file;
};

}  // namespace ioa::impl
