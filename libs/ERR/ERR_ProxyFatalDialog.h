#pragma once
// A worker's fatal-error dialog: carries the report to the dialog that serves
// "FatalDialogClass" and waits until it has been made there (the user has
// closed the dialog, or the error reporter has been started).
//
// The constructors that take a failure report it at once, so building one in a
// catch handler is the whole report:
//
//   catch (const glo::Terminate_t&) { }   // an orderly stop is not reported
//   catch (const glo::Exception_t& e) { err::ProxyFatalDialog_t report(fatalRef, e); }
//   catch (const std::exception& e) { err::ProxyFatalDialog_t report(fatalRef, __FILE__, __LINE__, e); }
//
// A report that cannot be delivered (the dialog has gone) is dropped by these
// constructors, since there is nowhere left to report it; a stop request on
// the worker still ends it with glo::ExitThread_t.

#include "DIO_Proxy.h"
#include "ERR_FatalDialogIntf.h"

#include <exception>

namespace win {
class StructuredException_t;
}

namespace err {

class ProxyFatalDialog_t : public FatalDialogIntf_t, public dio::Proxy_t {
public:
    // Reports nothing; Show reports.
    explicit ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference);
    // The exception's file, line, message, sub-id and stack trace.
    ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference, const glo::Exception_t& failure);
    // The catch site's file and line; the fault's message, sub-id, program
    // address and stack trace.
    ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference, const char* file, unsigned line,
                       const win::StructuredException_t& failure);
    // The catch site's file and line; what() widened from code page 1252.
    ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference, const char* file, unsigned line,
                       const std::exception& failure);
    // The catch site's file and line and the message.
    ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference, const char* file, unsigned line,
                       const std::wstring& message);

    // Method 0.
    void Show(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
              const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace) override;

private:
    void Report(const char* sourceFile, unsigned line, const std::wstring& message, const std::string& subId,
                const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace);
};

}  // namespace err
