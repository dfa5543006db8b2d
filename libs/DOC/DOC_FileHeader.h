#pragma once
// The header of the program's record files: a magic number, the file version,
// a record 'D' with the data version, a record 'A' with the writing program's
// build information and, from file version 101, the application name.
//
//   u32 magic ("CbRc"), u16 file version,
//   record 'D': u16 data version,
//   record 'A': u16 version (major * 100 + minor), builder, build date,
//               build time (texts in the ASCII code page),
//   file version 101 and up: application name (text, ASCII code page).
//
// A record is a u32 body length, a type byte and the body (bin::record_t).

#include "BIN_Stream.h"
#include "GLO_Exception.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <string>

namespace doc {

struct AppBuildInfo_t {
    std::uint16_t version = 0;
    std::wstring builder;
    std::wstring buildDate;
    std::wstring buildTime;

    friend bool operator==(const AppBuildInfo_t&, const AppBuildInfo_t&) = default;
};

using AppName_t = std::wstring;

struct FileHeader_t {
    // "CbRc" read as a little-endian u32.
    static constexpr std::uint32_t Magic = 0x63526243;
    static constexpr std::uint16_t FirstAppNameFileVersion = 101;

    std::uint32_t magic = 0;
    std::uint16_t dataVersion = 0;
    AppBuildInfo_t buildInfo;
    glo::Optional_t<AppName_t> appName;
    std::uint16_t fileVersion = 102;
};

// The header this program would write: magic "CbRc", data version 109, file
// version 102, the running program's build information and product name.
const FileHeader_t& CurrentFileHeader();

// A header record of another type than the one expected.
class InvalidRecordTypeException_t : public glo::Exception_t {
public:
    // "Encountered an invalid record type. \nEncountered Type: <type or its
    // hex value>\nExpected Type: <expected>\n<message>"
    InvalidRecordTypeException_t(const char* file, unsigned line, std::uint8_t encountered, char expected,
                                 const std::wstring& message);
};

// Reads the header from the stream into the header, which changes only when
// all of it was read; a short header leaves the stream failed. The stream is
// left with the ASCII code page. A header record of another type raises
// InvalidRecordTypeException_t.
void ReadFileHeader(bin::istream& in, FileHeader_t& header);

}  // namespace doc
