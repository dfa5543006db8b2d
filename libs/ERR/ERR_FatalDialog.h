#pragma once
// The fatal-error reporter of a UI thread. Every failure that reaches a catch
// handler ends here: it is appended to the error-report log and handed to
// FaultCourier, or, when FaultCourier is not installed or anything in the
// report fails, shown in the built-in error dialog.
//
// On the Qt GUI thread a catch handler builds one from what it caught; the
// constructor is the whole report:
//
//   catch (const glo::Terminate_t&) { }   // an orderly stop is not reported
//   catch (const win::StructuredException_t& e) { err::FatalDialog_t report(__FILE__, __LINE__, e); }
//   catch (const glo::Exception_t& e) { err::FatalDialog_t report(e); }
//   catch (const std::exception& e) { err::FatalDialog_t report(__FILE__, __LINE__, e); }
//   catch (...) { err::FatalDialog_t report(glo::Exception_t(__FILE__, __LINE__, std::wstring())); }
//
// A worker reports through the err::ProxyFatalDialog_t it was handed; the
// dialog that started it serves the call with a default-built FatalDialog_t
// behind an err::FatalDialogRef_t.
//
// err::NonFatalError_t only appends to the log, marked "Nonfatal error log".

#include "ERR_FatalDialogIntf.h"

#include <exception>

namespace win {
class StructuredException_t;
}

namespace err {

class FatalDialog_t : public FatalDialogIntf_t {
public:
    // Reports nothing; Show reports.
    FatalDialog_t() = default;
    // The exception's file, line, message, sub-id and stack trace.
    explicit FatalDialog_t(const glo::Exception_t& failure);
    // The catch site's file and line; the fault's message, sub-id, program
    // address and stack trace.
    FatalDialog_t(const char* file, unsigned line, const win::StructuredException_t& failure);
    // The catch site's file and line; what() widened from code page 1252.
    FatalDialog_t(const char* file, unsigned line, const std::exception& failure);

    // Logs the failure and starts FaultCourier (mode 0), or shows the built-in
    // error dialog and returns when the user has closed it. When the log is
    // busy the report tries again for up to two seconds. Throws nothing. Only
    // on the Qt GUI thread; elsewhere, or without a Qt application, the
    // dialog's text goes to stderr instead.
    void Show(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
              const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace) override;
};

class NonFatalError_t : public FatalDialogIntf_t {
public:
    // Reports nothing; Show reports.
    NonFatalError_t() = default;
    // The exception's file, line, message, sub-id and stack trace.
    explicit NonFatalError_t(const glo::Exception_t& failure);

    // Appends the failure to the log with the user description "Nonfatal
    // error log"; shows nothing, starts nothing, throws nothing. A busy log is
    // tried again as by FatalDialog_t.
    void Show(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
              const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace) override;
};

}  // namespace err
