/*
 * Supplies the fields regions share: reads them from the start of a record, prints them and orders
 * regions by them.
 */
#include "TDB_AbstRegion.h"

#include "BIN_Stream.h"
#include "GLO_Exception.h"

#include <tuple>

namespace tdb {

void AbstRegion_t::AddSubRegion(Region_t&) { throw glo::Exception_t(__FILE__, __LINE__, std::wstring()); }

bool AbstRegion_t::IsLess(const Region_t& other) const {
    // The product decides first, the region id only within one product: (1, 9) comes before (2,
    // 3).
    return std::make_tuple(GetProductId(), GetId()) < std::make_tuple(other.GetProductId(), other.GetId());
}

bool AbstRegion_t::ReadCommon(bin::istream& record) {
    std::uint32_t numbers[4] = {};
    record >> m_id >> m_parentId >> numbers[0] >> numbers[1] >> numbers[2] >> numbers[3] >> m_name;
    // On false the box keeps its old value, but id, parent and name may already have changed.
    if (record.fail()) {
        return false;
    }
    m_box = BoundingBox_t(numbers[0], numbers[1], numbers[2], numbers[3]);
    return true;
}

void AbstRegion_t::DumpCommon(std::wostream& out) const {
    out << m_name << L'\t' << m_id << L'\t' << m_parentId << L'\t';
    for (const std::uint32_t number : m_box.GetNumbers()) {
        out << number << L'\t';
    }
}

}  // namespace tdb
