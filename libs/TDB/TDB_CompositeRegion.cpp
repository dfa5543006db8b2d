/*
 * Groups regions by handing the work to a directory created with the object: adding and sizing go
 * to that directory, while reading and dumping handle just the base class's common fields.
 */
#include "TDB_CompositeRegion.h"

#include "TDB_RegionDir.h"

namespace tdb {

CompositeRegion_t::CompositeRegion_t(std::uint32_t productId)
    : AbstRegion_t(productId), m_subRegions(new RegionDir_t) {}

CompositeRegion_t::~CompositeRegion_t() = default;

std::uint32_t CompositeRegion_t::GetSize() const { return m_subRegions->GetTotalSize(); }

void CompositeRegion_t::AddSubRegion(Region_t& region) { m_subRegions->Add(region); }

bool CompositeRegion_t::Read(bin::istream& record) { return ReadCommon(record); }

std::wostream& CompositeRegion_t::Dump(std::wostream& out) const {
    DumpCommon(out);
    return out << L"\t\n";
}

}  // namespace tdb
