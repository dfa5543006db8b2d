#pragma once
// The fatal-error report with what it takes from the program it runs in
// passed in, so that tests can give it another name, another program folder
// and their own wait for a busy log.

#include "GLO_Exception.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <functional>
#include <string>

namespace err {
class ClientError_t;
}

namespace err::impl {

struct ReporterContext_t {
    // The product name of the version information.
    std::wstring productName;
    // The folder of the program file, ending in "/".
    std::wstring programFolder;
    // Called after the log was found busy (held by another reporter or by
    // FaultCourier) for the attempt that failed (1, 2 ...); waits a little and
    // answers whether to try again.
    std::function<bool(unsigned attempt)> waitForBusyLog;

    // This program's: its name and folder, and up to 20 attempts 100 ms apart.
    static ReporterContext_t OfProgram();
};

bool IsFaultCourierSupported(const ReporterContext_t& context);
void LaunchFaultCourier(std::uint32_t mode, const std::wstring& applicationName, const ReporterContext_t& context);

// Appends the record to the log and answers the log's text; a busy log is
// tried again while the context's wait allows. Failures as err::LogFile_t's.
std::string AppendToLog(const ClientError_t& error, const ReporterContext_t& context);

// err::FatalDialog_t::Show in the given context; throws nothing.
void ReportFatal(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
                 const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace,
                 const ReporterContext_t& context);

}  // namespace err::impl
