#pragma once
// Turns the errors the parser or writer reports into exceptions (private):
// warnings pass, errors and fatal errors become xml::Exception_t with the
// place and the parser's message.
//
// Xerces does not let an exception of the handler leave its DOM parser, so
// the handler keeps the first failure, stops the work, and the caller throws
// it once Xerces has returned (RethrowFailure).

#include <xercesc/dom/DOMErrorHandler.hpp>

#include <exception>
#include <string>

namespace xml::impl {

class DomErrorHandler_t : public xercesc::DOMErrorHandler {
public:
    ~DomErrorHandler_t() override = default;
    bool handleError(const xercesc::DOMError& error) override;

    // Throws the failure kept since the last call, if any.
    void RethrowFailure();

private:
    std::exception_ptr m_failure;
};

// A failure the reader finds itself, worded as the parser's fatal errors:
// "Fatal Error: \nFile Path: ", the source's system id, "\nMessage: " and the
// message.
[[noreturn]] void ThrowFatalError(const char* file, unsigned line, const std::wstring& source,
                                  const std::wstring& message);

}  // namespace xml::impl
