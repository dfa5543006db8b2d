#pragma once
// The regions of one product by region id. The product's own directory owns
// its regions and reads them from the product file; the sub-region directory
// of a composite only refers to regions the product's directory owns.

#include "GLO_Exception.h"
#include "GLO_NonCopyable.h"
#include "GLO_SmartPtr.h"
#include "TDB_Region.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tdb {

class RegionDir_t : public glo::RefCounter_t, public glo::NonCopyable_t {
public:
    // No region under the id. Message: "\nProduct ID: <product>\nRegion ID: <region>".
    class RegionNotFound_t : public glo::Exception_t {
    public:
        RegionNotFound_t(const char* file, unsigned line, std::uint32_t productId, std::uint32_t regionId);

    protected:
        // Empty message, for the kinds below.
        RegionNotFound_t(const char* file, unsigned line);
    };

    // The one region of product 6 that only the basemap patch adds.
    class NeedTerrovaBasemapPatch_t : public RegionNotFound_t {
    public:
        NeedTerrovaBasemapPatch_t(const char* file, unsigned line);
    };

    RegionDir_t() = default;
    // Clears, swallowing any exception.
    ~RegionDir_t() override;

    std::uint32_t GetProductId() const { return m_productId; }
    void SetProductId(std::uint32_t productId) { m_productId = productId; }
    bool OwnsRegions() const { return m_ownsRegions; }

    // Reads the run of "L" and "B" records at the stream's position and from
    // then on owns its regions. A record the stream cannot deliver whole ends
    // the run with the stream failed. A body that cannot be read, an id that
    // comes twice, or a parent not read before its sub-region is
    // glo::Exception_t.
    void Read(bin::istream& product);
    // RegionNotFound_t (or NeedTerrovaBasemapPatch_t) when the id is absent.
    const Region_t& FindRegion(std::uint32_t regionId) const;
    // Refers to a region under its id (a present id keeps its region); only
    // for directories that do not own their regions (glo::Assert_t).
    void Add(Region_t& region);
    // The sizes of the top-level regions (parent id 0), wrapping at 32 bits.
    std::uint32_t GetTotalSize() const;
    // Deletes owned regions and empties the directory.
    void Clear();

    const std::map<std::uint32_t, Region_t*>& GetRegions() const { return m_regions; }

private:
    bool m_ownsRegions = false;
    std::uint32_t m_productId = 0;
    std::map<std::uint32_t, Region_t*> m_regions;
    std::vector<std::unique_ptr<Region_t>> m_owned;
};

using RegionDirPtr_t = glo::SmartPtr_t<RegionDir_t>;

}  // namespace tdb
