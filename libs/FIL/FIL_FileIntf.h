#pragma once
// The one file interface through which devices, maps, disk images and the
// binary streams read and write files. Sizes, counts and positions are 32-bit:
// the formats behind it never exceed 4 GiB, and the implementations refuse a
// larger file rather than wrap.

#include "GLO_NonCopyable.h"
#include "GLO_SmartPtr.h"

#include <cstdint>

namespace fil {

class FileIntf_t : public glo::RefCounter_t, public glo::NonCopyable_t {
public:
    ~FileIntf_t() override = default;

    virtual std::uint32_t GetSize() const = 0;
    // Reads up to count bytes at the position and advances it; returns the count read.
    virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;
    // Writes count bytes at the position and advances it.
    virtual void Write(const void* buffer, std::uint32_t count) = 0;
    virtual std::uint32_t Tell() const = 0;
    virtual void Skip(std::int32_t delta) = 0;
    virtual void Seek(std::uint32_t position) = 0;
    // Makes the bytes around the position available without copying: points
    // data at the byte at the position and returns how many bytes follow it in
    // the window (that byte included); index, when given, receives the offset
    // of the position in the window plus one. The position does not change.
    // Errors are swallowed: the answer is then 0 with a null pointer.
    virtual std::uint32_t GetReadWindow(const std::uint8_t*& data, std::uint32_t* index = nullptr) = 0;
};

class FilePtr_t : public glo::SmartPtr_t<FileIntf_t> {
public:
    using glo::SmartPtr_t<FileIntf_t>::SmartPtr_t;
    FilePtr_t(const FilePtr_t&) = default;
    FilePtr_t& operator=(const FilePtr_t&) = default;
    ~FilePtr_t() override = default;
};

}  // namespace fil
