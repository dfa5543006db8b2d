// A fault record as the next start finds it, whatever its bytes: it is logged
// once - as the fault it tells, as its own text, or as an unexpected end -
// and taken away, and the log reads back with one error more. A record that
// cannot be logged would stay and hold back every later one.
#include "FUZZ_Support.h"

#include "AE1_ApplicationErrors.h"
#include "ERR_FaultRecorder.h"
#include "ERR_LogFile.h"
#include "GLO_String.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_IStream.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz fault record: %s\n", what);
    std::abort();
}

std::size_t LoggedErrors() {
    err::LogFile_t log;
    const std::string report = log.GetText();
    if (report.empty()) {
        return 0;
    }
    xml::Document_t document;
    document.Read(xml::IStringStream_t(report, ae1::GetSchemaMap()));
    return document.GetRoot().As<ae1::ErrorReport_t>().GetErrors().size();
}

fs::path g_record;
fs::path g_log;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    // Makes the records' folder.
    err::LogPendingFaults();
    g_record = fs::path(glo::WideToNarrow(win::GetMakerAppDataFolder(L"FaultCourier"), glo::Utf8CodePage)) /
               glo::WideToNarrow(win::ApplicationInfo_t::Get().GetProductName(), glo::Utf8CodePage) / "Pending" /
               "PendingFault-1.txt";
    g_log = glo::WideToNarrow(err::GetLogFilePath(), glo::Utf8CodePage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fs::remove(g_log);
    {
        std::ofstream out(g_record, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (err::LogPendingFaults() != 1) {
        Finding("the record was not logged");
    }
    if (fs::exists(g_record)) {
        Finding("the record stayed");
    }
    if (LoggedErrors() != 1) {
        Finding("the log does not read back with the record's error");
    }
    return 0;
}
