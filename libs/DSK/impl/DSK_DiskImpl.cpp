/*
 * Keeps the first sector of a disk image in memory, makes partition objects over one shared
 * medium, and writes everything back on request or at destruction. Creating or trimming a
 * partition changes the table in memory and marks the header as changed, while partition data goes
 * through a cache per partition. The write back empties those caches first and rewrites sector 0
 * last, because its checksum byte has to balance all that the caches changed. The disk owns the
 * partition objects, so pointers handed out end with it.
 */
#include "impl/DSK_DiskImpl.h"

#include "DSK_Exception.h"
#include "GLO_Exception.h"
#include "impl/DSK_Bytes.h"

#include <algorithm>

namespace dsk {

namespace {

// The byte sum of a sector without its checksum byte.
std::uint8_t SumWithoutChecksum(const Sector_t& sector) {
    return static_cast<std::uint8_t>(impl::ByteSum(sector.data(), sector.size()) - sector[15]);
}

}  // namespace

DiskImpl_t::DiskImpl_t(const MediaPtr_t& medium, std::uint32_t cacheCapacity, const Geometry_t& geometry,
                       bool dsdSignature)
    : m_medium(medium), m_cacheCapacity(cacheCapacity), m_first(geometry, dsdSignature) {
    GLO_ASSERT(!m_medium.IsNull() && cacheCapacity > 0);
}

DiskImpl_t::DiskImpl_t(const MediaPtr_t& medium, std::uint32_t cacheCapacity)
    : m_medium(medium), m_cacheCapacity(cacheCapacity), m_first(FirstImageSector_t::Read(*medium)) {
    GLO_ASSERT(cacheCapacity > 0);
}

DiskImpl_t::~DiskImpl_t() {
    try {
        WriteBack();
    } catch (...) {
        // The medium keeps whatever was written before the failure.
    }
    for (auto& partition : m_partitions) {
        partition.reset();
    }
}

PrivPartition_t* DiskImpl_t::CreatePartition(const std::wstring& description, const PartitionSize_t& size,
                                             bool writtenHere) {
    const std::uint32_t index = GetPartitionCount();
    GLO_ASSERT(index < PartitionDescriptor_t::MaxPartitions && size.GetBlockCount() != 0);
    // Widened before the shift so that a large size cannot wrap round and pass the checks below;
    // 1,000 blocks with E2 1 are 2,000 sectors.
    const std::uint64_t sectors = static_cast<std::uint64_t>(size.GetBlockCount()) << size.GetE2();
    const std::uint32_t first = m_first.GetDescriptor().GetEndSector();
    if (GetFreeSectors() < sectors || first + sectors > PartitionRecord_t::SectorLimit) {
        throw DiskFull_t(__FILE__, __LINE__);
    }
    // Built on a copy, so that a refusal leaves the image as it was.
    FirstImageSector_t changed = m_first;
    const Geometry_t& geometry = changed.GetHeader().GetGeometry();
    changed.GetDescriptor().Append(PartitionRecord_t(first, static_cast<std::uint32_t>(sectors), geometry));
    const std::uint8_t flags = changed.GetHeader().GetFlags();
    changed.GetHeader().SetFlags(static_cast<std::uint8_t>(writtenHere ? (flags | ImageHeader_t::WrittenFlag)
                                                                      : (flags & ~ImageHeader_t::WrittenFlag)));
    const BootRecord_t bootRecord(description, geometry, size.GetE2(), size.GetBlockCount());
    std::unique_ptr<PrivPartition_t> partition;
    // The first partition starts at sector 0, so its boot record shares the image's first sector
    // and that whole sector goes to the constructor; a later partition has a boot sector of its
    // own.
    if (index == 0) {
        changed.GetBootRecord() = bootRecord;
        partition = std::make_unique<PrivPartition_t>(*m_medium, m_cacheCapacity, bootRecord, first, changed.GetKey(),
                                                      changed);
    } else {
        partition = std::make_unique<PrivPartition_t>(*m_medium, m_cacheCapacity, bootRecord, first, changed.GetKey(),
                                                      bootRecord);
    }
    // Nothing is taken over until the partition object exists, so an exception above leaves the
    // table, the flags and the partition count unchanged.
    m_first = changed;
    m_partitions[index] = std::move(partition);
    m_headerChanged = true;
    return m_partitions[index].get();
}

PrivPartition_t* DiskImpl_t::GetPartition(std::uint32_t index) {
    GLO_ASSERT(index < GetPartitionCount());
    if (!m_partitions[index]) {
        const PartitionRecord_t& record = m_first.GetDescriptor().Get(index);
        m_partitions[index] = std::make_unique<PrivPartition_t>(*m_medium, m_cacheCapacity, record.GetFirstSector(),
                                                                m_first.GetKey(), record.GetSectorCount());
    }
    return m_partitions[index].get();
}

std::uint32_t DiskImpl_t::GetPartitionCount() const {
    return static_cast<std::uint32_t>(m_first.GetDescriptor().GetCount());
}

std::uint32_t DiskImpl_t::GetFreeSectors() const {
    const std::uint32_t capacity = m_first.GetHeader().GetGeometry().GetCapacity();
    const std::uint32_t used = m_first.GetDescriptor().GetEndSector();
    return capacity > used ? capacity - used : 0;
}

void DiskImpl_t::TrimLastPartition() {
    const std::uint32_t count = GetPartitionCount();
    GLO_ASSERT(count != 0);
    PrivPartition_t* last = GetPartition(count - 1);
    // The trim comes first: if it throws, the table still has the old size.
    last->Trim();
    const auto sectors = static_cast<std::uint32_t>(last->GetBootRecord().GetSectorCount());
    m_first.GetDescriptor().Get(count - 1).SetSectorCount(sectors);
    // The write back makes sector 0 from m_first, so the new size of partition 0 goes there;
    // another partition writes its own boot sector.
    if (count == 1) {
        m_first.GetBootRecord().SetBlockCount(last->GetBootRecord().GetBlockCount());
    } else {
        last->WriteBootSector();
    }
    m_headerChanged = true;
}

bool DiskImpl_t::IsPreProgrammed() const {
    return (m_first.GetHeader().GetFlags() & ImageHeader_t::WrittenFlag) == 0;
}

std::wstring DiskImpl_t::GetMediaName() const { return m_medium->GetName(); }

void DiskImpl_t::WriteBack() {
    // Directory writes that were put off change cached blocks, so they have to come before the
    // caches are emptied.
    for (auto& partition : m_partitions) {
        if (partition) {
            partition->FlushDirectoryWrites();
        }
    }
    bool modified = m_headerChanged;
    std::uint8_t running = 0;
    for (auto& partition : m_partitions) {
        if (partition) {
            Cache_t& cache = partition->GetCache();
            // A loaded block adds its old sum, and its new sum is taken away only when it leaves,
            // so the running byte is complete only after emptying.
            cache.Empty();
            modified = modified || cache.Modified();
            running = static_cast<std::uint8_t>(running + cache.Checksum());
        }
    }
    if (!modified) {
        return;
    }
    // What sector 0 holds now, after the caches have written block 0.
    const std::uint8_t key = m_first.GetKey();
    Sector_t current;
    // Bytes the medium cannot give yet count as 0xFF; 512 of them sum to 0 modulo 256, so a new
    // image starts from a sum of 0.
    current.fill(0xFF);
    m_medium->Seek(0);
    const std::uint32_t read = std::min<std::uint32_t>(m_medium->Read(current.data(), 512), 512);
    impl::Scramble(current.data(), read, key);

    Sector_t next = m_first.Serialise();
    // With 0x10 stored, 0x05 running and the sum of the other bytes going from 0x40 to 0x42, the
    // new byte is 0x10 + 0x05 - 0x02 = 0x13.
    const auto checksum = static_cast<std::uint8_t>(current[15] + running -
                                                    (SumWithoutChecksum(next) - SumWithoutChecksum(current)));
    next[15] = checksum;
    impl::Scramble(next.data(), next.size(), key);
    m_medium->Seek(0);
    m_medium->Write(next.data(), static_cast<std::uint32_t>(next.size()));

    // Reached only when the write has not thrown; after a failure the changed mark and the running
    // bytes stay for another attempt. Resetting them here keeps the next write back from counting
    // them twice.
    m_first.GetHeader().SetChecksum(checksum);
    for (auto& partition : m_partitions) {
        if (partition) {
            partition->GetCache().ResetChecksum();
        }
    }
    m_headerChanged = false;
}

}  // namespace dsk
