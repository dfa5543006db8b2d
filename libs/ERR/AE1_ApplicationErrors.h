/*
 * Holds an error report, and the server's answer, as a tree of typed values that is either read
 * from a DOM tree or built by the program, and can then be written to a DOM element. The two
 * roots, ErrorReport_t and ErrorResponse_t, derive from Wildcard_t and name their own element,
 * while the types nested in them derive from Element_t and get their tag name from whoever writes
 * them. Each element class pairs a constructor from values with one from a DOM element and its
 * stream, and its WriteContent fills an element that the caller supplies. Parts are members, not
 * pointers, so a parent contains its children.
 */
#pragma once
// Bindings of the application-errors vocabulary (the error-report log and the
// server's answer), on the XML binding framework. One class per type of the
// schema, members in schema order.

#include "XML_Element.h"
#include "XML_SchemaBuiltIn.h"
#include "XML_SchemaMap.h"
#include "XML_Wildcard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ae1 {

// The "XSD" resource of the schema.
inline constexpr std::int32_t SchemaResource = 5603;

// ErrorReport_t hands this value to its base when the program builds a report, and returns it from
// its own member of the same name.
std::wstring GetNamespace();
// The namespace with its schema and the factories of ErrorReport and
// ErrorResponse.
xml::SchemaMap_t GetSchemaMap();

// token, white space collapsed.
class Token_t : public xml::SchemaBuiltIn_t<xml::stringConverter_t> {
public:
    using SchemaBuiltIn_t::SchemaBuiltIn_t;
};

// "Internal", "Alpha", "Beta" or "Release"; any other value built by the
// program is glo::OutOfRange_t (values read have passed validation).
class BuildType_t : public Token_t {
public:
    explicit BuildType_t(const std::wstring& value);
    BuildType_t(const xercesc::DOMElement* element, const xml::IStream_t& stream) : Token_t(element, stream) {}
};

// Three, five and two upper-case letters or digits, separated by hyphens;
// checked like BuildType_t.
class PartNumber_t : public Token_t {
public:
    // A value such as ABC-12345-XY has the required form: ten letters or digits and two hyphens,
    // 12 characters in all.
    explicit PartNumber_t(const std::wstring& value);
    PartNumber_t(const xercesc::DOMElement* element, const xml::IStream_t& stream) : Token_t(element, stream) {}
};

// Program addresses are 64-bit here.
class ProgramAddress_t : public xml::SchemaBuiltIn_t<xml::unsignedLongConverter_t> {
public:
    using SchemaBuiltIn_t::SchemaBuiltIn_t;
};

// XML Schema's unsignedInt ends at 4294967295. Counted in bytes that would stop just short of 4
// GiB; counted in kilobytes of 1024 bytes it reaches almost 4 TiB.
class KiloBytes_t : public xml::SchemaBuiltIn_t<xml::unsignedIntConverter_t> {
public:
    using SchemaBuiltIn_t::SchemaBuiltIn_t;
};

class SourceCodeLocation_t : public xml::Element_t {
public:
    // The line number is an unsignedShort, whose range in XML Schema is 0 to 65535, so a location
    // further down a longer source file cannot be expressed.
    SourceCodeLocation_t(const Token_t& sourceFileName, const xml::UnsignedShort_t& sourceFileLine);
    SourceCodeLocation_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    // The getters of the element classes return references to members. Such a reference is valid
    // only while the object it came from exists, so copy the value if it must live longer.
    const Token_t& GetSourceFileName() const { return m_sourceFileName; }
    const xml::UnsignedShort_t& GetSourceFileLine() const { return m_sourceFileLine; }

private:
    Token_t m_sourceFileName;
    xml::UnsignedShort_t m_sourceFileLine;
};

// A list of addresses without a count or a wrapper element: the ReturnAddress elements are direct
// children of the stack trace.
class StackTrace_t : public xml::Element_t {
public:
    explicit StackTrace_t(const xml::Vector_t<ProgramAddress_t>& returnAddresses);
    StackTrace_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const xml::Vector_t<ProgramAddress_t>& GetReturnAddresses() const { return m_returnAddresses; }

private:
    xml::Vector_t<ProgramAddress_t> m_returnAddresses;
};

// Mixed content: texts, and elements of any namespace (bound where a
// registered module knows them, kept as they are otherwise). All texts are
// written first, then the elements.
class Extra_t : public xml::Element_t {
public:
    Extra_t(const std::vector<std::wstring>& texts, const xml::Wildcards_t& elements);
    Extra_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const std::vector<std::wstring>& GetTexts() const { return m_texts; }
    const xml::Wildcards_t& GetElements() const { return m_elements; }

private:
    // Texts and elements are kept in two separate lists, so where a text stood in relation to an
    // element is not recorded.
    std::vector<std::wstring> m_texts;
    xml::Wildcards_t m_elements;
};

// Only the source location is mandatory. The other four parts are Optional_t, so code that uses
// them has to allow for their absence.
class Exception_t : public xml::Element_t {
public:
    Exception_t(const xml::Optional_t<Token_t>& subId, const SourceCodeLocation_t& sourceCodeLocation,
                const xml::Optional_t<ProgramAddress_t>& programAddress,
                const xml::Optional_t<StackTrace_t>& stackTrace, const xml::Optional_t<Extra_t>& extra);
    Exception_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const xml::Optional_t<Token_t>& GetSubId() const { return m_subId; }
    const SourceCodeLocation_t& GetSourceCodeLocation() const { return m_sourceCodeLocation; }
    const xml::Optional_t<ProgramAddress_t>& GetProgramAddress() const { return m_programAddress; }
    const xml::Optional_t<StackTrace_t>& GetStackTrace() const { return m_stackTrace; }
    const xml::Optional_t<Extra_t>& GetExtra() const { return m_extra; }

private:
    xml::Optional_t<Token_t> m_subId;
    SourceCodeLocation_t m_sourceCodeLocation;
    // Being optional, this can tell an exception without an address from one whose address is 0.
    xml::Optional_t<ProgramAddress_t> m_programAddress;
    xml::Optional_t<StackTrace_t> m_stackTrace;
    xml::Optional_t<Extra_t> m_extra;
};

// Four separate numbers, not one dotted string: 2.5.1200.3 is held as 2, 5, 1200 and 3 and written
// as four child elements. Each part is an unsignedShort, so none can exceed 65535.
class Version_t : public xml::Element_t {
public:
    Version_t(const xml::UnsignedShort_t& versionMajor, const xml::UnsignedShort_t& versionMinor,
              const xml::UnsignedShort_t& buildMajor, const xml::UnsignedShort_t& buildMinor);
    Version_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const xml::UnsignedShort_t& GetVersionMajor() const { return m_versionMajor; }
    const xml::UnsignedShort_t& GetVersionMinor() const { return m_versionMinor; }
    const xml::UnsignedShort_t& GetBuildMajor() const { return m_buildMajor; }
    const xml::UnsignedShort_t& GetBuildMinor() const { return m_buildMinor; }

private:
    xml::UnsignedShort_t m_versionMajor;
    xml::UnsignedShort_t m_versionMinor;
    xml::UnsignedShort_t m_buildMajor;
    xml::UnsignedShort_t m_buildMinor;
};

class Build_t : public xml::Element_t {
public:
    Build_t(const Version_t& version, const BuildType_t& type, const Token_t& time, const Token_t& builder);
    Build_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const Version_t& GetVersion() const { return m_version; }
    const BuildType_t& GetType() const { return m_type; }
    const Token_t& GetTime() const { return m_time; }
    const Token_t& GetBuilder() const { return m_builder; }

private:
    Version_t m_version;
    BuildType_t m_type;
    // Plain token text, unlike Error_t::m_time, which is a DateTime_t. Do not expect it to be
    // usable as a date without parsing it first.
    Token_t m_time;
    Token_t m_builder;
};

class Application_t : public xml::Element_t {
public:
    Application_t(const Token_t& name, const Build_t& build, const xml::UnsignedShort_t& languageId,
                  const PartNumber_t& partNumber);
    Application_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const Token_t& GetName() const { return m_name; }
    const Build_t& GetBuild() const { return m_build; }
    const xml::UnsignedShort_t& GetLanguageId() const { return m_languageId; }
    const PartNumber_t& GetPartNumber() const { return m_partNumber; }

private:
    Token_t m_name;
    Build_t m_build;
    xml::UnsignedShort_t m_languageId;
    PartNumber_t m_partNumber;
};

class Computer_t : public xml::Element_t {
public:
    Computer_t(const Token_t& operatingSystem, const Token_t& processor, const KiloBytes_t& ramSize);
    Computer_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const Token_t& GetOperatingSystem() const { return m_operatingSystem; }
    const Token_t& GetProcessor() const { return m_processor; }
    const KiloBytes_t& GetRamSize() const { return m_ramSize; }

private:
    Token_t m_operatingSystem;
    Token_t m_processor;
    KiloBytes_t m_ramSize;
};

// One occurrence of an error, complete in itself: application and computer are stored per error
// and not once per report, so errors from different builds can share one report.
class Error_t : public xml::Element_t {
public:
    Error_t(const Exception_t& exception, const Application_t& application, const Computer_t& computer,
            const xml::DateTime_t& time, const xml::Optional_t<Token_t>& userEmail,
            const xml::Optional_t<xml::String_t>& userDescription);
    Error_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const Exception_t& GetException() const { return m_exception; }
    const Application_t& GetApplication() const { return m_application; }
    const Computer_t& GetComputer() const { return m_computer; }
    const xml::DateTime_t& GetTime() const { return m_time; }
    const xml::Optional_t<Token_t>& GetUserEmail() const { return m_userEmail; }
    const xml::Optional_t<xml::String_t>& GetUserDescription() const { return m_userDescription; }
    // The one accessor in this header that gives write access, so the description can be set or
    // changed after the error has been built. On a const Error_t the overload above is chosen
    // instead. Change the description before passing the error to ErrorReport_t, whose GetErrors
    // returns a const vector.
    xml::Optional_t<xml::String_t>& GetUserDescription() { return m_userDescription; }

private:
    Exception_t m_exception;
    Application_t m_application;
    Computer_t m_computer;
    xml::DateTime_t m_time;
    xml::Optional_t<Token_t> m_userEmail;
    // A string and not a token: in XML Schema a string keeps its white space, so line breaks in a
    // longer description are not collapsed as they would be in the e-mail field.
    xml::Optional_t<xml::String_t> m_userDescription;
};

class ErrorReport_t : public xml::Wildcard_t {
public:
    // With the last two arguments left out, the base receives empty optionals for schema location
    // and prefix. The constructor is explicit, so a vector of errors does not turn into a report
    // unasked.
    explicit ErrorReport_t(const xml::Vector_t<Error_t>& errors,
                           const xml::OptXercesString_t& schemaLocation = xml::OptXercesString_t(),
                           const xml::OptXercesString_t& prefix = xml::OptXercesString_t());
    ErrorReport_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);

    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    // Hides the free function of the same name inside the class, so member code that wants the
    // free one must write ae1::GetNamespace().
    std::wstring GetNamespace() const;

    const xml::Vector_t<Error_t>& GetErrors() const { return m_errors; }

private:
    xml::Vector_t<Error_t> m_errors;
};

// Carries neither an index nor an identifier of an Error_t, so these types alone do not tell which
// error a response belongs to.
class Response_t : public xml::Element_t {
public:
    // The parameter is called caseNumber because case is a reserved word in C++; the getter and
    // the member can keep the shorter name.
    Response_t(const xml::Optional_t<xml::UnsignedInt_t>& caseNumber, const xml::String_t& displayMessage);
    Response_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);
    void WriteContent(xercesc::DOMElement* element) const override;

    const xml::Optional_t<xml::UnsignedInt_t>& GetCase() const { return m_case; }
    const xml::String_t& GetDisplayMessage() const { return m_displayMessage; }

private:
    xml::Optional_t<xml::UnsignedInt_t> m_case;
    xml::String_t m_displayMessage;
};

// The code and message here belong to the answer as a whole, while the case number and display
// text belong to the individual Response_t. Both of the former are optional, so test for them
// before use.
class ErrorResponse_t : public xml::Wildcard_t {
public:
    ErrorResponse_t(const xml::Optional_t<xml::UnsignedInt_t>& responseCode,
                    const xml::Optional_t<xml::String_t>& responseMessage,
                    const xml::Vector_t<Response_t>& responses,
                    const xml::OptXercesString_t& schemaLocation = xml::OptXercesString_t(),
                    const xml::OptXercesString_t& prefix = xml::OptXercesString_t());
    ErrorResponse_t(const xercesc::DOMElement* element, const xml::IStream_t& stream);

    std::wstring GetElementName() const override;
    void WriteContent(xercesc::DOMElement* element) const override;
    std::wstring GetNamespace() const;

    const xml::Optional_t<xml::UnsignedInt_t>& GetResponseCode() const { return m_responseCode; }
    const xml::Optional_t<xml::String_t>& GetResponseMessage() const { return m_responseMessage; }
    const xml::Vector_t<Response_t>& GetResponses() const { return m_responses; }

private:
    xml::Optional_t<xml::UnsignedInt_t> m_responseCode;
    xml::Optional_t<xml::String_t> m_responseMessage;
    xml::Vector_t<Response_t> m_responses;
};

}  // namespace ae1
