#pragma once
// A partition of a disk image as its users see it: formatted, then filled
// through its root directory.

#include <cstdint>
#include <string>
#include <vector>

namespace dsk {

class Directory_t;

class Partition_t {
public:
    virtual ~Partition_t() = default;

    // A read-only root directory just large enough for files of these sizes.
    virtual void Format(const std::vector<std::uint32_t>& fileSizes) = 0;
    // A read-only root directory of that many blocks.
    virtual void Format(std::uint16_t rootDirectoryBlocks) = 0;
    // The default root directory (at most 240 records, at most a tenth of the
    // partition), not read-only.
    virtual void Format() = 0;
    // The partition must be formatted or opened (glo::Assert_t otherwise).
    virtual Directory_t* GetRootDirectory() = 0;
    // Free and used blocks × block size.
    virtual std::uint32_t GetFreeSpace() const = 0;
    virtual std::uint32_t GetUsedSpace() const = 0;
    virtual std::wstring GetDescription() const = 0;

protected:
    Partition_t() = default;
    Partition_t(const Partition_t&) = default;
    Partition_t& operator=(const Partition_t&) = default;
};

}  // namespace dsk
