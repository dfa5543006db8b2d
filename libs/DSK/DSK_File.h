#pragma once
// A file inside a disk image, read and written through the file interface.
// So far only the closed file exists: opening one needs the image container.

#include "FIL_FileError.h"
#include "FIL_FileIntf.h"

#include <cstdint>

namespace dsk {

class File_t : public fil::FileIntf_t {
public:
    // A closed file, bound to no image.
    File_t() = default;
    ~File_t() override;

    // Every operation of a closed file raises fil::FileNotOpen_t; the read
    // window answers 0.
    std::uint32_t GetSize() const override;
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    std::uint32_t Tell() const override;
    void Skip(std::int32_t delta) override;
    void Seek(std::uint32_t position) override;
    std::uint32_t GetReadWindow(const std::uint8_t*& data, std::uint32_t* index = nullptr) override;

    virtual bool IsOpen() const { return m_open; }
    virtual void Close();

private:
    [[noreturn]] void ThrowNotOpen(const char* file, unsigned line) const;

    std::uint32_t m_position = 0;
    bool m_open = false;
};

}  // namespace dsk
