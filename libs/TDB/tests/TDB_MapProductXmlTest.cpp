// The info.xml of product folders: its bindings, and the schema beside
// xmllint's verdict on every info.xml fixture.

#include "MP1_MapProduct.h"
#include "TDB_TestSupport.h"
#include "XML_Document.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Tests how info.xml files are read into the mp1 types, written back, and judged valid or invalid.
// ReadInfo feeds a fixture through the product schema into a document the caller owns; the
// returned reference points into that document, which must outlive it. The last test runs
// OurVerdict and XmllintVerdict over the same fixtures and wants them to agree with each other and
// with the folder a file lies in.
const mp1::Family_t& ReadInfo(xml::Document_t& document, const std::wstring& path) {
    document.Read(xml::IFileStream_t(path, mp1::GetSchemaMap()));
    return document.GetRoot().As<mp1::Family_t>();
}

TEST(MapProductXml, BindsEveryElement) {
    xml::Document_t document;
    const mp1::Family_t& info = ReadInfo(document, tdbtest::Fixture("info/valid/everything.xml"));
    EXPECT_EQ(L"MapProduct", info.GetElementName());
    EXPECT_EQ(L"http://www.vorlix.com/xmlschemas/MapProduct/v1", info.GetNamespace());
    EXPECT_EQ(L"Everything", info.Name.Get());
    EXPECT_FALSE(info.InstallationID.IsSet());
    EXPECT_EQ(L"NT", info.DataFormat.Get());
    EXPECT_EQ(65535u, info.ID.Get().Get());
    EXPECT_EQ(L"m", info.MDR.Get().Get());
    // ASSERT ends the test on a wrong count, before the indexing below could reach past the end.
    ASSERT_EQ(1u, info.SubProduct.size());
    const mp1::Product_t& product = info.SubProduct[0];
    EXPECT_EQ(1u, product.ID.Get());
    EXPECT_EQ(L"a", product.Directory.Get());
    EXPECT_EQ(L"n.txt", product.Notice.Get().Get());
    ASSERT_EQ(2u, product.StartupLogo.size());
    EXPECT_EQ(L"s2", product.StartupLogo[1].Get());
    EXPECT_EQ(L"logos", product.MapLogosPath.Get().Get());

    // Numbers may carry blanks and leading zeros.
    xml::Document_t padded;
    const mp1::Family_t& paddedInfo = ReadInfo(padded, tdbtest::Fixture("info/valid/padded_id.xml"));
    EXPECT_EQ(42u, paddedInfo.ID.Get().Get());
    EXPECT_EQ(7u, paddedInfo.SubProduct[0].ID.Get());
}

TEST(MapProductXml, WritesBackInSchemaOrder) {
    xml::Document_t document;
    const mp1::Family_t& info = ReadInfo(document, tdbtest::Fixture("info/valid/everything.xml"));
    xml::OStringStream_t out;
    info.Write(out);
    xml::Document_t again;
    // Reading the text against the schema again is what tests the order: elements written out of
    // sequence would be rejected with an exception before any comparison.
    again.Read(xml::IStringStream_t(out.GetText(), mp1::GetSchemaMap()));
    const mp1::Family_t& copy = again.GetRoot().As<mp1::Family_t>();
    EXPECT_EQ(info.Name, copy.Name);
    EXPECT_EQ(info.TYP.Get(), copy.TYP.Get());
    EXPECT_EQ(info.SubProduct[0].AboutLogo[0], copy.SubProduct[0].AboutLogo[0]);
    EXPECT_EQ(info.SubProduct[0].StartupLogo.size(), copy.SubProduct[0].StartupLogo.size());
}

// Counts only xml::Exception_t as a rejection; another exception type escapes and fails the test.
// A file that reads well but has a different root is also judged false.
bool OurVerdict(const fs::path& file) {
    try {
        xml::Document_t document;
        document.Read(xml::IFileStream_t(glo::NarrowToWide(file.string(), glo::Utf8CodePage, false),
                                         mp1::GetSchemaMap()));
        return document.GetRoot().Is<mp1::Family_t>();
    } catch (const xml::Exception_t&) {
        return false;
    }
}

bool XmllintVerdict(const fs::path& file) {
    const std::string command =
        std::string("xmllint --noout --nonet --schema '") + TDB_SCHEMA + "' '" + file.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

TEST(MapProductXml, SchemaAgreesWithXmllint) {
    // Without the tool every command would exit with a nonzero status, and each valid fixture
    // would be reported as a disagreement.
    ASSERT_EQ(0, std::system("xmllint --version >/dev/null 2>&1")) << "xmllint (libxml2-utils) is needed";
    std::vector<fs::path> files;
    for (const char* folder : {"info/valid", "info/invalid"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(TDB_FIXTURES) / folder)) {
            files.push_back(entry.path());
        }
    }
    for (const char* folder : {"maps/A", "maps/B", "maps/C"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(TDB_FIXTURES) / folder)) {
            // Passes over folders without an info.xml and over a pipe of that name, on which
            // xmllint could hang. Symbolic links are followed, so linked folders take part.
            if (fs::is_regular_file(entry.path() / "info.xml")) {
                files.push_back(entry.path() / "info.xml");
            }
        }
    }
    int valid = 0;
    for (const fs::path& file : files) {
        const bool ours = OurVerdict(file);
        EXPECT_EQ(XmllintVerdict(file), ours) << file;
        valid += ours ? 1 : 0;
        // Ties the verdict to the fixture's place, so an error shared by both validators still
        // shows. The path and id limits that FolderReader_t adds are no part of this verdict.
        EXPECT_EQ(ours, file.parent_path().filename() != "invalid" && file.parent_path().filename() != "Invalid.vmap")
            << file;
    }
    // Keeps the test from passing on a fixture set with few or no valid files.
    EXPECT_GT(valid, 10);
}

}  // namespace
