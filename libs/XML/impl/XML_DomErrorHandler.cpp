/*
 * Turns error reports into a stored exception that outlives the callback. handleError builds it
 * from the severity and the text of Detail; RethrowFailure, called after Xerces has returned,
 * throws it and empties the store.
 */
#include "impl/XML_DomErrorHandler.h"

#include "GLO_Exception.h"
#include "XML_Exception.h"
#include "impl/XML_Xerces.h"

#include <xercesc/dom/DOMError.hpp>
#include <xercesc/dom/DOMLocator.hpp>

#include <sstream>
#include <utility>

namespace xml::impl {

namespace {

std::wstring Detail(const xercesc::DOMError& error) {
    std::wostringstream detail;
    const xercesc::DOMLocator* location = error.getLocation();
    if (location != nullptr) {
        const std::wstring uri = ToWide(location->getURI());
        // Line and column are given only together with a URI; without location and message the
        // result is empty.
        if (!uri.empty()) {
            detail << L"\nFile Path: " << uri << L", line: " << location->getLineNumber() << L", char: "
                   << location->getColumnNumber();
        }
    }
    const std::wstring message = ToWide(error.getMessage());
    if (!message.empty()) {
        detail << L"\nMessage: " << message;
    }
    return detail.str();
}

}  // namespace

bool DomErrorHandler_t::handleError(const xercesc::DOMError& error) {
    if (error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING) {
        return true;
    }
    // Errors that follow the first are dropped, so the earliest cause is the one told.
    if (m_failure) {
        return false;
    }
    // Thrown and caught at once to fill m_failure; an exception from Detail itself is kept the
    // same way.
    try {
        switch (error.getSeverity()) {
        case xercesc::DOMError::DOM_SEVERITY_ERROR: throw Exception_t(__FILE__, __LINE__, L"Error: " + Detail(error));
        case xercesc::DOMError::DOM_SEVERITY_FATAL_ERROR:
            throw Exception_t(__FILE__, __LINE__, L"Fatal Error: " + Detail(error));
        default: GLO_ASSERT(false);
        }
    } catch (...) {
        m_failure = std::current_exception();
    }
    return false;
}

void ThrowFatalError(const char* file, unsigned line, const std::wstring& source, const std::wstring& message) {
    throw Exception_t(file, line, L"Fatal Error: \nFile Path: " + source + L"\nMessage: " + message);
}

void DomErrorHandler_t::RethrowFailure() {
    if (m_failure) {
        // Emptied before the throw, so the next parse starts without an old failure.
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    }
}

}  // namespace xml::impl
