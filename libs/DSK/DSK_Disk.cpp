/*
 * Passes every call on an image to the implementation object that the constructors build, either
 * from a given geometry or from what the medium already holds. No state is kept here besides that
 * object, so rules and failures come from the implementation. Flush is its WriteBack under another
 * name.
 */
#include "DSK_Disk.h"

#include "impl/DSK_DiskImpl.h"

namespace dsk {

Disk_t::Disk_t(const MediaPtr_t& medium, std::uint32_t cacheCapacity, const Geometry_t& geometry, bool dsdSignature)
    : m_impl(std::make_unique<DiskImpl_t>(medium, cacheCapacity, geometry, dsdSignature)) {}

Disk_t::Disk_t(const MediaPtr_t& medium, std::uint32_t cacheCapacity)
    : m_impl(std::make_unique<DiskImpl_t>(medium, cacheCapacity)) {}

// Defined here because destroying the implementation needs its complete type, which the public
// header only declares.
Disk_t::~Disk_t() = default;

PrivPartition_t* Disk_t::CreatePartition(const std::wstring& description, const PartitionSize_t& size,
                                         bool writtenHere) {
    return m_impl->CreatePartition(description, size, writtenHere);
}

PrivPartition_t* Disk_t::GetPartition(std::uint32_t index) { return m_impl->GetPartition(index); }

std::uint32_t Disk_t::GetPartitionCount() const { return m_impl->GetPartitionCount(); }

std::uint32_t Disk_t::GetFreeSectors() const { return m_impl->GetFreeSectors(); }

void Disk_t::TrimLastPartition() { m_impl->TrimLastPartition(); }

bool Disk_t::IsPreProgrammed() const { return m_impl->IsPreProgrammed(); }

std::wstring Disk_t::GetMediaName() const { return m_impl->GetMediaName(); }

void Disk_t::Flush() { m_impl->WriteBack(); }

const FirstImageSector_t& Disk_t::GetFirstImageSector() const { return m_impl->GetFirstImageSector(); }

}  // namespace dsk
