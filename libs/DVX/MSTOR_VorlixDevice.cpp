/*
 * Maps the device description between a DOM tree and typed objects, in both directions. A
 * constructor looks up its children by name and hands each result, with the stream, to the member
 * of that name, so building a Device_t builds the whole tree below it. WriteContent walks the same
 * members the other way and fills an element that its caller supplies. GetSchemaMap makes the root
 * reachable by namespace and element name, and the instantiations at the end produce the code for
 * both versions.
 */
#include "MSTOR_VorlixDevice.h"

#include "XML_Namespaces.h"
#include "XML_Utilities.h"

namespace mstor {

using xml::FindAttribute;
using xml::FindChildElement;
using xml::FindChildElements;

// A full specialization is an ordinary function, so it is defined once here and only declared in
// the header. The primary template has no body: a further version needs its own specialization, or
// GetSchemaMap and Device_t fail to link for it.
template <>
std::wstring GetNamespace<1>() {
    return xml::ns::VorlixDeviceV1;
}

template <>
std::wstring GetNamespace<2>() {
    return xml::ns::VorlixDeviceV2;
}

template <int V>
Extensions_t<V>::Extensions_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Elements(xml::ReadWildcards(element, stream)) {}

// No element name is passed, unlike in the other writers: the children of an extension point are
// roots of other vocabularies, not fixed members of this one.
template <int V>
void Extensions_t<V>::WriteContent(xercesc::DOMElement* element) const {
    xml::WriteWildcards(Elements, element);
}

// The lookup results are passed on untested. Whether a child may be missing is up to the member's
// type: here only Extensions is optional.
template <int V>
Model_t<V>::Model_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : PartNumber(FindChildElement(element, L"PartNumber"), stream),
      SoftwareVersion(FindChildElement(element, L"SoftwareVersion"), stream),
      Description(FindChildElement(element, L"Description"), stream),
      Extensions(FindChildElement(element, L"Extensions"), stream) {}

// The order of these calls is the order of the children in the output, and it follows the
// declarations in the header, which are in schema order. A new member must be added at the same
// place in the header, the constructor and here; left out here, it would be read but lost on
// writing.
template <int V>
void Model_t<V>::WriteContent(xercesc::DOMElement* element) const {
    PartNumber.WriteTo(element, L"PartNumber");
    SoftwareVersion.WriteTo(element, L"SoftwareVersion");
    Description.WriteTo(element, L"Description");
    Extensions.WriteTo(element, L"Extensions");
}

template <int V>
Specification_t<V>::Specification_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Identifier(FindChildElement(element, L"Identifier"), stream),
      Documentation(FindChildElement(element, L"Documentation"), stream) {}

template <int V>
void Specification_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Identifier.WriteTo(element, L"Identifier");
    Documentation.WriteTo(element, L"Documentation");
}

template <int V>
Location_t<V>::Location_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Path(FindChildElement(element, L"Path"), stream),
      BaseName(FindChildElement(element, L"BaseName"), stream),
      FileExtension(FindChildElement(element, L"FileExtension"), stream),
      Extensions(FindChildElement(element, L"Extensions"), stream) {}

template <int V>
void Location_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Path.WriteTo(element, L"Path");
    BaseName.WriteTo(element, L"BaseName");
    FileExtension.WriteTo(element, L"FileExtension");
    Extensions.WriteTo(element, L"Extensions");
}

// All three children are plain members, while Specification and Location hold optional ones
// themselves: a File has a Location even when that has no Path or BaseName.
template <int V>
File_t<V>::File_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Specification(FindChildElement(element, L"Specification"), stream),
      Location(FindChildElement(element, L"Location"), stream),
      TransferDirection(FindChildElement(element, L"TransferDirection"), stream) {}

template <int V>
void File_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Specification.WriteTo(element, L"Specification");
    Location.WriteTo(element, L"Location");
    TransferDirection.WriteTo(element, L"TransferDirection");
}

// File is a list, so it takes all the elements found under that name and is written with
// Serialize, where single children use WriteTo.
template <int V>
DataType_t<V>::DataType_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Name(FindChildElement(element, L"Name"), stream),
      File(FindChildElements(element, L"File"), stream),
      Extensions(FindChildElement(element, L"Extensions"), stream) {}

template <int V>
void DataType_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Name.WriteTo(element, L"Name");
    File.Serialize(element, L"File");
    Extensions.WriteTo(element, L"Extensions");
}

template <int V>
Version_t<V>::Version_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Major(FindChildElement(element, L"Major"), stream), Minor(FindChildElement(element, L"Minor"), stream) {}

template <int V>
void Version_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Major.WriteTo(element, L"Major");
    Minor.WriteTo(element, L"Minor");
}

// The Version child is the same class that MemoryRegion_t uses, but required here and optional
// there.
template <int V>
UpdateFile_t<V>::UpdateFile_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : PartNumber(FindChildElement(element, L"PartNumber"), stream),
      Version(FindChildElement(element, L"Version"), stream),
      Description(FindChildElement(element, L"Description"), stream),
      Path(FindChildElement(element, L"Path"), stream),
      FileName(FindChildElement(element, L"FileName"), stream) {}

template <int V>
void UpdateFile_t<V>::WriteContent(xercesc::DOMElement* element) const {
    PartNumber.WriteTo(element, L"PartNumber");
    Version.WriteTo(element, L"Version");
    Description.WriteTo(element, L"Description");
    Path.WriteTo(element, L"Path");
    FileName.WriteTo(element, L"FileName");
}

template <int V>
MassStorageMode_t<V>::MassStorageMode_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : DataType(FindChildElements(element, L"DataType"), stream),
      UpdateFile(FindChildElements(element, L"UpdateFile"), stream),
      Extensions(FindChildElement(element, L"Extensions"), stream) {}

// The lists are written one after the other, so the output is grouped by kind: a DataType, an
// UpdateFile and another DataType in the input come out as two DataTypes followed by the
// UpdateFile.
template <int V>
void MassStorageMode_t<V>::WriteContent(xercesc::DOMElement* element) const {
    DataType.Serialize(element, L"DataType");
    UpdateFile.Serialize(element, L"UpdateFile");
    Extensions.WriteTo(element, L"Extensions");
}

// Id is an attribute here, whereas in Device_t and MemoryRegion_t it is a child element. Reading
// and writing must both use the attribute calls, or a written number would not be found again.
template <int V>
Protocol_t<V>::Protocol_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Id(FindAttribute(element, L"Id"), stream) {}

template <int V>
void Protocol_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Id.WriteAttributeTo(element, L"Id");
}

// DataType is a list of plain numbers here, not the DataType_t of the mass storage mode, although
// the elements share a name. Id belongs to the Application element itself and is an attribute.
template <int V>
AppProtocol_t<V>::AppProtocol_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : DataType(FindChildElements(element, L"DataType"), stream), Id(FindAttribute(element, L"Id"), stream) {}

template <int V>
void AppProtocol_t<V>::WriteContent(xercesc::DOMElement* element) const {
    DataType.Serialize(element, L"DataType");
    Id.WriteAttributeTo(element, L"Id");
}

// Link and Transport share one class, which works because Protocol_t does not know its element
// name: the name comes from the lookup here and from WriteTo below.
template <int V>
Protocols_t<V>::Protocols_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Link(FindChildElement(element, L"Link"), stream),
      Application(FindChildElements(element, L"Application"), stream),
      Transport(FindChildElement(element, L"Transport"), stream) {}

template <int V>
void Protocols_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Link.WriteTo(element, L"Link");
    Application.Serialize(element, L"Application");
    Transport.WriteTo(element, L"Transport");
}

template <int V>
MemoryRegion_t<V>::MemoryRegion_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Id(FindChildElement(element, L"Id"), stream),
      Version(FindChildElement(element, L"Version"), stream),
      Description(FindChildElement(element, L"Description"), stream),
      PartNumber(FindChildElement(element, L"PartNumber"), stream),
      IsErased(FindChildElement(element, L"IsErased"), stream),
      IsRemoved(FindChildElement(element, L"IsRemoved"), stream),
      IsUserUpdateable(FindChildElement(element, L"IsUserUpdateable"), stream),
      Extensions(FindChildElement(element, L"Extensions"), stream) {}

template <int V>
void MemoryRegion_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Id.WriteTo(element, L"Id");
    Version.WriteTo(element, L"Version");
    Description.WriteTo(element, L"Description");
    PartNumber.WriteTo(element, L"PartNumber");
    IsErased.WriteTo(element, L"IsErased");
    IsRemoved.WriteTo(element, L"IsRemoved");
    IsUserUpdateable.WriteTo(element, L"IsUserUpdateable");
    Extensions.WriteTo(element, L"Extensions");
}

template <int V>
VorlixMode_t<V>::VorlixMode_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : Protocols(FindChildElement(element, L"Protocols"), stream),
      MemoryRegion(FindChildElements(element, L"MemoryRegion"), stream),
      Extensions(FindChildElement(element, L"Extensions"), stream) {}

template <int V>
void VorlixMode_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Protocols.WriteTo(element, L"Protocols");
    MemoryRegion.Serialize(element, L"MemoryRegion");
    Extensions.WriteTo(element, L"Extensions");
}

// The base takes the element because Device_t is a root that can be held as a wildcard; the
// classes below it derive from Element_t and are not given it that way.
template <int V>
Device_t<V>::Device_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element),
      Model(FindChildElement(element, L"Model"), stream),
      Id(FindChildElement(element, L"Id"), stream),
      DisplayName(FindChildElement(element, L"DisplayName"), stream),
      MassStorageMode(FindChildElement(element, L"MassStorageMode"), stream),
      VorlixMode(FindChildElement(element, L"VorlixMode"), stream),
      Extensions(FindChildElement(element, L"Extensions"), stream) {}

template <int V>
Device_t<V>::~Device_t() = default;

// Must stay equal to the key under which GetSchemaMap registers the factory.
template <int V>
std::wstring Device_t<V>::GetElementName() const {
    return L"Device";
}

template <int V>
void Device_t<V>::WriteContent(xercesc::DOMElement* element) const {
    Model.WriteTo(element, L"Model");
    Id.WriteTo(element, L"Id");
    DisplayName.WriteTo(element, L"DisplayName");
    MassStorageMode.WriteTo(element, L"MassStorageMode");
    VorlixMode.WriteTo(element, L"VorlixMode");
    Extensions.WriteTo(element, L"Extensions");
}

// Each call builds a fresh map with one namespace and one factory. The resource number is stored
// unchecked, so the caller must pair it with V; the MSTOR1 and MSTOR2 wrappers do so with their
// defaults, 8432 and 8433.
template <int V>
xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource) {
    xml::SchemaMap_t schemas;
    xml::SchemaInfo_t& info = schemas[GetNamespace<V>()];
    info.schemaResource = schemaResource;
    info.factories[L"Device"] = xml::WildcardFactoryPtr_t(new xml::WildcardFactory_t<Device_t<V>>);
    return schemas;
}

// The member bodies are in this source file and the header declares the classes extern, so other
// sources link against what is instantiated here. A new class needs a line in both macros. The
// macro must be used below the definitions, because an explicit instantiation covers only the
// members defined by then. TokenType_t is absent because its bodies are in the header.
#define MSTOR_INSTANTIATE(V)                                          \
    template class Extensions_t<V>;                                   \
    template class Model_t<V>;                                        \
    template class Specification_t<V>;                                \
    template class Location_t<V>;                                     \
    template class File_t<V>;                                         \
    template class DataType_t<V>;                                     \
    template class Version_t<V>;                                      \
    template class UpdateFile_t<V>;                                   \
    template class MassStorageMode_t<V>;                              \
    template class Protocol_t<V>;                                     \
    template class AppProtocol_t<V>;                                  \
    template class Protocols_t<V>;                                    \
    template class MemoryRegion_t<V>;                                 \
    template class VorlixMode_t<V>;                                   \
    template class Device_t<V>;                                       \
    template xml::SchemaMap_t GetSchemaMap<V>(std::int32_t schemaResource);
MSTOR_INSTANTIATE(1)
MSTOR_INSTANTIATE(2)
#undef MSTOR_INSTANTIATE

}  // namespace mstor
