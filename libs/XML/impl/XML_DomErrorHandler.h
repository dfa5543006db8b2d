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

}  // namespace xml::impl
