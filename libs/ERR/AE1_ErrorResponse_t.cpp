/*
 * Maps an error response between its XML form and typed members. The constructors that take a DOM
 * element read each child by name, and the WriteContent methods put the members back under the
 * same names, so both sides have to change together. An ErrorResponse_t carries a list of
 * Response_t entries, each with a case number and a message to display.
 */
#include "AE1_ApplicationErrors.h"

#include "XML_Utilities.h"

namespace ae1 {

using xml::FindChildElement;
using xml::FindChildElements;

Response_t::Response_t(const xml::Optional_t<xml::UnsignedInt_t>& caseNumber, const xml::String_t& displayMessage)
    : m_case(caseNumber), m_displayMessage(displayMessage) {}

Response_t::Response_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_case(FindChildElement(element, L"Case"), stream),
      m_displayMessage(FindChildElement(element, L"DisplayMessage"), stream) {}

void Response_t::WriteContent(xercesc::DOMElement* element) const {
    m_case.WriteTo(element, L"Case");
    m_displayMessage.WriteTo(element, L"DisplayMessage");
}

// A response built from values gives the base the namespace of this vocabulary; one read from XML
// hands over the element itself instead.
ErrorResponse_t::ErrorResponse_t(const xml::Optional_t<xml::UnsignedInt_t>& responseCode,
                                 const xml::Optional_t<xml::String_t>& responseMessage,
                                 const xml::Vector_t<Response_t>& responses,
                                 const xml::OptXercesString_t& schemaLocation, const xml::OptXercesString_t& prefix)
    : xml::Wildcard_t(ae1::GetNamespace(), schemaLocation, prefix),
      m_responseCode(responseCode),
      m_responseMessage(responseMessage),
      m_responses(responses) {}

ErrorResponse_t::ErrorResponse_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element),
      m_responseCode(FindChildElement(element, L"ResponseCode"), stream),
      m_responseMessage(FindChildElement(element, L"ResponseMessage"), stream),
      m_responses(FindChildElements(element, L"Response"), stream) {}

std::wstring ErrorResponse_t::GetElementName() const { return L"ErrorResponse"; }

std::wstring ErrorResponse_t::GetNamespace() const { return ae1::GetNamespace(); }

// The order here matches the members and both constructors: code, message, then the responses.
void ErrorResponse_t::WriteContent(xercesc::DOMElement* element) const {
    m_responseCode.WriteTo(element, L"ResponseCode");
    m_responseMessage.WriteTo(element, L"ResponseMessage");
    m_responses.Serialize(element, L"Response");
}

}  // namespace ae1
