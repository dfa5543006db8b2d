/*
 * Reads a PDA status document from its DOM elements and writes it back. For each type here the
 * constructor looks up its attributes and children by name, and WriteContent stores the members
 * under those names again. GetSchemaMap ties the root type to its namespace and schema, so that a
 * parser holding the map can build a PdaStatus_t. A name has to be spelled alike in a constructor
 * and its WriteContent, as nothing else links the two, and the order of the writes sets the order
 * of the child elements.
 */
#include "PS1_PdaStatus.h"

#include "XML_Namespaces.h"
#include "XML_Utilities.h"

namespace ps1 {

using xml::FindAttribute;
using xml::FindChildElement;
using xml::FindChildElements;

std::wstring GetNamespace() { return xml::ns::PdaStatusV1; }

xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource) {
    xml::SchemaMap_t schemas;
    // The reference points into the map, so the schema number and the factory set through it need
    // no storing back.
    xml::SchemaInfo_t& info = schemas[GetNamespace()];
    info.schemaResource = schemaResource;
    // The key has to equal what PdaStatus_t::GetElementName returns, or a document written here
    // would find no factory when it is read again.
    info.factories[L"PdaStatus"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<PdaStatus_t>);
    return schemas;
}

Protocol_t::Protocol_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Id(FindAttribute(element, L"Id"), stream) {}

void Protocol_t::WriteContent(xercesc::DOMElement* element) const { Id.WriteAttributeTo(element, L"Id"); }

// Data may repeat and so goes through FindChildElements; Id sits on the element itself. An
// Application with Id 5 and two Data children gives a Data vector of two and an Id of 5.
AppProtocol_t::AppProtocol_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Data(FindChildElements(element, L"Data"), stream), Id(FindAttribute(element, L"Id"), stream) {}

void AppProtocol_t::WriteContent(xercesc::DOMElement* element) const {
    Data.Serialize(element, L"Data");
    Id.WriteAttributeTo(element, L"Id");
}

// Application takes all children of that name, while Link and Transport are single optional
// elements.
ProtocolCapabilities_t::ProtocolCapabilities_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Link(FindChildElement(element, L"Link"), stream),
      Application(FindChildElements(element, L"Application"), stream),
      Transport(FindChildElement(element, L"Transport"), stream) {}

void ProtocolCapabilities_t::WriteContent(xercesc::DOMElement* element) const {
    Link.WriteTo(element, L"Link");
    Application.Serialize(element, L"Application");
    Transport.WriteTo(element, L"Transport");
}

ProductData_t::ProductData_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : ProductId(FindChildElement(element, L"ProductId"), stream),
      SoftwareVersion(FindChildElement(element, L"SoftwareVersion"), stream),
      ProductDescription(FindChildElement(element, L"ProductDescription"), stream) {}

void ProductData_t::WriteContent(xercesc::DOMElement* element) const {
    ProductId.WriteTo(element, L"ProductId");
    SoftwareVersion.WriteTo(element, L"SoftwareVersion");
    ProductDescription.WriteTo(element, L"ProductDescription");
}

// UnitId is looked up in the NavDataParams element, so it is a different value from the UnitId
// that PdaStatus_t reads from the root.
NavDataParams_t::NavDataParams_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : UnitId(FindChildElement(element, L"UnitId"), stream),
      NavDataPartNumber(FindChildElement(element, L"NavDataPartNumber"), stream),
      PartNumberOffset(FindChildElement(element, L"PartNumberOffset"), stream),
      DatabaseRegion(FindChildElement(element, L"DatabaseRegion"), stream),
      UnitIdOffset(FindChildElement(element, L"UnitIdOffset"), stream) {}

void NavDataParams_t::WriteContent(xercesc::DOMElement* element) const {
    UnitId.WriteTo(element, L"UnitId");
    NavDataPartNumber.WriteTo(element, L"NavDataPartNumber");
    PartNumberOffset.WriteTo(element, L"PartNumberOffset");
    DatabaseRegion.WriteTo(element, L"DatabaseRegion");
    UnitIdOffset.WriteTo(element, L"UnitIdOffset");
}

TawsParams_t::TawsParams_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : TawsPartNumber(FindChildElement(element, L"TawsPartNumber"), stream),
      DatabaseRegion(FindChildElement(element, L"DatabaseRegion"), stream) {}

void TawsParams_t::WriteContent(xercesc::DOMElement* element) const {
    TawsPartNumber.WriteTo(element, L"TawsPartNumber");
    DatabaseRegion.WriteTo(element, L"DatabaseRegion");
}

// The base class is given the root element, and the members then read their parts from the same
// one. Only TawsParams is a list here.
PdaStatus_t::PdaStatus_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element),
      ProtocolCapabilities(FindChildElement(element, L"ProtocolCapabilities"), stream),
      ProductData(FindChildElement(element, L"ProductData"), stream),
      UnitId(FindChildElement(element, L"UnitId"), stream),
      NavDataParams(FindChildElement(element, L"NavDataParams"), stream),
      TawsParams(FindChildElements(element, L"TawsParams"), stream),
      DisplayName(FindChildElement(element, L"DisplayName"), stream) {}

PdaStatus_t::~PdaStatus_t() = default;

std::wstring PdaStatus_t::GetElementName() const { return L"PdaStatus"; }

// These calls follow the order of the schema; a new member has to be written at its schema
// position, not simply at the end.
void PdaStatus_t::WriteContent(xercesc::DOMElement* element) const {
    ProtocolCapabilities.WriteTo(element, L"ProtocolCapabilities");
    ProductData.WriteTo(element, L"ProductData");
    UnitId.WriteTo(element, L"UnitId");
    NavDataParams.WriteTo(element, L"NavDataParams");
    TawsParams.Serialize(element, L"TawsParams");
    DisplayName.WriteTo(element, L"DisplayName");
}

}  // namespace ps1
