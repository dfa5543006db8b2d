#pragma once
// The regions of a map product: a leaf region is one map of the product, a
// composite region groups others. Every product keeps its regions in a
// region directory keyed by region id.

#include "GLO_NonCopyable.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace bin {
class istream;
}

namespace tdb {

// Four numbers of a region record, in file order; kept and dumped, never
// interpreted.
class BoundingBox_t {
public:
    BoundingBox_t() = default;
    BoundingBox_t(std::uint32_t first, std::uint32_t second, std::uint32_t third, std::uint32_t fourth)
        : m_numbers{first, second, third, fourth} {}
    BoundingBox_t(const BoundingBox_t&) = default;
    BoundingBox_t& operator=(const BoundingBox_t&) = default;
    virtual ~BoundingBox_t() = default;

    const std::array<std::uint32_t, 4>& GetNumbers() const { return m_numbers; }

    friend bool operator==(const BoundingBox_t& a, const BoundingBox_t& b) { return a.m_numbers == b.m_numbers; }

private:
    std::array<std::uint32_t, 4> m_numbers{};
};

class Region_t : public glo::NonCopyable_t {
public:
    virtual ~Region_t() = default;

    virtual std::uint32_t GetId() const = 0;
    virtual const std::wstring& GetName() const = 0;
    // Bytes of the region's map files.
    virtual std::uint32_t GetSize() const = 0;
    // 0 for a top-level region.
    virtual std::uint32_t GetParentId() const = 0;
    virtual std::uint32_t GetProductId() const = 0;
    virtual const BoundingBox_t& GetBoundingBox() const = 0;
    virtual void AddSubRegion(Region_t& region) = 0;
    // Reads the body of the region's record (its stream carries the product's
    // code page); false when the body ends inside a part that must be whole.
    virtual bool Read(bin::istream& record) = 0;
    // One line of tab-separated fields.
    virtual std::wostream& Dump(std::wostream& out) const = 0;
    // Ordered by product id, then region id.
    virtual bool IsLess(const Region_t& other) const = 0;
};

}  // namespace tdb
