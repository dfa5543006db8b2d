#pragma once
// The classes of the device description vocabulary ("VorlixDevice.xml"), on
// the XML binding framework. Both versions of the vocabulary have the same
// element tree; they are instances of these templates (MSTOR1 and MSTOR2), so
// that a version 1 object is never a version 2 object while the code exists
// once. Members are public, declared in schema order and named after their
// elements; the readers of the description read them directly.

#include "XML_Element.h"
#include "XML_SchemaBuiltIn.h"
#include "XML_SchemaMap.h"
#include "XML_Wildcard.h"

#include <string>

namespace mstor {

// The namespace URI of a version of the vocabulary (1 or 2).
template <int V>
std::wstring GetNamespace();
template <>
std::wstring GetNamespace<1>();
template <>
std::wstring GetNamespace<2>();

// A named simple type over a token: the pattern, length and enumeration of
// the schema are the validating parser's business only.
template <int V, int Kind>
class TokenType_t : public xml::SchemaBuiltIn_t<xml::stringConverter_t> {
public:
    TokenType_t(const std::wstring& value) : SchemaBuiltIn_t(value) {}
    TokenType_t(const xercesc::DOMElement* element, const xml::IStream_t& stream) : SchemaBuiltIn_t(element, stream) {}
};

template <int V>
using PartNumber_t = TokenType_t<V, 0>;
template <int V>
using NonZeroToken_t = TokenType_t<V, 1>;
template <int V>
using TransferDirection_t = TokenType_t<V, 2>;

// An extension point: one bound root per child element, shared between the
// copies of the element.
template <int V>
class Extensions_t : public xml::Element_t {
public:
    Extensions_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::Wildcards_t Elements;
};

template <int V>
class Model_t : public xml::Element_t {
public:
    Model_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    PartNumber_t<V> PartNumber;
    xml::UnsignedShort_t SoftwareVersion;
    NonZeroToken_t<V> Description;
    xml::Optional_t<Extensions_t<V>> Extensions;
};

template <int V>
class Specification_t : public xml::Element_t {
public:
    Specification_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::Optional_t<NonZeroToken_t<V>> Identifier;
    xml::Optional_t<xml::String_t> Documentation;
};

template <int V>
class Location_t : public xml::Element_t {
public:
    Location_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::Optional_t<xml::String_t> Path;
    xml::Optional_t<xml::String_t> BaseName;
    xml::String_t FileExtension;
    xml::Optional_t<Extensions_t<V>> Extensions;
};

template <int V>
class File_t : public xml::Element_t {
public:
    File_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    Specification_t<V> Specification;
    Location_t<V> Location;
    TransferDirection_t<V> TransferDirection;
};

template <int V>
class DataType_t : public xml::Element_t {
public:
    DataType_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    NonZeroToken_t<V> Name;
    xml::Vector_t<File_t<V>> File;
    xml::Optional_t<Extensions_t<V>> Extensions;
};

template <int V>
class Version_t : public xml::Element_t {
public:
    Version_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::UnsignedShort_t Major;
    xml::UnsignedShort_t Minor;
};

template <int V>
class UpdateFile_t : public xml::Element_t {
public:
    UpdateFile_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    PartNumber_t<V> PartNumber;
    Version_t<V> Version;
    xml::Optional_t<xml::String_t> Description;
    xml::Optional_t<xml::String_t> Path;
    xml::Optional_t<xml::String_t> FileName;
};

template <int V>
class MassStorageMode_t : public xml::Element_t {
public:
    MassStorageMode_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::Vector_t<DataType_t<V>> DataType;
    xml::Vector_t<UpdateFile_t<V>> UpdateFile;
    xml::Optional_t<Extensions_t<V>> Extensions;
};

// "Link" and "Transport": the number as the attribute "Id".
template <int V>
class Protocol_t : public xml::Element_t {
public:
    Protocol_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::UnsignedShort_t Id;
};

template <int V>
class AppProtocol_t : public xml::Element_t {
public:
    AppProtocol_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::Vector_t<xml::UnsignedShort_t> DataType;
    xml::UnsignedShort_t Id;
};

template <int V>
class Protocols_t : public xml::Element_t {
public:
    Protocols_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::Optional_t<Protocol_t<V>> Link;
    xml::Vector_t<AppProtocol_t<V>> Application;
    xml::Optional_t<Protocol_t<V>> Transport;
};

template <int V>
class MemoryRegion_t : public xml::Element_t {
public:
    MemoryRegion_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    xml::UnsignedByte_t Id;
    xml::Optional_t<Version_t<V>> Version;
    xml::Optional_t<xml::String_t> Description;
    xml::Optional_t<PartNumber_t<V>> PartNumber;
    xml::Optional_t<xml::Boolean_t> IsErased;
    xml::Optional_t<xml::Boolean_t> IsRemoved;
    xml::Optional_t<xml::Boolean_t> IsUserUpdateable;
    xml::Optional_t<Extensions_t<V>> Extensions;
};

template <int V>
class VorlixMode_t : public xml::Element_t {
public:
    VorlixMode_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    Protocols_t<V> Protocols;
    xml::Vector_t<MemoryRegion_t<V>> MemoryRegion;
    xml::Optional_t<Extensions_t<V>> Extensions;
};

// The root "Device". Built from a parsed element only through its factory;
// copies are deep except for the extension roots, which they share.
template <int V>
class Device_t : public xml::Wildcard_t {
public:
    Device_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    Device_t(const Device_t&) = default;
    Device_t& operator=(const Device_t&) = default;
    ~Device_t() override;

    // "Device".
    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    std::wstring GetNamespace() const { return mstor::GetNamespace<V>(); }

    Model_t<V> Model;
    xml::UnsignedInt_t Id;
    xml::Optional_t<xml::String_t> DisplayName;
    xml::Optional_t<MassStorageMode_t<V>> MassStorageMode;
    xml::Optional_t<VorlixMode_t<V>> VorlixMode;
    xml::Optional_t<Extensions_t<V>> Extensions;
};

// The registry entry of a version: its namespace with the given schema
// resource and a new factory of Device_t under "Device".
template <int V>
xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource);

// Both versions are instantiated once, in MSTOR_VorlixDevice.cpp.
#define MSTOR_EXTERN_TEMPLATES(V)                  \
    extern template class Extensions_t<V>;         \
    extern template class Model_t<V>;              \
    extern template class Specification_t<V>;     \
    extern template class Location_t<V>;          \
    extern template class File_t<V>;              \
    extern template class DataType_t<V>;          \
    extern template class Version_t<V>;           \
    extern template class UpdateFile_t<V>;        \
    extern template class MassStorageMode_t<V>;   \
    extern template class Protocol_t<V>;          \
    extern template class AppProtocol_t<V>;       \
    extern template class Protocols_t<V>;         \
    extern template class MemoryRegion_t<V>;      \
    extern template class VorlixMode_t<V>;        \
    extern template class Device_t<V>;
MSTOR_EXTERN_TEMPLATES(1)
MSTOR_EXTERN_TEMPLATES(2)
#undef MSTOR_EXTERN_TEMPLATES

}  // namespace mstor
