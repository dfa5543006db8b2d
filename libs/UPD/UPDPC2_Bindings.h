/*
 * Models two XML documents as trees of value objects. A Requests_t holds Request_t entries, each
 * with a part number, a version and a language id; a Responses_t holds Response_t entries, whose
 * Update_t items carry a Version_t and a DownloadFile_t. The element classes have two ways in, a
 * constructor from values for building a document and one from a DOM element for reading it, and
 * WriteContent as the way out. They offer getters but no setters, so a change means building a new
 * object.
 */
#pragma once
// Bindings of the software-update vocabulary: the Requests document the
// program sends and the Responses document the update server answers with. One
// class per type of the schema, members in schema order.

#include "XML_Element.h"
#include "XML_SchemaBuiltIn.h"
#include "XML_SchemaMap.h"
#include "XML_Wildcard.h"

#include <cstdint>
#include <string>

namespace updpc2 {

// The "XSD" resource of the schema.
inline constexpr std::int32_t SchemaResource = 9801;

std::wstring GetNamespace();
// The namespace with its schema and the factories of Requests and Responses.
xml::SchemaMap_t MakeSchemaMap();

// Three, five and two upper-case letters or digits joined by hyphens. A value
// the program builds is checked at once (glo::OutOfRange_t); a value read has
// passed validation.
class PartNumber_t : public xml::String_t {
public:
    // By the pattern above, ABC-12345-01 fits: 3 + 5 + 2 characters and two hyphens, 12 in all.
    explicit PartNumber_t(const std::wstring& value);
    PartNumber_t(const xercesc::DOMElement* element, const xml::IStream_t& stream) : xml::String_t(element, stream) {}
};

// "Internal", "Alpha", "Beta" or "Release", checked like PartNumber_t.
class BuildType_t : public xml::String_t {
public:
    // Explicit, so a plain string doesn't turn into a build type unnoticed where a Version_t is
    // built.
    explicit BuildType_t(const std::wstring& value);
    BuildType_t(const xercesc::DOMElement* element, const xml::IStream_t& stream) : xml::String_t(element, stream) {}
};

// A type of its own, so that a size in kilobytes is told apart from other unsigned numbers in
// signatures. It inherits the base's constructors and adds no check to them.
class KiloBytes_t : public xml::UnsignedInt_t {
public:
    using xml::UnsignedInt_t::SchemaBuiltIn_t;
};

class Version_t : public xml::Element_t {
public:
    // The four numbers share one type, so the compiler accepts them in a wrong order. Version 5.1
    // with build 3.2 is passed as 5, 1, 3, 2.
    Version_t(std::uint16_t versionMajor, std::uint16_t versionMinor, std::uint16_t buildMajor,
              std::uint16_t buildMinor, const BuildType_t& buildType);
    Version_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    // Like the other getters that return references, this one refers into the object, so the
    // result must not outlive it.
    const xml::UnsignedShort_t& GetVersionMajor() const { return m_versionMajor; }
    const xml::UnsignedShort_t& GetVersionMinor() const { return m_versionMinor; }
    const xml::UnsignedShort_t& GetBuildMajor() const { return m_buildMajor; }
    const xml::UnsignedShort_t& GetBuildMinor() const { return m_buildMinor; }
    const BuildType_t& GetBuildType() const { return m_buildType; }

private:
    // Members are initialised in the order declared here, whatever order an initialiser list
    // gives. Moving one changes the order in which a constructor fills them.
    xml::UnsignedShort_t m_versionMajor;
    xml::UnsignedShort_t m_versionMinor;
    xml::UnsignedShort_t m_buildMajor;
    xml::UnsignedShort_t m_buildMinor;
    BuildType_t m_buildType;
};

class Request_t : public xml::Element_t {
public:
    // languageId is a plain 16-bit number, 0 to 65535; a wider integer passed here is cut to 16
    // bits by the implicit conversion.
    Request_t(const PartNumber_t& partNumber, const Version_t& version, std::uint16_t languageId);
    Request_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const PartNumber_t& GetPartNumber() const { return m_partNumber; }
    const Version_t& GetVersion() const { return m_version; }
    const xml::UnsignedShort_t& GetLanguageId() const { return m_languageId; }

private:
    PartNumber_t m_partNumber;
    Version_t m_version;
    xml::UnsignedShort_t m_languageId;
};

class Requests_t : public xml::Wildcard_t {
public:
    // Only the list is required. Explicit, because the defaults would otherwise let a bare vector
    // convert to a whole document.
    explicit Requests_t(const xml::Vector_t<Request_t>& requests,
                        const xml::OptXercesString_t& prefix = xml::OptXercesString_t(),
                        const xml::OptXercesString_t& schemaLocation = xml::OptXercesString_t());
    Requests_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);

    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    // Hides the free function of the same name inside the class: a member that wants that one must
    // write updpc2::GetNamespace(), or it calls this one. Responses_t has the same pair.
    std::wstring GetNamespace() const;

    const xml::Vector_t<Request_t>& GetRequests() const { return m_requests; }

private:
    xml::Vector_t<Request_t> m_requests;
};

// Where an update is fetched, its size in kilobytes and, when the server
// gives it, the SHA-256 of the file (32 bytes).
class DownloadFile_t : public xml::Element_t {
public:
    // The hash comes last so that it can be left out; it is then an empty optional, which a reader
    // of GetSha256 must test for before using the value.
    DownloadFile_t(const xml::String_t& location, const KiloBytes_t& size,
                   const xml::Optional_t<xml::HexBinary_t>& sha256 = xml::Optional_t<xml::HexBinary_t>());
    DownloadFile_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const xml::String_t& GetLocation() const { return m_location; }
    const KiloBytes_t& GetSize() const { return m_size; }
    const xml::Optional_t<xml::HexBinary_t>& GetSha256() const { return m_sha256; }

private:
    xml::String_t m_location;
    KiloBytes_t m_size;
    xml::Optional_t<xml::HexBinary_t> m_sha256;
};

class Update_t : public xml::Element_t {
public:
    // additionalInfo is optional but comes first, so it can't have a default while the later
    // parameters have none. A caller without a text passes an empty optional.
    Update_t(const xml::Optional_t<xml::String_t>& additionalInfo, const Version_t& version,
             const xml::String_t& changeDescriptionFile, const DownloadFile_t& updateFile);
    Update_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const xml::Optional_t<xml::String_t>& GetAdditionalInfo() const { return m_additionalInfo; }
    const Version_t& GetVersion() const { return m_version; }
    // A plain string, unlike the update file, so no size or hash comes with it.
    const xml::String_t& GetChangeDescriptionFile() const { return m_changeDescriptionFile; }
    const DownloadFile_t& GetUpdateFile() const { return m_updateFile; }

private:
    xml::Optional_t<xml::String_t> m_additionalInfo;
    Version_t m_version;
    xml::String_t m_changeDescriptionFile;
    DownloadFile_t m_updateFile;
};

// Names the part number it answers, which is what ties it to a Request_t; it holds no index or
// other reference to the request.
class Response_t : public xml::Element_t {
public:
    Response_t(const PartNumber_t& requestedPartNumber, const xml::Optional_t<xml::String_t>& additionalInfo,
               const xml::Vector_t<Update_t>& updates);
    Response_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const PartNumber_t& GetRequestedPartNumber() const { return m_requestedPartNumber; }
    // Separate from the additional info of each Update_t; either can be present without the other
    // as far as these classes go.
    const xml::Optional_t<xml::String_t>& GetAdditionalInfo() const { return m_additionalInfo; }
    // This class sets no lower limit on the list, so check for an empty one before taking the
    // first update.
    const xml::Vector_t<Update_t>& GetUpdates() const { return m_updates; }

private:
    PartNumber_t m_requestedPartNumber;
    xml::Optional_t<xml::String_t> m_additionalInfo;
    xml::Vector_t<Update_t> m_updates;
};

// Mirrors Requests_t for the opposite direction, with the same optional prefix and schema
// location.
class Responses_t : public xml::Wildcard_t {
public:
    explicit Responses_t(const xml::Vector_t<Response_t>& responses,
                         const xml::OptXercesString_t& prefix = xml::OptXercesString_t(),
                         const xml::OptXercesString_t& schemaLocation = xml::OptXercesString_t());
    Responses_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);

    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    std::wstring GetNamespace() const;

    const xml::Vector_t<Response_t>& GetResponses() const { return m_responses; }

private:
    xml::Vector_t<Response_t> m_responses;
};

}  // namespace updpc2
