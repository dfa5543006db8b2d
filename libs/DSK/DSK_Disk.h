#pragma once
// One disk image container on one medium: created empty with a geometry or
// opened from a medium that holds one. It hands out its partitions, adds
// partitions, reports free space, gives back the free tail of its last
// partition, and writes back everything that changed when its last reference
// goes (or at once, with Flush).
//
// Nothing takes a lock: an image with its partitions and files is used by one
// thread at a time.

#include "DSK_Geometry.h"
#include "DSK_Media.h"
#include "DSK_PartitionParams.h"
#include "DSK_PrivPartition.h"
#include "GLO_NonCopyable.h"
#include "GLO_SmartPtr.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dsk {

class DiskImpl_t;

class Disk_t : public glo::NonCopyable_t, public glo::RefCounter_t {
public:
    // A new, empty image; nothing is written until a partition is created.
    // cacheCapacity is the number of blocks each partition keeps in memory.
    Disk_t(const MediaPtr_t& medium, std::uint32_t cacheCapacity, const Geometry_t& geometry, bool dsdSignature);
    // Opens the image on the medium: dsk::BadStream_t for anything malformed,
    // glo::OutOfRange_t for a time that is no time. Partitions are read when
    // asked for.
    Disk_t(const MediaPtr_t& medium, std::uint32_t cacheCapacity);
    // Writes back what changed; failures are swallowed (call Flush first to
    // learn of them).
    ~Disk_t() override;

    // A new partition after the last one, not yet formatted; owned by the
    // image. dsk::DiskFull_t when the free sectors do not hold it (the image
    // is then unchanged); at most four partitions (glo::Assert_t).
    PrivPartition_t* CreatePartition(const std::wstring& description, const PartitionSize_t& size, bool writtenHere);
    // Partition index (below GetPartitionCount, glo::Assert_t otherwise),
    // opened on first use: dsk::BadStream_t when it is malformed.
    PrivPartition_t* GetPartition(std::uint32_t index);
    std::uint32_t GetPartitionCount() const;
    // The geometry's capacity less the sectors of all partitions.
    std::uint32_t GetFreeSectors() const;
    // Cuts the last partition after its last block in use;
    // dsk::DiskFull_t when nothing follows that block.
    void TrimLastPartition();
    // The header says the image was not written by this system.
    bool IsPreProgrammed() const;
    std::wstring GetMediaName() const;

    // Writes back everything that changed now, with the header's checksum
    // byte brought up to date, and raises what fails. The image stays usable.
    void Flush();

    // Sector 0 as the image holds it in memory.
    const FirstImageSector_t& GetFirstImageSector() const;

private:
    std::unique_ptr<DiskImpl_t> m_impl;
};

using DiskPtr_t = glo::SmartPtr_t<Disk_t>;

}  // namespace dsk
