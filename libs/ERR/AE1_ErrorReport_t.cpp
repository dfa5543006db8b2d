/*
 * Converts the error-report tree to and from DOM, with one reading constructor and one
 * WriteContent per element class. Reading runs from the top down: each constructor looks up the
 * children of its own element by name and passes them, with the same stream, to the constructors
 * of its members. Writing follows the same path, each WriteContent passing its element and a child
 * name to its members. The names used in the two directions must stay identical, and the order of
 * the write calls gives the order of the children.
 */
#include "AE1_ApplicationErrors.h"

#include "XML_Utilities.h"

namespace ae1 {

using xml::FindChildElement;
using xml::FindChildElements;

SourceCodeLocation_t::SourceCodeLocation_t(const Token_t& sourceFileName, const xml::UnsignedShort_t& sourceFileLine)
    : m_sourceFileName(sourceFileName), m_sourceFileLine(sourceFileLine) {}

// There is no test here for a child that was not found; the lookup result goes straight to the
// member. The element is expected to have the children the schema requires.
SourceCodeLocation_t::SourceCodeLocation_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_sourceFileName(FindChildElement(element, L"SourceFileName"), stream),
      m_sourceFileLine(FindChildElement(element, L"SourceFileLine"), stream) {}

// The calls follow the schema's order. Swapping two of them would still compile, but would swap
// the child elements in the output, which matters wherever the schema prescribes a sequence.
void SourceCodeLocation_t::WriteContent(xercesc::DOMElement* element) const {
    m_sourceFileName.WriteTo(element, L"SourceFileName");
    m_sourceFileLine.WriteTo(element, L"SourceFileLine");
}

StackTrace_t::StackTrace_t(const xml::Vector_t<ProgramAddress_t>& returnAddresses)
    : m_returnAddresses(returnAddresses) {}

// Uses the plural lookup, since ReturnAddress may repeat, where the single-valued members
// elsewhere use FindChildElement.
StackTrace_t::StackTrace_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_returnAddresses(FindChildElements(element, L"ReturnAddress"), stream) {}

void StackTrace_t::WriteContent(xercesc::DOMElement* element) const {
    m_returnAddresses.Serialize(element, L"ReturnAddress");
}

Extra_t::Extra_t(const std::vector<std::wstring>& texts, const xml::Wildcards_t& elements)
    : m_texts(texts), m_elements(elements) {}

// Goes over the same element twice, once for texts and once for elements. Content such as text A,
// element X, text B therefore becomes the texts A and B and the element X, and is written back as
// A, B, X.
Extra_t::Extra_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_texts(xml::ReadTexts(element)), m_elements(xml::ReadWildcards(element, stream)) {}

void Extra_t::WriteContent(xercesc::DOMElement* element) const {
    xml::WriteTexts(element, m_texts);
    // Mind the argument order: here the content comes first and the target element second, the
    // reverse of WriteTexts.
    xml::WriteWildcards(m_elements, element);
}

Exception_t::Exception_t(const xml::Optional_t<Token_t>& subId, const SourceCodeLocation_t& sourceCodeLocation,
                         const xml::Optional_t<ProgramAddress_t>& programAddress,
                         const xml::Optional_t<StackTrace_t>& stackTrace, const xml::Optional_t<Extra_t>& extra)
    : m_subId(subId),
      m_sourceCodeLocation(sourceCodeLocation),
      m_programAddress(programAddress),
      m_stackTrace(stackTrace),
      m_extra(extra) {}

// Mandatory and optional children are looked up in the same way; the difference lies in the member
// type. For the optional ones it is Optional_t that receives the lookup result and stands for a
// child that may be absent.
Exception_t::Exception_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_subId(FindChildElement(element, L"SubId"), stream),
      m_sourceCodeLocation(FindChildElement(element, L"SourceCodeLocation"), stream),
      m_programAddress(FindChildElement(element, L"ProgramAddress"), stream),
      m_stackTrace(FindChildElement(element, L"StackTrace"), stream),
      m_extra(FindChildElement(element, L"Extra"), stream) {}

// The optional parts are written through Optional_t without a test here, so a new optional member
// needs only its own line at the right place in the sequence.
void Exception_t::WriteContent(xercesc::DOMElement* element) const {
    m_subId.WriteTo(element, L"SubId");
    m_sourceCodeLocation.WriteTo(element, L"SourceCodeLocation");
    m_programAddress.WriteTo(element, L"ProgramAddress");
    m_stackTrace.WriteTo(element, L"StackTrace");
    m_extra.WriteTo(element, L"Extra");
}

Version_t::Version_t(const xml::UnsignedShort_t& versionMajor, const xml::UnsignedShort_t& versionMinor,
                     const xml::UnsignedShort_t& buildMajor, const xml::UnsignedShort_t& buildMinor)
    : m_versionMajor(versionMajor), m_versionMinor(versionMinor), m_buildMajor(buildMajor), m_buildMinor(buildMinor) {}

// All four members have the same type, so the compiler would not notice two exchanged names. Keep
// each name matched to its member, here and in WriteContent.
Version_t::Version_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_versionMajor(FindChildElement(element, L"VersionMajor"), stream),
      m_versionMinor(FindChildElement(element, L"VersionMinor"), stream),
      m_buildMajor(FindChildElement(element, L"BuildMajor"), stream),
      m_buildMinor(FindChildElement(element, L"BuildMinor"), stream) {}

void Version_t::WriteContent(xercesc::DOMElement* element) const {
    m_versionMajor.WriteTo(element, L"VersionMajor");
    m_versionMinor.WriteTo(element, L"VersionMinor");
    m_buildMajor.WriteTo(element, L"BuildMajor");
    m_buildMinor.WriteTo(element, L"BuildMinor");
}

Build_t::Build_t(const Version_t& version, const BuildType_t& type, const Token_t& time, const Token_t& builder)
    : m_version(version), m_type(type), m_time(time), m_builder(builder) {}

// The type is bound through the element constructor of BuildType_t, which does not compare it with
// the permitted words; that comparison is made only for values built by the program.
Build_t::Build_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_version(FindChildElement(element, L"Version"), stream),
      m_type(FindChildElement(element, L"Type"), stream),
      m_time(FindChildElement(element, L"Time"), stream),
      m_builder(FindChildElement(element, L"Builder"), stream) {}

void Build_t::WriteContent(xercesc::DOMElement* element) const {
    m_version.WriteTo(element, L"Version");
    m_type.WriteTo(element, L"Type");
    m_time.WriteTo(element, L"Time");
    m_builder.WriteTo(element, L"Builder");
}

Application_t::Application_t(const Token_t& name, const Build_t& build, const xml::UnsignedShort_t& languageId,
                             const PartNumber_t& partNumber)
    : m_name(name), m_build(build), m_languageId(languageId), m_partNumber(partNumber) {}

Application_t::Application_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_name(FindChildElement(element, L"Name"), stream),
      m_build(FindChildElement(element, L"Build"), stream),
      m_languageId(FindChildElement(element, L"LanguageID"), stream),
      m_partNumber(FindChildElement(element, L"PartNumber"), stream) {}

void Application_t::WriteContent(xercesc::DOMElement* element) const {
    m_name.WriteTo(element, L"Name");
    m_build.WriteTo(element, L"Build");
    // XML names are case-sensitive: the element is LanguageID with a capital D, although the
    // member is spelled m_languageId.
    m_languageId.WriteTo(element, L"LanguageID");
    m_partNumber.WriteTo(element, L"PartNumber");
}

Computer_t::Computer_t(const Token_t& operatingSystem, const Token_t& processor, const KiloBytes_t& ramSize)
    : m_operatingSystem(operatingSystem), m_processor(processor), m_ramSize(ramSize) {}

Computer_t::Computer_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_operatingSystem(FindChildElement(element, L"OperatingSystem"), stream),
      m_processor(FindChildElement(element, L"Processor"), stream),
      m_ramSize(FindChildElement(element, L"RamSize"), stream) {}

void Computer_t::WriteContent(xercesc::DOMElement* element) const {
    m_operatingSystem.WriteTo(element, L"OperatingSystem");
    m_processor.WriteTo(element, L"Processor");
    m_ramSize.WriteTo(element, L"RamSize");
}

Error_t::Error_t(const Exception_t& exception, const Application_t& application, const Computer_t& computer,
                 const xml::DateTime_t& time, const xml::Optional_t<Token_t>& userEmail,
                 const xml::Optional_t<xml::String_t>& userDescription)
    : m_exception(exception),
      m_application(application),
      m_computer(computer),
      m_time(time),
      m_userEmail(userEmail),
      m_userDescription(userDescription) {}

// Time also occurs further down, under Build, as a token. Each constructor searches the children
// of its own element, so the DateTime_t here gets the time of the error and not that of the build.
Error_t::Error_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : m_exception(FindChildElement(element, L"Exception"), stream),
      m_application(FindChildElement(element, L"Application"), stream),
      m_computer(FindChildElement(element, L"Computer"), stream),
      m_time(FindChildElement(element, L"Time"), stream),
      m_userEmail(FindChildElement(element, L"UserEmail"), stream),
      m_userDescription(FindChildElement(element, L"UserDescription"), stream) {}

// The two user fields come last, after the exception, application, computer and time, which every
// error has.
void Error_t::WriteContent(xercesc::DOMElement* element) const {
    m_exception.WriteTo(element, L"Exception");
    m_application.WriteTo(element, L"Application");
    m_computer.WriteTo(element, L"Computer");
    m_time.WriteTo(element, L"Time");
    m_userEmail.WriteTo(element, L"UserEmail");
    m_userDescription.WriteTo(element, L"UserDescription");
}

// The qualification is needed: an unqualified GetNamespace() would name the member function, which
// would then be called on an object whose base is not yet constructed.
ErrorReport_t::ErrorReport_t(const xml::Vector_t<Error_t>& errors, const xml::OptXercesString_t& schemaLocation,
                             const xml::OptXercesString_t& prefix)
    : xml::Wildcard_t(ae1::GetNamespace(), schemaLocation, prefix), m_errors(errors) {}

// The base is given the element alone, without a namespace, schema location or prefix as in the
// constructor above. The errors are the direct Error children of the root.
ErrorReport_t::ErrorReport_t(const xercesc::DOMElement* element, const xml::IStream_t& stream)
    : xml::Wildcard_t(element), m_errors(FindChildElements(element, L"Error"), stream) {}

// A root has no parent to pass it a tag name, so it supplies the name itself. It must match the
// element name in the schema.
std::wstring ErrorReport_t::GetElementName() const { return L"ErrorReport"; }

// Without ae1:: this would call itself without end.
std::wstring ErrorReport_t::GetNamespace() const { return ae1::GetNamespace(); }

// The errors go directly under the root with no list element around them, which is where the
// reading constructor looks for them.
void ErrorReport_t::WriteContent(xercesc::DOMElement* element) const { m_errors.Serialize(element, L"Error"); }

}  // namespace ae1
