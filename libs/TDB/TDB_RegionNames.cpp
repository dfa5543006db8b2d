#include "TDB_RegionNames.h"

#include "BIN_Record.h"
#include "GLO_Exception.h"

namespace tdb {

namespace {

// The next record of the product stream; false when the stream cannot
// deliver it whole, glo::Exception_t when it is not of the expected type.
bool ReadRecord(bin::istream& product, bin::oldrecord_t& record, std::uint8_t type) {
    product >> record;
    if (product.fail()) {
        return false;
    }
    if (record.type() != type) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    return true;
}

}  // namespace

void RegionNames_t::Read(bin::istream& product) {
    if (product.fail()) {
        return;
    }
    m_names.clear();
    bin::oldrecord_t record(0);
    if (!ReadRecord(product, record, 'R')) {
        return;
    }
    std::uint8_t number = 0;
    std::wstring name;
    while (record >> number >> name) {
        m_names.emplace(number, name);
    }
}

void SubRegionNames_t::Read(bin::istream& product) {
    if (product.fail()) {
        return;
    }
    m_names.clear();
    bin::oldrecord_t record(0);
    if (!ReadRecord(product, record, 'S')) {
        return;
    }
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::wstring name;
    while (record >> first >> second >> name) {
        m_names.emplace(std::make_pair(first, second), name);
    }
}

}  // namespace tdb
