/*
 * Takes the body of the product file's signature record as raw bytes, leaving their length and
 * meaning to the caller.
 */
#include "TDB_Signature.h"

#include "BIN_Record.h"
#include "GLO_Exception.h"

namespace tdb {

void Signature_t::Read(bin::istream& product) {
    if (product.fail()) {
        return;
    }
    // Cleared before the record is read, so a failure further down leaves no bytes of an earlier
    // file.
    m_bytes.clear();
    bin::oldrecord_t record(0);
    product >> record;
    if (product.fail()) {
        return;  // cut short: the caller sees the failed stream
    }
    if (record.type() != 'T') {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    const std::int64_t size = record.remaining();
    m_bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!m_bytes.empty()) {
        record.read(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()));
    }
}

}  // namespace tdb
