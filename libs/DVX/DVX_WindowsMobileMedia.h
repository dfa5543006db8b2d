#pragma once
// A file on the Windows Mobile device as a disk image medium, so that a map
// set image on the device can be read in place. Every read, write and seek
// goes straight to the device with the sizes the disk image layer asks for:
// the medium keeps no cache of its own.

#include "DSK_Media.h"
#include "PPD_File.h"

#include <memory>
#include <string>

namespace dvx {

class WindowsMobileMedia_t : public dsk::Media_t {
public:
    // Opens the device file: read-only as it exists (ppd::FileNotFound_t when
    // missing), else for reading and writing, created when missing. Other
    // failures are ppd::FileError_t.
    WindowsMobileMedia_t(const std::wstring& path, bool readOnly);
    // Closes the device file; failures are swallowed.
    ~WindowsMobileMedia_t() override;

    // glo::OutOfRange_t for a file of 4 GiB or more.
    std::uint32_t GetSize() override;
    // glo::Assert_t on a read-only medium.
    void Write(const void* data, std::uint32_t count) override;
    std::uint32_t Read(void* data, std::uint32_t count) override;
    void Seek(std::uint32_t position) override;
    std::wstring GetName() const override { return m_path; }
    bool IsReadOnly() const override { return m_readOnly; }

private:
    std::wstring m_path;
    std::unique_ptr<ppd::File_t> m_file;
    bool m_readOnly;
};

}  // namespace dvx
