/*
 * Takes one record from the stream and hands its 16-bit value to the caller once the type and the
 * length have proved right.
 */
#include "DOC_ApplicationDataVersion.h"

#include "BIN_Record.h"
#include "DOC_FileHeader.h"

namespace doc {

void ReadApplicationDataVersion(bin::istream& in, std::uint16_t& dataVersion) {
    bin::record_t record(0);
    in >> record;
    if (in.fail()) {
        return;
    }
    if (record.type() != static_cast<std::uint8_t>(ApplicationDataVersionType)) {
        throw InvalidRecordTypeException_t(__FILE__, __LINE__, record.type(), ApplicationDataVersionType,
                                           L"Did not read an Application Data Version Record from the Binary Stream.");
    }
    std::uint16_t version = 0;
    record >> version;
    if (record.fail()) {
        // Setting badbit makes in.fail() true, which is how ReadFileHeader learns of a record too
        // short.
        in.setstate(bin::ios::badbit);
        return;
    }
    dataVersion = version;
}

}  // namespace doc
