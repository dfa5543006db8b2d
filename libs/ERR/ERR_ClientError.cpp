/*
 * Builds the record of one failure and renders it as text. The constructor runs MakeError, which
 * gathers time, computer, application and exception data into a single ae1::Error_t owned by the
 * object. SetTime and SetFrameModules replace that record with a rebuilt one, while
 * SetUserDescription edits it in place, so a reference obtained from GetError must not be kept
 * across the first two. Text supplied by a caller passes through XmlText on its way into the
 * record.
 */
#include "ERR_ClientError.h"

#include "AE1_ApplicationErrors.h"
#include "GLO_String.h"
#include "GLO_Time.h"
#include "WIN_Encoding.h"
#include "WIN_GetFormattedDate.h"
#include "WIN_GetFormattedTime.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"
#include "XML_DomElement.h"
#include "XML_Element.h"
#include "XML_Namespaces.h"
#include "XML_Wildcard.h"

#include <cstdio>
#include <sstream>

namespace err {

namespace {

// XML 1.0 cannot carry most control characters, lone surrogates or U+FFFE/
// U+FFFF; a message holding one would make the whole log unwritable and the
// report would be lost, so such characters are logged as U+FFFD.
bool IsXmlChar(wchar_t c) {
    // Where wchar_t is signed, as on x64 Linux, the cast turns a negative value into a large one,
    // which then falls outside the ranges below.
    const auto code = static_cast<std::uint32_t>(c);
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Works on its own copy and replaces one character by one, so the length stays the same: A, 0x01,
// B becomes A, U+FFFD, B.
std::wstring XmlText(std::wstring text) {
    for (wchar_t& c : text) {
        if (!IsXmlChar(c)) {
            c = L'\xFFFD';
        }
    }
    return text;
}

ae1::Computer_t MakeComputer() {
    return ae1::Computer_t(ae1::Token_t(GetOsDescription()), ae1::Token_t(GetProcessorDescription()),
                           ae1::KiloBytes_t(GetPhysicalMemoryKb()));
}

// PartNumber_t throws when the number does not fit its pattern. No record is made then, and a
// fatal report ends in the raw dialog instead of the log.
ae1::Application_t MakeApplication() {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    const win::Version_t& version = info.GetVersion();
    const ae1::Build_t build(ae1::Version_t(version.GetMajor(), version.GetMinor(), version.GetBuild(),
                                            version.GetPrivate()),
                             ae1::BuildType_t(info.GetBuildType()),
                             ae1::Token_t(info.GetBuildDate() + L", " + info.GetBuildTime()),
                             ae1::Token_t(info.GetBuilder()));
    return ae1::Application_t(ae1::Token_t(info.GetProductName()), build,
                              xml::UnsignedShort_t(win::ProgramLanguageId()), ae1::PartNumber_t(info.GetPartNumber()));
}

// An empty sub-id, trace or message and an unset address each leave their optional unset, so the
// record tells absence from an empty value. SetFrameModules and FormatText depend on this when
// they test the extra part with IsSet.
ae1::Exception_t MakeException(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                               const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                               const glo::StackTrace_t& stackTrace) {
    xml::Optional_t<ae1::Token_t> subIdText;
    if (!subId.empty()) {
        // Widening can still yield control characters, so the cleaning has to come after it.
        subIdText = ae1::Token_t(XmlText(glo::NarrowToWide(subId, 1252, true)));
    }
    xml::Optional_t<ae1::ProgramAddress_t> address;
    if (programAddress.IsSet()) {
        address = ae1::ProgramAddress_t(programAddress.Get());
    }
    xml::Optional_t<ae1::StackTrace_t> trace;
    if (!stackTrace.empty()) {
        xml::Vector_t<ae1::ProgramAddress_t> addresses;
        for (const std::uint64_t returnAddress : stackTrace) {
            addresses.push_back(ae1::ProgramAddress_t(returnAddress));
        }
        trace = ae1::StackTrace_t(addresses);
    }
    xml::Optional_t<ae1::Extra_t> extra;
    if (!message.empty()) {
        // The message becomes the only text and the element list starts empty; SetFrameModules
        // adds to that list later.
        extra = ae1::Extra_t({XmlText(message)}, xml::Wildcards_t());
    }
    return ae1::Exception_t(subIdText,
                            ae1::SourceCodeLocation_t(ae1::Token_t(XmlText(GetSourceFileName(sourceFile))),
                                                      xml::UnsignedShort_t(line)),
                            address, trace, extra);
}

std::unique_ptr<ae1::Error_t> MakeError(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                                        const std::string& subId,
                                        const glo::Optional_t<std::uint64_t>& programAddress,
                                        const glo::StackTrace_t& stackTrace) {
    // Taken before the system and the application are queried, so the time those queries need does
    // not shift the recorded moment.
    const xml::DateTime_t time{glo::Time_t()};
    const ae1::Computer_t computer = MakeComputer();
    const ae1::Application_t application = MakeApplication();
    const ae1::Exception_t exception = MakeException(sourceFile, line, message, subId, programAddress, stackTrace);
    return std::make_unique<ae1::Error_t>(exception, application, computer, time, xml::Optional_t<ae1::Token_t>(),
                                          xml::Optional_t<xml::String_t>());
}

// One frame's module and offset: <Frame Module="..." Offset="0x..."/>.
class Frame_t : public xml::Element_t {
public:
    explicit Frame_t(const FrameModule_t& frame) : m_frame(frame) {}

    void WriteContent(xercesc::DOMElement* element) const override {
        const xml::DomElement_t frame(element);
        // A Linux file name may hold control characters, so the module name is cleaned like any
        // other outside text.
        frame.SetAttribute(L"Module", XmlText(glo::NarrowToWide(m_frame.module, glo::Utf8CodePage, true)));
        // A 64-bit value needs at most 16 hex digits; with the 0x prefix and the terminator that
        // is 19 characters, so 24 are enough.
        char offset[24];
        std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(m_frame.offset));
        frame.SetAttribute(L"Offset", glo::NarrowToWide(offset, glo::AsciiCodePage, true));
    }

private:
    FrameModule_t m_frame;
};

// Keeps its own copy of the frames, because the element stays in the record after the vector given
// to SetFrameModules may be gone.
class Frames_t : public xml::Wildcard_t {
public:
    explicit Frames_t(const std::vector<FrameModule_t>& frames)
        : xml::Wildcard_t(xml::OptXercesString_t(xml::ns::FaultFramesV1), xml::OptXercesString_t(),
                          xml::OptXercesString_t()),
          m_frames(frames) {}

    std::wstring GetElementName() const override { return L"Frames"; }
    void WriteContent(xercesc::DOMElement* element) const override {
        for (const FrameModule_t& frame : m_frames) {
            Frame_t(frame).WriteTo(element, L"Frame");
        }
    }

private:
    std::vector<FrameModule_t> m_frames;
};

// The calendar fields of a time taken as UTC.
win::SystemTime_t UtcFields(const glo::Time_t& time) { return win::SystemTimeFromTm(time.ToBrokenDownTime()); }

// The layout follows the user's locale, but the fields are UTC, which the suffix tells the reader.
// The buffers start zeroed, so a formatting call that writes nothing leaves an empty string.
std::wstring FormatDateTime(const glo::Time_t& time) {
    const win::SystemTime_t fields = UtcFields(time);
    wchar_t date[128] = {};
    wchar_t clock[128] = {};
    win::GetFormattedDate(win::LocaleUserDefault, fields, date, 128);
    win::GetFormattedTime(win::LocaleUserDefault, fields, clock, 128, win::TimeFull);
    return std::wstring(date) + L" " + clock + L" (UTC" + L")";
}

}  // namespace

ClientError_t::ClientError_t(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                             const std::string& subId, const glo::Optional_t<std::uint64_t>& programAddress,
                             const glo::StackTrace_t& stackTrace)
    : m_error(MakeError(sourceFile, line, message, subId, programAddress, stackTrace)) {}

// The copy owns a record of its own, so replacing the record of one object leaves the other's in
// place.
ClientError_t::ClientError_t(const ClientError_t& other) : m_error(std::make_unique<ae1::Error_t>(other.GetError())) {}

// Defined here because the header only declares ae1::Error_t, and unique_ptr needs the complete
// type to delete it.
ClientError_t::~ClientError_t() = default;

const ae1::Error_t& ClientError_t::GetError() const {
    GLO_ASSERT(m_error != nullptr);
    return *m_error;
}

// Carries over every part but the time. The reference points into the old record, which lives
// until the assignment, and by then the new record is complete; if building it throws, the old one
// remains.
void ClientError_t::SetTime(const glo::Time_t& time) {
    const ae1::Error_t& error = GetError();
    m_error = std::make_unique<ae1::Error_t>(error.GetException(), error.GetApplication(), error.GetComputer(),
                                             xml::DateTime_t(time), error.GetUserEmail(), error.GetUserDescription());
}

// Copies out the present texts and elements, adds the frames and rebuilds the exception and the
// record around them. Elements already there are kept, so a second call adds to them and does not
// replace them.
void ClientError_t::SetFrameModules(const std::vector<FrameModule_t>& modules) {
    const ae1::Error_t& error = GetError();
    const ae1::Exception_t& exception = error.GetException();
    std::vector<std::wstring> texts;
    xml::Wildcards_t elements;
    if (exception.GetExtra().IsSet()) {
        texts = exception.GetExtra().Get().GetTexts();
        elements = exception.GetExtra().Get().GetElements();
    }
    if (!modules.empty()) {
        elements.push_back(xml::WildcardPtr_t(new Frames_t(modules)));
    }
    xml::Optional_t<ae1::Extra_t> extra;
    // With neither a message nor frames the extra part stays unset, as MakeException leaves it.
    if (!texts.empty() || !elements.empty()) {
        extra = ae1::Extra_t(texts, elements);
    }
    const ae1::Exception_t changed(exception.GetSubId(), exception.GetSourceCodeLocation(),
                                   exception.GetProgramAddress(), exception.GetStackTrace(), extra);
    m_error = std::make_unique<ae1::Error_t>(changed, error.GetApplication(), error.GetComputer(), error.GetTime(),
                                             error.GetUserEmail(), error.GetUserDescription());
}

// Needs no rebuilding, since the record gives write access to this one member.
void ClientError_t::SetUserDescription(const glo::Optional_t<std::wstring>& description) {
    GLO_ASSERT(m_error != nullptr);
    if (description.IsSet()) {
        m_error->GetUserDescription() = xml::String_t(XmlText(description.Get()));
    } else {
        m_error->GetUserDescription().Reset();
    }
}

std::wstring ClientError_t::FormatText() const {
    const ae1::Error_t& error = GetError();
    const ae1::Application_t& application = error.GetApplication();
    const ae1::Build_t& build = application.GetBuild();
    const ae1::Version_t& version = build.GetVersion();
    const ae1::SourceCodeLocation_t& location = error.GetException().GetSourceCodeLocation();
    const std::wstring& type = build.GetType().Get();
    std::wostringstream text;
    text << L"\nApp: " << application.GetName().Get();
    text << L"\nAt: " << FormatDateTime(error.GetTime().Get());
    text << L"\nOS: " << error.GetComputer().GetOperatingSystem().Get();
    text << L"\nProcessor: " << error.GetComputer().GetProcessor().Get() << L", RAM: "
         << error.GetComputer().GetRamSize().Get();
    text << L"\n" << location.GetSourceFileName().Get() << L"-" << location.GetSourceFileLine().Get() << L"-"
         << version.GetVersionMajor().Get() << L"." << version.GetVersionMinor().Get() << L"."
         << version.GetBuildMajor().Get();
    if (type == L"Release") {
        text << L"." << version.GetBuildMinor().Get();
    }
    // Internal and Alpha builds show their build time, and Internal also the builder in
    // parentheses; other types show neither.
    if (type == L"Internal" || type == L"Alpha") {
        text << L"\n" << build.GetTime().Get();
        if (type == L"Internal") {
            text << L"(" << build.GetBuilder().Get() << L")";
        }
    }
    // Only the texts are printed, so frames added by SetFrameModules appear in the log record but
    // not here.
    if (error.GetException().GetExtra().IsSet()) {
        text << L"\n";
        for (const std::wstring& part : error.GetException().GetExtra().Get().GetTexts()) {
            text << part;
        }
    }
    return text.str();
}

// A null pointer is read as an empty path. The folder is dropped, so /src/err/main.cpp becomes
// MAIN.CPP.
std::wstring GetSourceFileName(const char* sourceFile) {
    const std::wstring path = glo::NarrowToWide(sourceFile == nullptr ? "" : sourceFile, win::UserAnsiCodePage(), true);
    const glo::SplitPath_t parts(path);
    const glo::LocaleId_t locale = win::UserDefaultLcid();
    return glo::ToUpper(parts.GetName(), locale) + glo::ToUpper(parts.GetExtension(), locale);
}

}  // namespace err
