#pragma once
// The state of a disk image (private to DSK): its medium, the first image
// sector and the partition objects made so far.

#include "DSK_FirstImageSector.h"
#include "DSK_Media.h"
#include "DSK_PartitionParams.h"
#include "DSK_PrivPartition.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace dsk {

class DiskImpl_t {
public:
    DiskImpl_t(const MediaPtr_t& medium, std::uint32_t cacheCapacity, const Geometry_t& geometry, bool dsdSignature);
    DiskImpl_t(const MediaPtr_t& medium, std::uint32_t cacheCapacity);
    ~DiskImpl_t();

    PrivPartition_t* CreatePartition(const std::wstring& description, const PartitionSize_t& size, bool writtenHere);
    PrivPartition_t* GetPartition(std::uint32_t index);
    std::uint32_t GetPartitionCount() const;
    std::uint32_t GetFreeSectors() const;
    void TrimLastPartition();
    bool IsPreProgrammed() const;
    std::wstring GetMediaName() const;
    const FirstImageSector_t& GetFirstImageSector() const { return m_first; }

    // Empties every partition cache, then writes the first image sector with
    // its checksum byte chosen so that the byte sum of the image is what it
    // was before: the caches' running bytes, less whatever else changed in
    // sector 0 (a new partition, a trim, the flags). Nothing when nothing
    // changed.
    void WriteBack();

private:
    MediaPtr_t m_medium;
    std::uint32_t m_cacheCapacity;
    FirstImageSector_t m_first;
    std::array<std::unique_ptr<PrivPartition_t>, PartitionDescriptor_t::MaxPartitions> m_partitions;
    bool m_headerChanged = false;
};

}  // namespace dsk
