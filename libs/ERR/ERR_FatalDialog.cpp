/*
 * Reports failures to the log and to the user, falling back step by step when a part of the report
 * fails. The constructors of FatalDialog_t call Show, which passes the program's context to
 * impl::ReportFatal. That builds a ClientError_t, appends it through AppendToLog and then starts
 * FaultCourier or opens the built-in dialog. When one of these throws, ShowRawDialog works from
 * the plain arguments, and standard error is the last resort. NonFatalError_t shares the record
 * and the log step but shows nothing.
 */
#include "ERR_FatalDialog.h"

#include "ERR_ClientError.h"
#include "ERR_FaultCourier.h"
#include "ERR_LogFile.h"
#include "ERR_OldErrDlg.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"
#include "impl/ERR_Reporter.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace err {

namespace {

// AppendToLog counts from 1 and the wait refuses at attempt 20, so a busy log gets 20 tries with
// 19 pauses between them, about 1.9 seconds in all.
constexpr unsigned BusyLogAttempts = 20;
constexpr std::chrono::milliseconds BusyLogPause{100};

const glo::Optional_t<std::uint64_t> NoAddress;
const glo::StackTrace_t NoTrace;

std::wstring Widen1252(const char* text) { return glo::NarrowToWide(text == nullptr ? "" : text, 1252, true); }

// What is left when even the raw dialog fails: the error channel.
void WriteToStderr(const char* sourceFile, std::uint16_t line, const std::wstring& message) {
    // Passing a null pointer for %s is undefined, so a missing file name is printed as an empty
    // one.
    std::fprintf(stderr, "Fatal error: %s(%u): %s\n", sourceFile == nullptr ? "" : sourceFile,
                 static_cast<unsigned>(line), glo::WideToNarrow(message, glo::Utf8CodePage).c_str());
}

// The dialog built from the raw arguments; nothing escapes it.
void ShowRawDialog(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
                   const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace,
                   const glo::Optional_t<std::wstring>& logFailure) {
    try {
        OldErrDlg_t dialog(sourceFile, line, message, subId, programAddress, stackTrace, logFailure);
        dialog.DoModal();
    } catch (...) {
        try {
            WriteToStderr(sourceFile, line, message);
        } catch (...) {
            // Nothing is left to report with.
        }
    }
}

}  // namespace

namespace impl {

ReporterContext_t ReporterContext_t::OfProgram() {
    return ReporterContext_t{win::ApplicationInfo_t::Get().GetProductName(), win::GetModuleDirectory(),
                             [](unsigned attempt) {
                                 if (attempt >= BusyLogAttempts) {
                                     return false;
                                 }
                                 std::this_thread::sleep_for(BusyLogPause);
                                 return true;
                             }};
}

// Only a sharing violation is tried again; any other failure, a context without a wait function,
// or a wait that returns false passes the exception on. The log object lives inside the try block,
// so it is destroyed before the pause and each attempt starts with a new one. Returns the log's
// text for the dialog to show.
std::string AppendToLog(const ClientError_t& error, const ReporterContext_t& context) {
    for (unsigned attempt = 1;; ++attempt) {
        try {
            LogFile_t log;
            log.Append(error);
            return log.GetText();
        } catch (const win::FileError_t& failure) {
            if (failure.GetCode() != win::ErrorSharingViolation || !context.waitForBusyLog ||
                !context.waitForBusyLog(attempt)) {
                throw;
            }
        }
    }
}

// Each successful path returns from inside the try block; whatever falls out of the handlers
// reaches the raw dialog at the end.
void ReportFatal(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
                 const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace,
                 const ReporterContext_t& context) {
    // Set while the report is not in the log; the raw dialog says so.
    glo::Optional_t<std::wstring> logFailure(std::wstring{});
    try {
        const ClientError_t error(sourceFile, line, message, subId, programAddress, stackTrace);
        const std::string logText = AppendToLog(error, context);
        // The record is in the log now. A later failure concerns only FaultCourier or the dialog,
        // and the handlers below leave this unset so that the raw dialog does not report a logging
        // failure.
        logFailure.Reset();
        if (IsFaultCourierSupported(context)) {
            LaunchFaultCourier(0, context.productName, context);
            return;
        }
        OldErrDlg_t dialog(error, logText);
        dialog.DoModal();
        return;
    } catch (const FaultCourierLaunchFailureException_t&) {
        // This exception derives from glo::Exception_t, so its handler has to stand before the
        // general one to be chosen.
        try {
            ShowFaultCourierLaunchFailure();
        } catch (...) {
            // The raw dialog follows all the same.
        }
    } catch (const glo::Exception_t& failure) {
        // Still set means the record was not logged, so the empty text gives way to the reason.
        if (logFailure.IsSet()) {
            logFailure = failure.GetMessage();
        }
    } catch (const std::exception& failure) {
        if (logFailure.IsSet()) {
            logFailure = Widen1252(failure.what());
        }
    } catch (...) {
        // Said by the raw dialog below.
    }
    ShowRawDialog(sourceFile, line, message, subId, programAddress, stackTrace, logFailure);
}

}  // namespace impl

// A call to Show from a constructor runs this class's own version, even when a derived class
// overrides it.
FatalDialog_t::FatalDialog_t(const glo::Exception_t& failure) {
    Show(failure.GetFile(), static_cast<std::uint16_t>(failure.GetLine()), failure.GetMessage(), failure.GetSubId(),
         NoAddress, failure.GetStackTrace());
}

FatalDialog_t::FatalDialog_t(const char* file, unsigned line, const win::StructuredException_t& failure) {
    Show(file, static_cast<std::uint16_t>(line), failure.GetMessage(), failure.GetSubId(),
         glo::Optional_t<std::uint64_t>(failure.GetFaultAddress()), failure.GetStackTrace());
}

// A standard exception carries neither sub-id, address nor trace, so empty values stand in for
// them.
FatalDialog_t::FatalDialog_t(const char* file, unsigned line, const std::exception& failure) {
    Show(file, static_cast<std::uint16_t>(line), Widen1252(failure.what()), std::string(), NoAddress, NoTrace);
}

void FatalDialog_t::Show(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                         const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                         const glo::StackTrace_t& stackTrace) {
    try {
        impl::ReportFatal(sourceFile, line, message, subId, programAddress, stackTrace,
                          impl::ReporterContext_t::OfProgram());
    } catch (...) {
        // The program's own information could not be had: the raw dialog
        // could not be built either.
        ShowRawDialog(sourceFile, line, message, subId, programAddress, stackTrace, glo::Optional_t<std::wstring>());
    }
}

NonFatalError_t::NonFatalError_t(const glo::Exception_t& failure) {
    Show(failure.GetFile(), static_cast<std::uint16_t>(failure.GetLine()), failure.GetMessage(), failure.GetSubId(),
         NoAddress, failure.GetStackTrace());
}

void NonFatalError_t::Show(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                           const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                           const glo::StackTrace_t& stackTrace) {
    try {
        ClientError_t error(sourceFile, line, message, subId, programAddress, stackTrace);
        // The mark has to be set before the append, which writes the record as it then is.
        error.SetUserDescription(glo::Optional_t<std::wstring>(std::wstring(L"Nonfatal error log")));
        // Uses the same waiting rule as a fatal report, so a busy log can hold the caller for
        // about 1.9 seconds before the report is dropped.
        impl::AppendToLog(error, impl::ReporterContext_t::OfProgram());
    } catch (...) {
        // A non-fatal report is lost silently.
    }
}

}  // namespace err
