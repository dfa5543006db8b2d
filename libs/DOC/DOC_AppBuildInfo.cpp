/*
 * Takes one record from the stream, checks its type byte and decodes the four fields into a local
 * copy that replaces the caller's at the end.
 */
#include "DOC_AppBuildInfo.h"

#include "BIN_Record.h"
#include "WIN_Encoding.h"

namespace doc {

void ReadAppBuildInfo(bin::istream& in, AppBuildInfo_t& info) {
    bin::record_t record(0);
    in >> record;
    if (in.fail()) {
        return;
    }
    if (record.type() != static_cast<std::uint8_t>(AppBuildInfoType)) {
        throw InvalidRecordTypeException_t(__FILE__, __LINE__, record.type(), AppBuildInfoType,
                                           L"Did not read an Application Version Record from the Binary Stream.");
    }
    record.istream::set_codepage(win::AsciiCodePage());
    AppBuildInfo_t read;
    record >> read.version >> read.builder >> read.buildDate >> read.buildTime;
    if (record.fail()) {
        // The failure sits on the record's own stream, so it is passed to the outer one that
        // ReadFileHeader tests.
        in.setstate(bin::ios::badbit);
        return;
    }
    info = read;
}

}  // namespace doc
