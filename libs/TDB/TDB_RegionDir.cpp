/*
 * Fills a product's region directory from its file and looks regions up by id. Read takes region
 * records for as long as the next type byte is one of theirs, keeps each region alive in m_owned
 * and indexes it by plain pointer in m_regions. A directory that has not run Read is filled
 * through Add instead and holds pointers to regions that live elsewhere, so those must outlive it.
 */
#include "TDB_RegionDir.h"

#include "BIN_Record.h"
#include "TDB_CompositeRegion.h"
#include "TDB_LeafRegion.h"

#include <string>

namespace tdb {

namespace {

// Product 6 and the region that its basemap patch adds.
constexpr std::uint32_t kPatchedProduct = 6;
constexpr std::uint32_t kPatchRegion = 5622024;

// Works on the peeked byte, so the first record of another type stays in the stream for the next
// reader.
bool IsRegionRecord(int type) { return type == 'L' || type == 'B'; }

// Tests for "L" alone and takes the rest as composite; Read calls it only after IsRegionRecord has
// let the type through.
std::unique_ptr<Region_t> NewRegion(std::uint8_t type, std::uint32_t productId) {
    if (type == 'L') {
        return std::make_unique<LeafRegion_t>(productId);
    }
    return std::make_unique<CompositeRegion_t>(productId);
}

}  // namespace

RegionDir_t::RegionNotFound_t::RegionNotFound_t(const char* file, unsigned line, std::uint32_t productId,
                                                std::uint32_t regionId)
    : glo::Exception_t(file, line, std::wstring()) {
    AppendMessage(L"\nProduct ID: " + std::to_wstring(productId) + L"\nRegion ID: " + std::to_wstring(regionId));
}

RegionDir_t::RegionNotFound_t::RegionNotFound_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, std::wstring()) {}

RegionDir_t::NeedTerrovaBasemapPatch_t::NeedTerrovaBasemapPatch_t(const char* file, unsigned line)
    : RegionNotFound_t(file, line) {
    AppendMessage(L"Please install the Terrova Basemap patch available on the Vorlix website.");
}

RegionDir_t::~RegionDir_t() {
    // An exception leaving a destructor would normally end the program.
    try {
        Clear();
    } catch (...) {
        // A directory goes quietly.
    }
}

void RegionDir_t::Read(bin::istream& product) {
    // Set before the loop, so even an empty run makes this an owning directory that refuses Add.
    m_ownsRegions = true;
    while (IsRegionRecord(product.peek())) {
        bin::oldrecord_t record(0);
        product >> record;
        if (product.fail()) {
            return;
        }
        std::unique_ptr<Region_t> region = NewRegion(record.type(), m_productId);
        if (!region->Read(record)) {
            throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
        }
        // Stays valid after the move into m_owned, which hands over the pointer and not the
        // region.
        Region_t& added = *region;
        if (!m_regions.emplace(added.GetId(), &added).second) {
            throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
        }
        m_owned.push_back(std::move(region));
        // A parent must come earlier in the file: composite 10 followed by leaf 11 with parent 10
        // links up, the reverse order throws.
        if (added.GetParentId() != 0) {
            const auto parent = m_regions.find(added.GetParentId());
            if (parent == m_regions.end()) {
                throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
            }
            parent->second->AddSubRegion(added);
        }
    }
}

const Region_t& RegionDir_t::FindRegion(std::uint32_t regionId) const {
    const auto found = m_regions.find(regionId);
    if (found != m_regions.end()) {
        return *found->second;
    }
    if (m_productId == kPatchedProduct && regionId == kPatchRegion) {
        throw NeedTerrovaBasemapPatch_t(__FILE__, __LINE__);
    }
    throw RegionNotFound_t(__FILE__, __LINE__, m_productId, regionId);
}

void RegionDir_t::Add(Region_t& region) {
    GLO_ASSERT(!m_ownsRegions);
    m_regions.emplace(region.GetId(), &region);
}

std::uint32_t RegionDir_t::GetTotalSize() const {
    std::uint32_t total = 0;
    for (const auto& [id, region] : m_regions) {
        if (region == nullptr) {
            throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
        }
        // Sizes 100 and 60 with parent 0 and 40 with parent 5 give 160.
        if (region->GetParentId() == 0) {
            total += region->GetSize();
        }
    }
    return total;
}

void RegionDir_t::Clear() {
    // The index goes first, so it never points to deleted regions. The ownership flag is left as
    // it was.
    m_regions.clear();
    m_owned.clear();
}

}  // namespace tdb
