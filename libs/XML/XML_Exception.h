#pragma once
// Failures of XML parsing, validation and writing. Every Xerces failure in
// this layer is translated into one of these, with a fixed message text.

#include "GLO_Exception.h"
#include "XML_XercesFwd.h"

#include <string>

namespace xml {

class Exception_t : public glo::Exception_t {
public:
    // The sub-id is always empty.
    Exception_t(const char* file, unsigned line, const std::wstring& message);
};

class SaxException_t : public Exception_t {
public:
    using Exception_t::Exception_t;
};

class DomException_t : public Exception_t {
public:
    DomException_t(const char* file, unsigned line, const std::wstring& message, int code);
    int GetCode() const { return m_code; }

private:
    int m_code;
};

// A document file that could not be opened for reading (its folder or itself
// closed to the user, a link that leads nowhere...): the open's errno.
class FileReadError_t : public Exception_t {
public:
    FileReadError_t(const char* file, unsigned line, const std::wstring& message, int error);
    int GetError() const { return m_error; }

private:
    int m_error;
};

// "Exception message is: " and the Xerces message.
[[noreturn]] void ThrowXmlException(const xercesc::XMLException& exception);
// "Sax Exception message is: " and the SAX message.
[[noreturn]] void ThrowSaxException(const xercesc::SAXException& exception);
// "Dom Exception code is: " and the code, then, when Xerces knows a text for
// the code, "\nDom Exception Message is: " and that text.
[[noreturn]] void ThrowDomException(const xercesc::DOMException& exception);

}  // namespace xml
