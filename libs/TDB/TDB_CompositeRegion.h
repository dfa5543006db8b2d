#pragma once
// A region that groups others; the product's directory owns them, the
// composite only refers to them.

#include "GLO_SmartPtr.h"
#include "TDB_AbstRegion.h"

namespace tdb {

class RegionDir_t;

class CompositeRegion_t : public AbstRegion_t {
public:
    explicit CompositeRegion_t(std::uint32_t productId);
    ~CompositeRegion_t() override;

    // The total of its sub-region directory, which counts only top-level
    // regions: 0, since every sub-region has a parent.
    std::uint32_t GetSize() const override;
    void AddSubRegion(Region_t& region) override;
    bool Read(bin::istream& record) override;
    // Common fields, a tab, line end.
    std::wostream& Dump(std::wostream& out) const override;

    const RegionDir_t& GetSubRegions() const { return *m_subRegions; }

private:
    glo::SmartPtr_t<RegionDir_t> m_subRegions;
};

}  // namespace tdb
