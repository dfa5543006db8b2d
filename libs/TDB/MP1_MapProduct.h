#pragma once
// Bindings of the map product vocabulary ("/xmlschemas/MapProduct/v1", schema
// resource 10520): the "info.xml" of a product folder, on the XML binding
// framework. Members are public, in schema order and named after their
// elements.

#include "XML_Element.h"
#include "XML_SchemaBuiltIn.h"
#include "XML_SchemaMap.h"
#include "XML_Wildcard.h"

#include <cstdint>
#include <string>

namespace mp1 {

inline constexpr std::int32_t SchemaResource = 10520;

std::wstring GetNamespace();
// The namespace with the schema resource and a new factory of Family_t under
// "MapProduct".
xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource = SchemaResource);

// "Original" or "NT".
class DataFormat_t : public xml::String_t {
public:
    using SchemaBuiltIn_t::SchemaBuiltIn_t;
};

// "SubProduct": one product of the family; paths relative to "Directory",
// which is relative to the folder of the info.xml.
class Product_t : public xml::Element_t {
public:
    Product_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::String_t Name;
    xml::PositiveInteger_t ID;
    xml::String_t BaseMap;
    xml::String_t TDB;
    xml::String_t Directory;
    xml::Optional_t<xml::String_t> Notice;
    xml::Vector_t<xml::String_t> StartupLogo;
    xml::Vector_t<xml::String_t> AboutLogo;
    xml::Optional_t<xml::String_t> MapLogosPath;
};

// "MapProduct": the family of a product folder; paths relative to the folder.
class Family_t : public xml::Wildcard_t {
public:
    Family_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    Family_t(const Family_t&) = default;
    Family_t& operator=(const Family_t&) = default;
    ~Family_t() override;

    // "MapProduct".
    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    std::wstring GetNamespace() const { return mp1::GetNamespace(); }

    xml::String_t Name;
    xml::Optional_t<xml::PositiveInteger_t> InstallationID;
    xml::Optional_t<xml::PositiveInteger_t> DataVersion;
    DataFormat_t DataFormat;
    // The family id; older products have none.
    xml::Optional_t<xml::PositiveInteger_t> ID;
    xml::Optional_t<xml::String_t> IDX;
    xml::Optional_t<xml::String_t> MDR;
    xml::Optional_t<xml::String_t> TRF;
    xml::Optional_t<xml::String_t> TYP;
    xml::Vector_t<Product_t> SubProduct;
};

}  // namespace mp1
