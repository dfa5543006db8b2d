#pragma once
// The application path extension of the device description: where the Roamly
// navigation application lies on the device. Namespace path
// "/xmlschemas/RoamlyAppPathExtension/v1", schema resource 8438.

#include "XML_SchemaBuiltIn.h"
#include "XML_SchemaMap.h"
#include "XML_Wildcard.h"

#include <cstdint>
#include <string>

namespace rapx1 {

inline constexpr std::int32_t SchemaResource = 8438;

std::wstring GetNamespace();
// The namespace with the schema resource and a new factory of
// AppPathExtension_t under "AppPathExtension".
xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource = SchemaResource);

class AppPathExtension_t : public xml::Wildcard_t {
public:
    AppPathExtension_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    AppPathExtension_t(const AppPathExtension_t&) = default;
    ~AppPathExtension_t() override;

    // "AppPathExtension".
    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    std::wstring GetNamespace() const { return rapx1::GetNamespace(); }

    // A URI.
    xml::String_t Path;
};

}  // namespace rapx1
