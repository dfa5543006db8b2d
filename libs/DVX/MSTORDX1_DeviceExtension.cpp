/*
 * Binds the DeviceExtension element to its one optional number, writes that number back, and
 * builds the schema map through which a parser finds the class by namespace and element name.
 */
#include "MSTORDX1_DeviceExtension.h"

#include "XML_Namespaces.h"
#include "XML_Utilities.h"

namespace mstordx1 {

std::wstring GetNamespace() { return xml::ns::VorlixDeviceExtensionsV1; }

xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource) {
    xml::SchemaMap_t schemas;
    xml::SchemaInfo_t& info = schemas[GetNamespace()];
    info.schemaResource = schemaResource;
    // The key must equal what GetElementName returns, or the element read and the element written
    // would differ in name.
    info.factories[L"DeviceExtension"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<DeviceExtension_t>);
    return schemas;
}

DeviceExtension_t::DeviceExtension_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element), Ifix(xml::FindChildElement(element, L"Ifix"), stream) {}

DeviceExtension_t::~DeviceExtension_t() = default;

std::wstring DeviceExtension_t::GetElementName() const { return L"DeviceExtension"; }

void DeviceExtension_t::WriteContent(xercesc::DOMElement* element) const { Ifix.WriteTo(element, L"Ifix"); }

}  // namespace mstordx1
