/*
 * Ties the "AppPathExtension" element to its C++ type: the factory in the schema map lets the XML
 * layer build the object while a document is read, and WriteContent puts the path back when the
 * element is written.
 */
#include "RAPX1_AppPathExtension.h"

#include "XML_Namespaces.h"
#include "XML_Utilities.h"

namespace rapx1 {

std::wstring GetNamespace() { return xml::ns::RoamlyAppPathExtensionV1; }

xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource) {
    xml::SchemaMap_t schemas;
    // Indexing makes the entry, which the next two lines fill in place.
    xml::SchemaInfo_t& info = schemas[GetNamespace()];
    info.schemaResource = schemaResource;
    info.factories[L"AppPathExtension"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<AppPathExtension_t>);
    return schemas;
}

AppPathExtension_t::AppPathExtension_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element), Path(xml::FindChildElement(element, L"Path"), stream) {}

AppPathExtension_t::~AppPathExtension_t() = default;

std::wstring AppPathExtension_t::GetElementName() const { return L"AppPathExtension"; }

void AppPathExtension_t::WriteContent(xercesc::DOMElement* element) const { Path.WriteTo(element, L"Path"); }

}  // namespace rapx1
