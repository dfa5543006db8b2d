/*
 * Describes the vocabulary to the XML layer: its namespace is the key to one schema resource and
 * to the factories that map element names to types.
 */
#include "AE1_ApplicationErrors.h"

#include "XML_Namespaces.h"

namespace ae1 {

std::wstring GetNamespace() { return xml::ns::ApplicationErrorsV1; }

xml::SchemaMap_t GetSchemaMap() {
    xml::SchemaMap_t schemas;
    xml::SchemaInfo_t& info = schemas[GetNamespace()];
    info.schemaResource = SchemaResource;
    info.factories[L"ErrorReport"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<ErrorReport_t>);
    info.factories[L"ErrorResponse"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<ErrorResponse_t>);
    return schemas;
}

}  // namespace ae1
