/*
 * Converts between the DOM of a map product description and typed objects. The schema map ties the
 * namespace to its schema and to a factory that builds a Family_t for the root element; its
 * constructor reads the child elements and builds a Product_t for each SubProduct. WriteContent
 * takes the way back, member by member, under the same element names.
 */
#include "MP1_MapProduct.h"

#include "XML_Namespaces.h"
#include "XML_Utilities.h"

namespace mp1 {

using xml::FindChildElement;
using xml::FindChildElements;

std::wstring GetNamespace() { return xml::ns::MapProductV1; }

xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource) {
    xml::SchemaMap_t schemas;
    // The index operator creates the entry for the namespace, and the reference then fills it in
    // place.
    xml::SchemaInfo_t& info = schemas[GetNamespace()];
    info.schemaResource = schemaResource;
    // The key is the root element's name and has to match what Family_t::GetElementName returns.
    info.factories[L"MapProduct"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<Family_t>);
    return schemas;
}

// The element names here and in WriteContent must agree: a name changed in one place only would
// lose the value between reading and writing.
Product_t::Product_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Name(FindChildElement(element, L"Name"), stream),
      ID(FindChildElement(element, L"ID"), stream),
      BaseMap(FindChildElement(element, L"BaseMap"), stream),
      TDB(FindChildElement(element, L"TDB"), stream),
      Directory(FindChildElement(element, L"Directory"), stream),
      Notice(FindChildElement(element, L"Notice"), stream),
      StartupLogo(FindChildElements(element, L"StartupLogo"), stream),
      AboutLogo(FindChildElements(element, L"AboutLogo"), stream),
      MapLogosPath(FindChildElement(element, L"MapLogosPath"), stream) {}

// Writes in the order in which the members are declared, which is schema order; a new element
// belongs at the same place in both.
void Product_t::WriteContent(xercesc::DOMElement* element) const {
    Name.WriteTo(element, L"Name");
    ID.WriteTo(element, L"ID");
    BaseMap.WriteTo(element, L"BaseMap");
    TDB.WriteTo(element, L"TDB");
    Directory.WriteTo(element, L"Directory");
    Notice.WriteTo(element, L"Notice");
    // Logos may occur several times, so they are read with FindChildElements and written as a
    // list.
    StartupLogo.Serialize(element, L"StartupLogo");
    AboutLogo.Serialize(element, L"AboutLogo");
    MapLogosPath.WriteTo(element, L"MapLogosPath");
}

Family_t::Family_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element),
      Name(FindChildElement(element, L"Name"), stream),
      InstallationID(FindChildElement(element, L"InstallationID"), stream),
      DataVersion(FindChildElement(element, L"DataVersion"), stream),
      DataFormat(FindChildElement(element, L"DataFormat"), stream),
      ID(FindChildElement(element, L"ID"), stream),
      IDX(FindChildElement(element, L"IDX"), stream),
      MDR(FindChildElement(element, L"MDR"), stream),
      TRF(FindChildElement(element, L"TRF"), stream),
      TYP(FindChildElement(element, L"TYP"), stream),
      SubProduct(FindChildElements(element, L"SubProduct"), stream) {}

Family_t::~Family_t() = default;

std::wstring Family_t::GetElementName() const { return L"MapProduct"; }

// Each SubProduct is written after the family's own elements, its content coming from
// Product_t::WriteContent.
void Family_t::WriteContent(xercesc::DOMElement* element) const {
    Name.WriteTo(element, L"Name");
    InstallationID.WriteTo(element, L"InstallationID");
    DataVersion.WriteTo(element, L"DataVersion");
    DataFormat.WriteTo(element, L"DataFormat");
    ID.WriteTo(element, L"ID");
    IDX.WriteTo(element, L"IDX");
    MDR.WriteTo(element, L"MDR");
    TRF.WriteTo(element, L"TRF");
    TYP.WriteTo(element, L"TYP");
    SubProduct.Serialize(element, L"SubProduct");
}

}  // namespace mp1
