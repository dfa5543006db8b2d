/*
 * Reads the header of a record file and builds the one that describes the running program.
 * ReadFileHeader takes the fields in stream order, checks for failure after each step and collects
 * them in a local header that is copied out last. The record readers it calls report a wrong type
 * with the exception whose message is put together here.
 */
#include "DOC_FileHeader.h"

#include "DOC_AppBuildInfo.h"
#include "DOC_ApplicationDataVersion.h"
#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"

#include <cstdio>

namespace doc {

namespace {

std::wstring DescribeType(std::uint8_t type) {
    const char c = static_cast<char>(type);
    // A control character would not show in a message, so its code is given in hex: type 0x0A
    // appears as "a".
    if ((glo::GetCharType(c, win::UserDefaultLcid()) & glo::CharControl) != 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(type));
        return L"Control Character hex value = " + glo::StringToWide(hex, glo::AsciiCodePage);
    }
    return glo::NarrowToWide(std::string_view(&c, 1), win::UserAnsiCodePage(), true);
}

FileHeader_t MakeCurrentFileHeader() {
    const win::ApplicationInfo_t& application = win::ApplicationInfo_t::Get();
    FileHeader_t header;
    header.magic = FileHeader_t::Magic;
    header.dataVersion = 109;
    header.fileVersion = 102;
    // Version 3.7 becomes 307; the minor number has to stay below 100 to keep the two parts apart.
    header.buildInfo.version =
        static_cast<std::uint16_t>(application.GetVersion().GetMajor() * 100 + application.GetVersion().GetMinor());
    header.buildInfo.builder = application.GetBuilder();
    header.buildInfo.buildDate = application.GetBuildDate();
    header.buildInfo.buildTime = application.GetBuildTime();
    header.appName = application.GetProductName();
    return header;
}

}  // namespace

InvalidRecordTypeException_t::InvalidRecordTypeException_t(const char* file, unsigned line, std::uint8_t encountered,
                                                           char expected, const std::wstring& message)
    : glo::Exception_t(file, line,
                       L"Encountered an invalid record type. \nEncountered Type: " + DescribeType(encountered) +
                           L"\nExpected Type: " + std::wstring(1, static_cast<wchar_t>(expected)) + L"\n" + message) {}

const FileHeader_t& CurrentFileHeader() {
    // Built on the first call; later calls return the same object.
    static const FileHeader_t header = MakeCurrentFileHeader();
    return header;
}

void ReadFileHeader(bin::istream& in, FileHeader_t& header) {
    in.set_codepage(win::AsciiCodePage());
    FileHeader_t read;
    in >> read.magic >> read.fileVersion;
    if (in.fail()) {
        return;
    }
    ReadApplicationDataVersion(in, read.dataVersion);
    if (in.fail()) {
        return;
    }
    ReadAppBuildInfo(in, read.buildInfo);
    if (in.fail()) {
        return;
    }
    // A header of file version 100 ends before this point and leaves appName unset.
    if (read.fileVersion >= FileHeader_t::FirstAppNameFileVersion) {
        AppName_t name;
        in >> name;
        if (in.fail()) {
            return;
        }
        read.appName = name;
    }
    header = read;
}

}  // namespace doc
