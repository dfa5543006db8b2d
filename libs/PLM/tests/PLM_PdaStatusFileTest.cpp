// PDA status files: the reader's verdicts match the schema checker's on one
// table of files, and a full file binds and writes back in schema order.
#include "PLM_PdaStatusFile.h"
#include "XML_Exception.h"
#include "XML_OStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The default namespace of Status; one row of the verdict table swaps it, and both checkers must
// then refuse the file.
const std::string Namespace = "http://www.vorlix.com/xmlschemas/PdaStatus/v1";

// Builds a whole status file around two raw pieces of XML. An empty nav or taws leaves that
// optional part out, and several Taws blocks can be joined into one argument. The root name goes
// into both the opening and the closing tag, so a changed root is still well-formed and fails on
// its name alone.
std::string Status(const std::string& nav, const std::string& taws, const std::string& root = "PdaStatus",
                   const std::string& ns = Namespace) {
    // The fixed parts carry values the binding test relies on: application 900 has no Data and
    // stands before 100, which has two, so sorting would show. The unit id 3456789012 is above
    // 2147483647 and needs an unsigned 32-bit value.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns=\"" + ns +
           "\"><ProtocolCapabilities><Link Id=\"1\"/><Application Id=\"900\"/>"
           "<Application Id=\"100\"><Data Id=\"108\"/><Data Id=\"109\"/></Application><Transport Id=\"2\"/>"
           "</ProtocolCapabilities><ProductData><ProductId>412</ProductId><SoftwareVersion>250</SoftwareVersion>"
           "<ProductDescription>iTrova Handheld</ProductDescription></ProductData><UnitId>3456789012</UnitId>" +
           nav + taws + "<DisplayName>Ann</DisplayName></" + root + ">\n";
}

// The part number is hex text, two digits a byte: 0A1B2C3D4E5F60 has 14 digits and binds as 7
// bytes.
std::string Nav(const std::string& part) {
    return "<NavDataParams><UnitId>1</UnitId><NavDataPartNumber>" + part +
           "</NavDataPartNumber><PartNumberOffset>16</PartNumberOffset><DatabaseRegion>1</DatabaseRegion>"
           "<UnitIdOffset>32</UnitIdOffset></NavDataParams>";
}

std::string Taws(const std::string& part, int region) {
    return "<TawsParams><TawsPartNumber>" + part + "</TawsPartNumber><DatabaseRegion>" + std::to_string(region) +
           "</DatabaseRegion></TawsParams>";
}

// Gives a test its own folder, named by process id so that test programs running side by side do
// not overwrite each other's file.
class PlmPdaStatusFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("plm-status-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path Write(const std::string& xml) {
        const fs::path path = folder / "PdaStatus.xml";
        // The stream is a temporary, closed at the end of this statement, so the whole text is on
        // disk before xmllint or the reader opens the path. A second call replaces the first file.
        std::ofstream(path) << xml;
        return path;
    }

    fs::path folder;
};

TEST_F(PlmPdaStatusFile, VerdictsMatchTheSchemaChecker) {
    // The part numbers bracket the accepted length: 14 digits pass, while 12 and 16, one byte less
    // and one more, do not. Each refused row differs from a good file in one respect, so a wrong
    // verdict points at one rule.
    const struct {
        const char* what;
        std::string xml;
        bool valid;
    } cases[] = {
        {"full", Status(Nav("0A1B2C3D4E5F60"), Taws("123-ABC12", 3)), true},
        {"no optional parts", Status("", ""), true},
        {"TAWS in lower case", Status("", Taws("123-abc12", 3)), false},
        {"TAWS too short", Status("", Taws("12-ABC12", 3)), false},
        {"6-byte part number", Status(Nav("0A1B2C3D4E5F"), ""), false},
        {"8-byte part number", Status(Nav("0A1B2C3D4E5F6071"), ""), false},
        {"another root", Status("", "", "UnitStatus"), false},
        {"another namespace", Status("", "", "PdaStatus", "http://example.org/PdaStatus/v1"), false},
        {"not well-formed", "<PdaStatus", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        const fs::path path = Write(entry.xml);
        // The schema folder is a string literal joined in at compile time. Output is discarded
        // because only the exit status counts; without xmllint on the path the status is nonzero
        // too, and the valid rows fail.
        const std::string command = "xmllint --noout --schema " SKYFERRY_SCHEMA_DIR "/PdaStatus_v1.xsd " +
                                    path.string() + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()) == 0, entry.valid);
        plm::PdaStatusFile_t file(path.wstring());
        if (entry.valid) {
            EXPECT_NO_THROW(file.Read());
        } else {
            EXPECT_THROW(file.Read(), xml::Exception_t);
        }
    }
}

TEST_F(PlmPdaStatusFile, BindsAndWritesBackInSchemaOrder) {
    // The TAWS blocks run against both alphabetical and region order, so a reader or writer that
    // sorted them would fail below.
    plm::PdaStatusFile_t file(
        Write(Status(Nav("0A1B2C3D4E5F60"), Taws("ZZZ-00001", 9) + Taws("AAA-00002", 1))).wstring());
    file.Read();
    const ps1::PdaStatus_t& status = file.GetStatus();
    // Sizes are asserted, not just expected, because the lines after them index into the vectors.
    ASSERT_EQ(status.ProtocolCapabilities.Application.size(), 2u);
    EXPECT_TRUE(status.ProtocolCapabilities.Application[0].Data.empty());
    EXPECT_EQ(status.ProtocolCapabilities.Application[1].Data.size(), 2u);
    ASSERT_TRUE(status.NavDataParams.IsSet());
    EXPECT_EQ(status.NavDataParams.Get().NavDataPartNumber.Get().size(), 7u);
    ASSERT_EQ(status.TawsParams.size(), 2u);
    EXPECT_EQ(status.TawsParams[0].TawsPartNumber.Get(), L"ZZZ-00001");
    EXPECT_EQ(status.TawsParams[1].DatabaseRegion.Get(), 1);

    xml::OStringStream_t out;
    status.Write(out);
    const std::string text = out.GetText();
    // The digits went in as upper case and come out as lower case: the value is held as bytes and
    // its text is made anew.
    EXPECT_NE(text.find("<NavDataPartNumber>0a1b2c3d4e5f60</NavDataPartNumber>"), std::string::npos) << text;
    // Each search starts at the previous match, so a child that stands only earlier in the text is
    // not found. The outer unit id is searched with its number because NavDataParams has a UnitId
    // of its own.
    std::size_t at = 0;
    for (const char* child : {"<ProtocolCapabilities", "<Link", "<Application Id=\"900\"", "<Data Id=\"108\"",
                              "<Transport", "<ProductData", "<UnitId>3456789012", "<NavDataParams",
                              "ZZZ-00001", "AAA-00002", "<DisplayName"}) {
        const std::size_t next = text.find(child, at);
        ASSERT_NE(next, std::string::npos) << child << " in order in " << text;
        at = next;
    }
}

}  // namespace
