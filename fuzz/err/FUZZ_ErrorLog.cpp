// The error-report log as a reporter finds it: a log that is no readable
// report goes aside whole under a name of its own and the log starts afresh;
// a readable one keeps its errors when the next one is appended. The log is
// never rewritten from a damaged read.
#include "FUZZ_Support.h"

#include "AE1_ApplicationErrors.h"
#include "ERR_ClientError.h"
#include "ERR_LogFile.h"
#include "GLO_String.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_IStream.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz error log: %s\n", what);
    std::abort();
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The errors of a report as the log wrote it.
std::size_t ErrorCount(const std::string& report) {
    xml::Document_t document;
    document.Read(xml::IStringStream_t(report, ae1::GetSchemaMap()));
    return document.GetRoot().As<ae1::ErrorReport_t>().GetErrors().size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path log = glo::WideToNarrow(err::GetLogFilePath(), glo::Utf8CodePage);
    const fs::path aside = log.parent_path() / "ErrorReport.unreadable-1.xml";
    fs::remove(aside);
    const std::string input = fuzz::Bytes(data, size);
    {
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }

    std::size_t before = 0;
    {
        err::LogFile_t file;
        const std::string report = file.GetText();
        if (report.empty()) {
            if (!input.empty() && ReadAll(aside) != input) {
                Finding("an unreadable log was not set aside whole");
            }
        } else {
            if (fs::exists(aside)) {
                Finding("a readable log was set aside");
            }
            before = ErrorCount(report);
        }
        file.Append(err::ClientError_t("fuzz.cpp", 1, L"appended", "0", glo::Optional_t<std::uint64_t>(),
                                       glo::StackTrace_t{}));
    }
    // What the next reporter finds: the old errors and the new one.
    err::LogFile_t next;
    const std::string after = next.GetText();
    if (fs::exists(aside) && ReadAll(aside) != input) {
        Finding("the log set aside changed");
    }
    if (after.empty() || ErrorCount(after) != before + 1) {
        Finding("an appended log does not read back with every error");
    }
    return 0;
}
