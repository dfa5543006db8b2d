// The update documents: the request the program writes is valid and in schema
// order; answers are validated when read and bound member by member.
#include "UPDPC2_Bindings.h"

#include "GLO_Exception.h"
#include "XML_Document.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string SchemaPath = std::string(SKYFERRY_SCHEMA_DIR) + "/PcSoftwareUpdate_v2.xsd";
const std::string DataDir = std::string(UPD_TEST_DATA_DIR) + "/";

// A file that cannot be opened gives an empty text and no error here; it shows up in the checks
// the tests make on the text.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// xmllint's verdict on the text against the schema.
bool XmllintAccepts(const std::string& text) {
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("updpc2-" + std::to_string(::getpid()) + ".xml");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint reads it.
    std::ofstream(file, std::ios::binary) << text;
    const std::string command = "xmllint --noout --schema '" + SchemaPath + "' '" + file.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::filesystem::remove(file);
    // Exit code 0 is the one that counts as acceptance. A command ended by a signal, or an xmllint
    // that is not installed (the shell exits with 127), reads as a refusal, so tests that expect
    // acceptance fail without the tool.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the text with the program's own schema map; a text that breaks the schema throws
// xml::Exception_t out of Read. The root is used after the local document is gone, so what is
// returned must not depend on that document.
xml::WildcardPtr_t Parse(const std::string& text) {
    const xml::IStringStream_t stream(text, updpc2::MakeSchemaMap());
    xml::Document_t document;
    document.Read(stream);
    return document.GetRoot();
}

// The four version numbers all differ, so that two members swapped in writing or reading would
// show: BuildMinor must come back as 4.
updpc2::Requests_t MakeRequests() {
    const updpc2::Version_t version(1, 2, 3, 4, updpc2::BuildType_t(L"Beta"));
    return updpc2::Requests_t({updpc2::Request_t(updpc2::PartNumber_t(L"006-A0217-00"), version, 1033)});
}

TEST(UpdateRequest, IsWrittenInSchemaOrderWithoutPrefixOrLocationAndValidates) {
    xml::OStringStream_t out;
    MakeRequests().Write(out);
    const std::string text = out.GetText();

    // The namespace is declared as the default one on the root, so the element names carry no
    // prefix.
    EXPECT_NE(text.find("<Requests xmlns=\"http://www.vorlix.com/xmlschemas/PcSoftwareUpdate/v2\">"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("schemaLocation"), std::string::npos);
    // Element names in document order.
    std::vector<std::string> names;
    // Matches opening tags only: in a closing tag or an XML declaration the character after "<" is
    // no letter. Group 1 is the bare name, so "<Requests xmlns=" yields "Requests".
    const std::regex open("<([A-Za-z]+)[ >]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), open); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    const std::vector<std::string> expected = {"Requests",   "Request",    "PartNumber", "Version",
                                               "VersionMajor", "VersionMinor", "BuildMajor", "BuildMinor",
                                               "BuildType",  "LanguageID"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(XmllintAccepts(text));

    // Xerces agrees, and the request reads back.
    const xml::WildcardPtr_t root = Parse(text);
    // Fatal, unlike the checks around it, because the next line takes the root as this type.
    ASSERT_TRUE(root.Is<updpc2::Requests_t>());
    const updpc2::Request_t& request = root.As<updpc2::Requests_t>().GetRequests().at(0);
    EXPECT_EQ(request.GetPartNumber().Get(), L"006-A0217-00");
    EXPECT_EQ(request.GetVersion().GetBuildMinor().Get(), 4);
    EXPECT_EQ(request.GetLanguageId().Get(), 1033);
}

// The value types refuse bad text in their constructors, so a request cannot be built around it
// and fail only when the server reads it.
TEST(UpdateRequest, ValuesAreCheckedWhenBuilt) {
    EXPECT_NO_THROW(updpc2::PartNumber_t(L"123-ABC12-45"));
    // Each entry breaks the accepted shape in one way, such as lower-case letters, a first group
    // of two digits or a last group of three.
    for (const wchar_t* bad : {L"123-abc12-45", L"12-ABC12-45", L"123-ABC12-456", L""}) {
        EXPECT_THROW(updpc2::PartNumber_t{bad}, glo::OutOfRange_t) << bad;
    }
    for (const wchar_t* good : {L"Internal", L"Alpha", L"Beta", L"Release"}) {
        EXPECT_NO_THROW(updpc2::BuildType_t{good});
    }
    // Build types are compared exactly: neither a difference in case nor a leading space is
    // forgiven.
    for (const wchar_t* bad : {L"beta", L"RELEASE", L" Release", L""}) {
        EXPECT_THROW(updpc2::BuildType_t{bad}, glo::OutOfRange_t) << bad;
    }
}

TEST(UpdateResponse, FixtureIsBoundMemberByMember) {
    const std::string text = ReadText(DataDir + "responses.xml");
    // The fixture itself is checked first, so that a later failure points at the binding and not
    // at a damaged test file.
    ASSERT_TRUE(XmllintAccepts(text));
    const xml::WildcardPtr_t root = Parse(text);
    ASSERT_TRUE(root.Is<updpc2::Responses_t>());
    const auto& responses = root.As<updpc2::Responses_t>().GetResponses();
    ASSERT_EQ(responses.size(), 1U);
    const updpc2::Response_t& response = responses[0];
    EXPECT_EQ(response.GetRequestedPartNumber().Get(), L"006-A0217-00");
    ASSERT_TRUE(response.GetAdditionalInfo().IsSet());
    // Updates are bound in document order, which the two indexes below rely on: the release comes
    // first, the beta second.
    ASSERT_EQ(response.GetUpdates().size(), 2U);

    const updpc2::Update_t& release = response.GetUpdates()[0];
    EXPECT_FALSE(release.GetAdditionalInfo().IsSet());
    EXPECT_EQ(release.GetVersion().GetVersionMajor().Get(), 2);
    EXPECT_EQ(release.GetVersion().GetBuildMinor().Get(), 7);
    EXPECT_EQ(release.GetVersion().GetBuildType().Get(), L"Release");
    EXPECT_EQ(release.GetChangeDescriptionFile().Get(), L"Fixes the route transfer.\nAdds the new cards.");
    EXPECT_EQ(release.GetUpdateFile().GetLocation().Get(), L"https://127.0.0.1/files/installer");
    EXPECT_EQ(release.GetUpdateFile().GetSize().Get(), 4500U);
    ASSERT_TRUE(release.GetUpdateFile().GetSha256().IsSet());
    const std::vector<std::uint8_t>& hash = release.GetUpdateFile().GetSha256().Get().Get();
    // 64 hexadecimal digits become 32 bytes. The first and last byte are compared to catch a
    // reversed or shifted conversion.
    ASSERT_EQ(hash.size(), 32U);
    EXPECT_EQ(hash.front(), 0x9F);
    EXPECT_EQ(hash.back(), 0x08);

    const updpc2::Update_t& beta = response.GetUpdates()[1];
    EXPECT_TRUE(beta.GetAdditionalInfo().IsSet());
    // The hash is optional in the schema, so an update without one still parses; the binding
    // reports it as not set.
    EXPECT_FALSE(beta.GetUpdateFile().GetSha256().IsSet());
}

// Each damaged answer is refused by the validating parser (and by xmllint).
TEST(UpdateResponse, InvalidAnswersAreRefused) {
    const std::string good = ReadText(DataDir + "responses.xml");
    // Pairs of a text found in the good answer and its replacement, each breaking one rule: a
    // value outside the list, a wrong pattern, a negative size, a hash cut from 64 digits to 62,
    // and a required element left out.
    const std::vector<std::pair<std::string, std::string>> damage = {
        {"<BuildType>Beta</BuildType>", "<BuildType>beta</BuildType>"},
        {"<RequestedPartNumber>006-A0217-00", "<RequestedPartNumber>006-a0217-00"},
        {"<Size>4500</Size>", "<Size>-1</Size>"},
        {"0F00A08</Sha256>", "0F00A</Sha256>"},
        {"<Size>10</Size>", ""},
    };
    for (const auto& [from, to] : damage) {
        std::string text = good;
        const std::size_t at = text.find(from);
        // If the fixture changes and no longer holds the text, the test stops here and does not go
        // on with an undamaged answer.
        ASSERT_NE(at, std::string::npos) << from;
        // Only the first occurrence is replaced, so each answer carries a single fault.
        text.replace(at, from.size(), to);
        EXPECT_FALSE(XmllintAccepts(text)) << to;
        EXPECT_THROW(Parse(text), xml::Exception_t) << to;
    }
}

// A server with nothing to offer answers with the part number alone. That must parse and give an
// empty list, not an error.
TEST(UpdateResponse, AResponseWithoutUpdatesIsValid) {
    const std::string text =
        "<Responses xmlns=\"http://www.vorlix.com/xmlschemas/PcSoftwareUpdate/v2\"><Response>"
        "<RequestedPartNumber>006-A0217-00</RequestedPartNumber></Response></Responses>";
    EXPECT_TRUE(XmllintAccepts(text));
    const xml::WildcardPtr_t root = Parse(text);
    ASSERT_TRUE(root.Is<updpc2::Responses_t>());
    EXPECT_TRUE(root.As<updpc2::Responses_t>().GetResponses().at(0).GetUpdates().empty());
}

}  // namespace
