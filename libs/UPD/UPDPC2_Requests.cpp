/*
 * Builds and reads the XML question put to the update server, and supplies the schema map by which
 * a parsed root becomes a Requests_t or Responses_t. Element types are made either from values or
 * from a DOM element, whose children are looked up by name; WriteContent writes those children
 * under the same names. PartNumber_t and BuildType_t check their text when made from a string, and
 * Version_t also serves the updates in the answer.
 */
#include "UPDPC2_Bindings.h"

#include "GLO_Exception.h"
#include "XML_Namespaces.h"
#include "XML_Utilities.h"

namespace updpc2 {

using xml::FindChildElement;
using xml::FindChildElements;

std::wstring GetNamespace() { return xml::ns::PcSoftwareUpdateV2; }

// The factory keys must equal what GetElementName returns for each type; QueryUpdateServer relies
// on this when it tests the answer's root for Responses_t.
xml::SchemaMap_t MakeSchemaMap() {
    xml::SchemaMap_t schemas;
    // Must stay a reference: the lookup creates the entry and the lines below fill it in place.
    xml::SchemaInfo_t& info = schemas[GetNamespace()];
    info.schemaResource = SchemaResource;
    info.factories[L"Requests"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<Requests_t>);
    info.factories[L"Responses"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<Responses_t>);
    return schemas;
}

PartNumber_t::PartNumber_t(const std::wstring& value) : xml::String_t(value) {
    // "AB1-2C3D4-05" passes, while "ab1-2C3D4-05" throws because \p{Lu} takes upper-case letters
    // only.
    if (!xml::MatchesPattern(value, L"[\\p{Lu}\\d]{3}-[\\p{Lu}\\d]{5}-[\\p{Lu}\\d]{2}")) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
}

BuildType_t::BuildType_t(const std::wstring& value) : xml::String_t(value) {
    // The comparison is exact, so "release" or an empty text falls through to the throw.
    for (const wchar_t* allowed : {L"Internal", L"Alpha", L"Beta", L"Release"}) {
        if (value == allowed) {
            return;
        }
    }
    throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
}

// Four neighbouring parameters share one type, so swapped arguments compile unnoticed; the order
// is that of upd::Version_t.
Version_t::Version_t(std::uint16_t versionMajor, std::uint16_t versionMinor, std::uint16_t buildMajor,
                     std::uint16_t buildMinor, const BuildType_t& buildType)
    : m_versionMajor(versionMajor),
      m_versionMinor(versionMinor),
      m_buildMajor(buildMajor),
      m_buildMinor(buildMinor),
      m_buildType(buildType) {}

Version_t::Version_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_versionMajor(FindChildElement(element, L"VersionMajor"), stream),
      m_versionMinor(FindChildElement(element, L"VersionMinor"), stream),
      m_buildMajor(FindChildElement(element, L"BuildMajor"), stream),
      m_buildMinor(FindChildElement(element, L"BuildMinor"), stream),
      m_buildType(FindChildElement(element, L"BuildType"), stream) {}

// These names must match the ones in the DOM constructor, or a written version could not be read
// back.
void Version_t::WriteContent(xercesc::DOMElement* element) const {
    m_versionMajor.WriteTo(element, L"VersionMajor");
    m_versionMinor.WriteTo(element, L"VersionMinor");
    m_buildMajor.WriteTo(element, L"BuildMajor");
    m_buildMinor.WriteTo(element, L"BuildMinor");
    m_buildType.WriteTo(element, L"BuildType");
}

Request_t::Request_t(const PartNumber_t& partNumber, const Version_t& version, std::uint16_t languageId)
    : m_partNumber(partNumber), m_version(version), m_languageId(languageId) {}

Request_t::Request_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_partNumber(FindChildElement(element, L"PartNumber"), stream),
      m_version(FindChildElement(element, L"Version"), stream),
      m_languageId(FindChildElement(element, L"LanguageID"), stream) {}

void Request_t::WriteContent(xercesc::DOMElement* element) const {
    m_partNumber.WriteTo(element, L"PartNumber");
    m_version.WriteTo(element, L"Version");
    m_languageId.WriteTo(element, L"LanguageID");
}

// The request always lies in the update namespace.
Requests_t::Requests_t(const xml::Vector_t<Request_t>& requests, const xml::OptXercesString_t& prefix,
                       const xml::OptXercesString_t& schemaLocation)
    : xml::Wildcard_t(updpc2::GetNamespace(), schemaLocation, prefix), m_requests(requests) {}

// The base takes the root element itself, the vector its "Request" children.
Requests_t::Requests_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element), m_requests(FindChildElements(element, L"Request"), stream) {}

std::wstring Requests_t::GetElementName() const { return L"Requests"; }

// The qualifier is needed: a plain GetNamespace() would find this member and call itself without
// end.
std::wstring Requests_t::GetNamespace() const { return updpc2::GetNamespace(); }

void Requests_t::WriteContent(xercesc::DOMElement* element) const { m_requests.Serialize(element, L"Request"); }

}  // namespace updpc2
