/*
 * Reads and writes the server's answer, a tree of responses, their updates and the file to
 * download for each. Construction from DOM runs from the root downwards, each level passing its
 * child elements to its members, and WriteContent goes the same way in reverse. Values are only
 * carried here: UpdateInfo_t later compares the part number and chooses among the updates.
 */
#include "UPDPC2_Bindings.h"

#include "XML_Utilities.h"

namespace updpc2 {

using xml::FindChildElement;
using xml::FindChildElements;

// The size is in kilobytes of 1024 bytes: the installer check multiplies it, so 3 allows a file of
// up to 3072 bytes.
DownloadFile_t::DownloadFile_t(const xml::String_t& location, const KiloBytes_t& size,
                               const xml::Optional_t<xml::HexBinary_t>& sha256)
    : m_location(location), m_size(size), m_sha256(sha256) {}

// The hash is optional, so readers must ask IsSet before Get. An update without one can be parsed,
// but CanBeInstalled later turns it down.
DownloadFile_t::DownloadFile_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_location(FindChildElement(element, L"Location"), stream),
      m_size(FindChildElement(element, L"Size"), stream),
      m_sha256(FindChildElement(element, L"Sha256"), stream) {}

void DownloadFile_t::WriteContent(xercesc::DOMElement* element) const {
    m_location.WriteTo(element, L"Location");
    m_size.WriteTo(element, L"Size");
    // Written without an IsSet test; the unset case is left to Optional_t.
    m_sha256.WriteTo(element, L"Sha256");
}

Update_t::Update_t(const xml::Optional_t<xml::String_t>& additionalInfo, const Version_t& version,
                   const xml::String_t& changeDescriptionFile, const DownloadFile_t& updateFile)
    : m_additionalInfo(additionalInfo),
      m_version(version),
      m_changeDescriptionFile(changeDescriptionFile),
      m_updateFile(updateFile) {}

// The version is the same Version_t that the request sends, so both sides use the same five child
// names.
Update_t::Update_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_additionalInfo(FindChildElement(element, L"AdditionalInfo"), stream),
      m_version(FindChildElement(element, L"Version"), stream),
      m_changeDescriptionFile(FindChildElement(element, L"ChangeDescriptionFile"), stream),
      m_updateFile(FindChildElement(element, L"UpdateFile"), stream) {}

void Update_t::WriteContent(xercesc::DOMElement* element) const {
    m_additionalInfo.WriteTo(element, L"AdditionalInfo");
    m_version.WriteTo(element, L"Version");
    // MakeFile copies this element's text straight into changeDescription.
    m_changeDescriptionFile.WriteTo(element, L"ChangeDescriptionFile");
    m_updateFile.WriteTo(element, L"UpdateFile");
}

Response_t::Response_t(const PartNumber_t& requestedPartNumber, const xml::Optional_t<xml::String_t>& additionalInfo,
                       const xml::Vector_t<Update_t>& updates)
    : m_requestedPartNumber(requestedPartNumber), m_additionalInfo(additionalInfo), m_updates(updates) {}

// One response may carry several updates; AddNewest later reduces them to one at most.
Response_t::Response_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_requestedPartNumber(FindChildElement(element, L"RequestedPartNumber"), stream),
      m_additionalInfo(FindChildElement(element, L"AdditionalInfo"), stream),
      m_updates(FindChildElements(element, L"Update"), stream) {}

void Response_t::WriteContent(xercesc::DOMElement* element) const {
    m_requestedPartNumber.WriteTo(element, L"RequestedPartNumber");
    m_additionalInfo.WriteTo(element, L"AdditionalInfo");
    m_updates.Serialize(element, L"Update");
}

Responses_t::Responses_t(const xml::Vector_t<Response_t>& responses, const xml::OptXercesString_t& prefix,
                         const xml::OptXercesString_t& schemaLocation)
    : xml::Wildcard_t(updpc2::GetNamespace(), schemaLocation, prefix), m_responses(responses) {}

// The number of responses is not checked here; CheckForUpdate insists on exactly one.
Responses_t::Responses_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element), m_responses(FindChildElements(element, L"Response"), stream) {}

// Must equal the key under which MakeSchemaMap registers this type.
std::wstring Responses_t::GetElementName() const { return L"Responses"; }

// Qualified for the same reason as in Requests_t: the member hides the namespace function.
std::wstring Responses_t::GetNamespace() const { return updpc2::GetNamespace(); }

void Responses_t::WriteContent(xercesc::DOMElement* element) const { m_responses.Serialize(element, L"Response"); }

}  // namespace updpc2
