#pragma once
// The device extensions vocabulary of the device description: namespace path
// "/xmlschemas/VorlixDeviceExtensions/v1", schema resource 8447.

#include "XML_Element.h"
#include "XML_SchemaBuiltIn.h"
#include "XML_SchemaMap.h"
#include "XML_Wildcard.h"

#include <cstdint>
#include <string>

namespace mstordx1 {

inline constexpr std::int32_t SchemaResource = 8447;

std::wstring GetNamespace();
// The namespace with the schema resource and a new factory of
// DeviceExtension_t under "DeviceExtension".
xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource = SchemaResource);

class DeviceExtension_t : public xml::Wildcard_t {
public:
    DeviceExtension_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    DeviceExtension_t(const DeviceExtension_t&) = default;
    ~DeviceExtension_t() override;

    // "DeviceExtension".
    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    std::wstring GetNamespace() const { return mstordx1::GetNamespace(); }

    xml::Optional_t<xml::UnsignedInt_t> Ifix;
};

}  // namespace mstordx1
