#pragma once
// What every region has: its product, its id, its parent, its bounding box
// and its name, read from the start of its record.

#include "TDB_Region.h"

namespace tdb {

class AbstRegion_t : public Region_t {
public:
    std::uint32_t GetId() const override { return m_id; }
    const std::wstring& GetName() const override { return m_name; }
    std::uint32_t GetParentId() const override { return m_parentId; }
    std::uint32_t GetProductId() const override { return m_productId; }
    const BoundingBox_t& GetBoundingBox() const override { return m_box; }
    // Only composites hold sub-regions: glo::Exception_t here.
    void AddSubRegion(Region_t& region) override;
    bool IsLess(const Region_t& other) const override;

protected:
    explicit AbstRegion_t(std::uint32_t productId) : m_productId(productId) {}

    // Region id, parent id, the four box numbers and the name; false when
    // the record ends before them.
    bool ReadCommon(bin::istream& record);
    // The fields, each followed by a tab.
    void DumpCommon(std::wostream& out) const;

private:
    std::uint32_t m_productId;
    std::uint32_t m_id = 0;
    std::uint32_t m_parentId = 0;
    BoundingBox_t m_box;
    std::wstring m_name;
};

}  // namespace tdb
