/*
 * Forwards a worker's fatal error to the dialog behind a reference. The constructors that take a
 * failure reduce it to the same six values and hand them to Report, which calls Show and swallows
 * its glo::Exception_t. Show packs the values and makes the remote call; called directly, it lets
 * such failures through to its caller.
 */
#include "ERR_ProxyFatalDialog.h"

#include "GLO_String.h"
#include "WIN_StructuredException.h"

namespace err {

ProxyFatalDialog_t::ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference) : dio::Proxy_t(reference) {}

ProxyFatalDialog_t::ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference, const glo::Exception_t& failure)
    : dio::Proxy_t(reference) {
    // The exception knows where it was thrown, so no catch site is needed; the program address
    // stays unset.
    Report(failure.GetFile(), failure.GetLine(), failure.GetMessage(), failure.GetSubId(),
           glo::Optional_t<std::uint64_t>(), failure.GetStackTrace());
}

ProxyFatalDialog_t::ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference, const char* file, unsigned line,
                                       const win::StructuredException_t& failure)
    : dio::Proxy_t(reference) {
    Report(file, line, failure.GetMessage(), failure.GetSubId(),
           glo::Optional_t<std::uint64_t>(failure.GetFaultAddress()), failure.GetStackTrace());
}

ProxyFatalDialog_t::ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference, const char* file, unsigned line,
                                       const std::exception& failure)
    : dio::Proxy_t(reference) {
    // A standard exception offers only what(), so sub-id, address and stack trace go out empty.
    Report(file, line, glo::CStringToWide(failure.what(), glo::DefaultCodePage()), std::string(),
           glo::Optional_t<std::uint64_t>(), glo::StackTrace_t());
}

ProxyFatalDialog_t::ProxyFatalDialog_t(const dio::ReferenceIntf_t& reference, const char* file, unsigned line,
                                       const std::wstring& message)
    : dio::Proxy_t(reference) {
    Report(file, line, message, std::string(), glo::Optional_t<std::uint64_t>(), glo::StackTrace_t());
}

void ProxyFatalDialog_t::Report(const char* sourceFile, unsigned line, const std::wstring& message,
                                const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                                const glo::StackTrace_t& stackTrace) {
    try {
        Show(sourceFile, static_cast<std::uint16_t>(line), message, subId, programAddress, stackTrace);
    } catch (const glo::Exception_t&) {
        // The dialog cannot be reached; its failure is in the trace already.
    }
}

void ProxyFatalDialog_t::Show(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                              const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                              const glo::StackTrace_t& stackTrace) {
    dio::Stack_t stack;
    // A string_view must not be built from a null pointer, so a missing file name travels as empty
    // text.
    stack.PushText(std::string_view(sourceFile != nullptr ? sourceFile : ""));
    stack.PushValue(line);
    stack.PushText(message);
    stack.PushText(std::string_view(subId));
    stack.PushOptional(programAddress);
    stack.PushList(stackTrace);
    // The values were pushed in Show's parameter order, which the receiver of method 0 has to
    // match.
    Call(0, stack);
}

}  // namespace err
