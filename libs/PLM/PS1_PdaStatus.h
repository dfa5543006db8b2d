#pragma once
// Bindings of the PDA status vocabulary ("/xmlschemas/PdaStatus/v1", schema
// resource 8105), on the XML binding framework. One class per type of the
// schema; members are public, in schema order and named after their elements.

#include "XML_Element.h"
#include "XML_SchemaBuiltIn.h"
#include "XML_SchemaMap.h"
#include "XML_Wildcard.h"

#include <cstdint>
#include <string>

namespace ps1 {

inline constexpr std::int32_t SchemaResource = 8105;

std::wstring GetNamespace();
// The namespace with the schema resource and a new factory of PdaStatus_t
// under "PdaStatus".
xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource = SchemaResource);

// "Link", "Transport" and "Data": the number as the attribute "Id".
class Protocol_t : public xml::Element_t {
public:
    Protocol_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::UnsignedShort_t Id;
};

class AppProtocol_t : public xml::Element_t {
public:
    AppProtocol_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::Vector_t<Protocol_t> Data;
    xml::UnsignedShort_t Id;
};

class ProtocolCapabilities_t : public xml::Element_t {
public:
    ProtocolCapabilities_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::Optional_t<Protocol_t> Link;
    xml::Vector_t<AppProtocol_t> Application;
    xml::Optional_t<Protocol_t> Transport;
};

class ProductData_t : public xml::Element_t {
public:
    ProductData_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::UnsignedShort_t ProductId;
    xml::UnsignedShort_t SoftwareVersion;
    xml::String_t ProductDescription;
};

// Seven bytes, written as two lower-case hexadecimal digits each.
class NavDataPartNumber_t : public xml::HexBinary_t {
public:
    using SchemaBuiltIn_t::SchemaBuiltIn_t;
};

class NavDataParams_t : public xml::Element_t {
public:
    NavDataParams_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::UnsignedInt_t UnitId;
    NavDataPartNumber_t NavDataPartNumber;
    xml::UnsignedInt_t PartNumberOffset;
    xml::UnsignedByte_t DatabaseRegion;
    xml::UnsignedInt_t UnitIdOffset;
};

// Three and five upper-case letters or digits; the parser checks the pattern.
class TawsPartNumber_t : public xml::String_t {
public:
    using SchemaBuiltIn_t::SchemaBuiltIn_t;
};

class TawsParams_t : public xml::Element_t {
public:
    TawsParams_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    TawsPartNumber_t TawsPartNumber;
    xml::UnsignedByte_t DatabaseRegion;
};

class PdaStatus_t : public xml::Wildcard_t {
public:
    PdaStatus_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    PdaStatus_t(const PdaStatus_t&) = default;
    ~PdaStatus_t() override;

    // "PdaStatus".
    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    std::wstring GetNamespace() const { return ps1::GetNamespace(); }

    ProtocolCapabilities_t ProtocolCapabilities;
    ProductData_t ProductData;
    xml::UnsignedInt_t UnitId;
    xml::Optional_t<NavDataParams_t> NavDataParams;
    xml::Vector_t<TawsParams_t> TawsParams;
    xml::Optional_t<xml::String_t> DisplayName;
};

}  // namespace ps1
