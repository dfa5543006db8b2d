/*
 * Turns Xerces exceptions into the layer's own exception types. Each Throw function builds its
 * message from the caught exception and throws, so the file and line recorded are those of the
 * Throw function, not of the call that failed. DOM exceptions also keep their numeric code.
 */
#include "XML_Exception.h"

#include "impl/XML_Xerces.h"

#include <sstream>

namespace xml {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message, std::string()) {}

DomException_t::DomException_t(const char* file, unsigned line, const std::wstring& message, int code)
    : Exception_t(file, line, message), m_code(code) {}

FileReadError_t::FileReadError_t(const char* file, unsigned line, const std::wstring& message, int error)
    : Exception_t(file, line, message), m_error(error) {}

void ThrowDomException(const xercesc::DOMException& exception) {
    std::wostringstream message;
    message << L"Dom Exception code is: " << static_cast<int>(exception.code);
    XMLCh text[2048] = {};
    // The array starts zeroed and the limit is 2047 of its 2048 elements, which leaves room for
    // the terminator. If no text is found, the message ends after the code.
    if (xercesc::DOMImplementation::loadDOMExceptionMsg(exception.code, text, 2047) && text[0] != 0) {
        message << L"\nDom Exception Message is: " << impl::ToWide(text);
    }
    throw DomException_t(__FILE__, __LINE__, message.str(), static_cast<int>(exception.code));
}

void ThrowXmlException(const xercesc::XMLException& exception) {
    std::wostringstream message;
    message << L"Exception message is: " << impl::ToWide(exception.getMessage());
    throw Exception_t(__FILE__, __LINE__, message.str());
}

void ThrowSaxException(const xercesc::SAXException& exception) {
    std::wostringstream message;
    message << L"Sax Exception message is: " << impl::ToWide(exception.getMessage());
    throw SaxException_t(__FILE__, __LINE__, message.str());
}

}  // namespace xml
