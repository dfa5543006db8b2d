// The schemas of the description file and its bindings: what the validating
// parser refuses, which class a root binds to, deep copies that share their
// extension roots, and writing back.

#include "DVX_DescriptionFiles.h"
#include "MSTOR1_VorlixDevice.h"
#include "MSTOR2_VorlixDevice.h"
#include "MSTORDX1_DeviceExtension.h"
#include "RAPX1_AppPathExtension.h"
#include "XML_Document.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <gtest/gtest.h>

namespace {

using namespace dvx::test;

// Merges the four schema maps into one, so that Parse validates and binds a document of either
// version together with both extension vocabularies. The tests here build a document as text, hand
// it to Parse, reach the typed device through Is and As on the returned root, and in some cases
// pass it to Written and compare the text. Tests that need fewer vocabularies pass their own map
// to Parse instead of this one.
xml::SchemaMap_t AllSchemas() {
    xml::SchemaMap_t schemas = MSTOR1::GetSchemaMap();
    schemas.merge(MSTOR2::GetSchemaMap());
    schemas.merge(rapx1::GetSchemaMap());
    schemas.merge(mstordx1::GetSchemaMap());
    return schemas;
}

// The default map is built anew on each call that leaves the argument out. A document the schemas
// refuse leaves here as an xml::Exception_t, which the parameterized test below relies on. The
// returned root is used after the local document is gone, so it has to keep the tree alive by
// itself.
xml::WildcardPtr_t Parse(const std::string& text, const xml::SchemaMap_t& schemas = AllSchemas()) {
    xml::Document_t document;
    document.Read(xml::IStringStream_t(text, schemas));
    return document.GetRoot();
}

std::string Written(const xml::Wildcard_t& root) {
    xml::OStringStream_t stream;
    root.Write(stream);
    return stream.GetText();
}

// Shared by several tests and valid under both versions, so only the version given to Document
// decides the class. The tests depend on its details: two spaces in the display name, a "-" that
// leaves BaseName out, and under the device one extension of a known vocabulary followed by a
// foreign one, in that order.
const std::string Body = Model(Extensions(AppPath("/Apps/roamly.bin"))) + Id() +
                         "<DisplayName>Trail  unit</DisplayName>" +
                         MassStorage(DataType("GPSData", File({"http://www.topografix.com/GPX/1/1", "/GPX/", "-"}))) +
                         "<Extensions>" + DeviceExtension("5") + ForeignExtension() + "</Extensions>";

TEST(DescriptionBindings, TheRootBindsToTheClassOfItsVersion) {
    const xml::WildcardPtr_t first = Parse(Document(1, Body));
    // An ASSERT rather than an EXPECT, because the lines below call As for this class and must not
    // run if the root is bound to something else.
    ASSERT_TRUE(first.Is<MSTOR1::Device_t>());
    EXPECT_FALSE(first.Is<MSTOR2::Device_t>());
    EXPECT_EQ(first.As<MSTOR1::Device_t>().GetNamespace(), Wide(V1));
    EXPECT_EQ(first->GetElementName(), L"Device");

    const xml::WildcardPtr_t second = Parse(Document(2, Body));
    ASSERT_TRUE(second.Is<MSTOR2::Device_t>());
    EXPECT_FALSE(second.Is<MSTOR1::Device_t>());
    const MSTOR2::Device_t& device = second.As<MSTOR2::Device_t>();
    EXPECT_EQ(device.GetNamespace(), Wide(V2));
    // Token values come collapsed from the parser.
    EXPECT_EQ(device.DisplayName.Get().Get(), L"Trail unit");
    // The value is above 2147483647, the largest signed 32-bit number, so it only survives if the
    // id is held and compared as unsigned.
    EXPECT_EQ(device.Id.Get(), 3405691582u);
    ASSERT_EQ(device.MassStorageMode.Get().DataType.size(), 1u);
    EXPECT_EQ(device.MassStorageMode.Get().DataType[0].File[0].Location.Path.Get().Get(), L"/GPX/");
    EXPECT_FALSE(device.MassStorageMode.Get().DataType[0].File[0].Location.BaseName.IsSet());
}

TEST(DescriptionBindings, ExtensionsBindOnlyWhereTheirVocabularyIsRegistered) {
    const xml::WildcardPtr_t registered = Parse(Document(2, Body));
    const MSTOR2::Device_t& device = registered.As<MSTOR2::Device_t>();
    const xml::Wildcards_t& extensions = device.Extensions.Get().Elements;
    ASSERT_EQ(extensions.size(), 2u);
    ASSERT_TRUE(extensions[0].Is<mstordx1::DeviceExtension_t>());
    EXPECT_EQ(extensions[0].As<mstordx1::DeviceExtension_t>().Ifix.Get().Get(), 5u);
    // A foreign element does not make the parse fail. It is kept as an unknown wildcard in its
    // place in the list.
    EXPECT_TRUE(extensions[1].Is<xml::UnknownWildcard_t>());
    const xml::Wildcards_t& modelExtensions = device.Model.Extensions.Get().Elements;
    ASSERT_TRUE(modelExtensions.at(0).Is<rapx1::AppPathExtension_t>());
    EXPECT_EQ(modelExtensions[0].As<rapx1::AppPathExtension_t>().Path.Get(), L"/Apps/roamly.bin");

    // The same text, but with the version 2 map alone. The device extension that was typed above
    // now arrives as an unknown wildcard, and the parse still succeeds.
    const xml::WildcardPtr_t bare = Parse(Document(2, Body), MSTOR2::GetSchemaMap());
    EXPECT_TRUE(bare.As<MSTOR2::Device_t>().Extensions.Get().Elements.at(0).Is<xml::UnknownWildcard_t>());
}

TEST(DescriptionBindings, ACopyIsDeepButSharesItsExtensionRoots) {
    const xml::WildcardPtr_t root = Parse(Document(1, Body));
    const MSTOR1::Device_t& original = root.As<MSTOR1::Device_t>();
    MSTOR1::Device_t copy(original);
    // Both changes go to the copy before anything is compared, so a display name or an element
    // list shared with the original would show up in the checks below. Clearing the list drops the
    // copy's entries only.
    copy.DisplayName = xml::String_t(L"Renamed");
    copy.Model.Extensions.Get().Elements.clear();

    EXPECT_EQ(original.DisplayName.Get().Get(), L"Trail unit");
    EXPECT_EQ(original.Model.Extensions.Get().Elements.size(), 1u);
    ASSERT_EQ(copy.Extensions.Get().Elements.size(), original.Extensions.Get().Elements.size());
    // Compares addresses, not contents: both lists refer to the same extension object. A change
    // made through one device's extension is therefore seen through the other's as well.
    EXPECT_EQ(copy.Extensions.Get().Elements[0].GetUnchecked(), original.Extensions.Get().Elements[0].GetUnchecked());
}

TEST(DescriptionBindings, WritingBackKeepsWhatWasRead) {
    // Covers forms that are easily lost or altered on the way: an empty Extensions element, an
    // Application without children, and booleans given as 1 and 0.
    const std::string body =
        Model("<Extensions/>") + Id("7") + MassStorage(DataType("GPSData", File({"", "-", "-"}))) +
        "<VorlixMode><Protocols><Link Id=\"1\"/><Application Id=\"100\"/><Application Id=\"200\">"
        "<DataType>201</DataType><DataType>108</DataType></Application><Transport Id=\"2\"/></Protocols>"
        "<MemoryRegion><Id>7</Id><IsErased>1</IsErased><IsRemoved>0</IsRemoved></MemoryRegion></VorlixMode>"
        "<Extensions>" +
        DeviceExtension("9") + ForeignExtension() + "</Extensions>";
    const xml::WildcardPtr_t root = Parse(Document(2, body));
    const MSTOR2::Device_t& device = root.As<MSTOR2::Device_t>();
    // Present but empty differs from absent: the element is set and its list has no entries. Only
    // that way can it be written back as an empty element.
    ASSERT_TRUE(device.Model.Extensions.IsSet());
    EXPECT_TRUE(device.Model.Extensions.Get().Elements.empty());
    const auto& protocols = device.VorlixMode.Get().Protocols;
    EXPECT_TRUE(protocols.Application[0].DataType.empty());
    // Repeated elements keep document order, so index 1 is the second of 201 and 108.
    EXPECT_EQ(protocols.Application[1].DataType[1].Get(), 108);
    const auto& region = device.VorlixMode.Get().MemoryRegion.at(0);
    EXPECT_TRUE(region.IsErased.Get().Get());
    EXPECT_FALSE(region.IsRemoved.Get().Get());
    EXPECT_FALSE(region.IsUserUpdateable.IsSet());

    const std::string text = Written(device);
    EXPECT_NE(text.find("<Extensions/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Application Id=\"100\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<DataType>201</DataType>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Id>7</Id>"), std::string::npos) << text;
    // Booleans are written as words whatever form was read, so the 1 in the input comes back as
    // true and the 0 below as false.
    EXPECT_NE(text.find("<IsErased>true</IsErased>"), std::string::npos) << text;
    EXPECT_NE(text.find("<IsRemoved>false</IsRemoved>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Ifix>9</Ifix>"), std::string::npos) << text;
    // Unknown extension elements are carried over unchanged.
    EXPECT_NE(text.find("<Bay>north</Bay>"), std::string::npos) << text;
    EXPECT_EQ(text.find("schemaLocation"), std::string::npos) << text;

    const std::filesystem::path file = WriteFile(ScratchFolder() / "VorlixDevice.xml", text);
    EXPECT_TRUE(ValidatesWithXmllint(file)) << text;
    // And the written file reads as the same tree.
    const xml::WildcardPtr_t again = Parse(text);
    // Compared with the first output, not with the input, which spelled its booleans differently.
    // Once written, the text must no longer change when it is read and written again.
    EXPECT_EQ(Written(again.As<MSTOR2::Device_t>()), text);
}

TEST(DescriptionBindings, ChildrenAreFoundUnderTheirParentsPrefix) {
    const std::string prefixed = "<?xml version=\"1.0\"?><d:Device xmlns:d=\"" + V2 +
                                 "\"><d:Model><d:PartNumber>006-B0123-00</d:PartNumber>"
                                 "<d:SoftwareVersion>5</d:SoftwareVersion><d:Description>Unit</d:Description>"
                                 "</d:Model><d:Id>12</d:Id><d:DisplayName>Mine</d:DisplayName></d:Device>";
    const xml::WildcardPtr_t root = Parse(prefixed);
    const MSTOR2::Device_t& device = root.As<MSTOR2::Device_t>();
    EXPECT_EQ(device.Id.Get(), 12u);
    EXPECT_EQ(device.DisplayName.Get().Get(), L"Mine");
    // The prefix that was read is used again for writing.
    EXPECT_NE(Written(device).find("<d:DisplayName>Mine</d:DisplayName>"), std::string::npos);

    // Another prefix for the same namespace is another name to the lookup.
    const std::string mixed = "<?xml version=\"1.0\"?><d:Device xmlns:d=\"" + V2 + "\" xmlns:e=\"" + V2 +
                              "\"><d:Model><d:PartNumber>006-B0123-00</d:PartNumber>"
                              "<d:SoftwareVersion>5</d:SoftwareVersion><d:Description>Unit</d:Description>"
                              "</d:Model><d:Id>12</d:Id><e:DisplayName>Mine</e:DisplayName></d:Device>";
    // The parse itself succeeds, since validation goes by namespace and both prefixes stand for
    // the same one. Only the binding misses the element, because it looks for the name with the
    // prefix d of its parent, so the optional field stays unset without an error.
    EXPECT_FALSE(Parse(mixed).As<MSTOR2::Device_t>().DisplayName.IsSet());
}

// One body with the verdict expected from each version's schema. The name also becomes part of the
// test's name, so it must be unique and made of characters GoogleTest accepts there.
struct SchemaCase_t {
    const char* name;
    std::string body;
    bool validInVersion1;
    bool validInVersion2;
};

// GoogleTest prints parameters through this operator, so a failure shows the short case name. It
// has to stay in the namespace of SchemaCase_t to be found.
std::ostream& operator<<(std::ostream& out, const SchemaCase_t& c) { return out << c.name; }

class DescriptionSchemas : public ::testing::TestWithParam<SchemaCase_t> {};

TEST_P(DescriptionSchemas, AcceptOrRefuse) {
    const SchemaCase_t& c = GetParam();
    for (const int version : {1, 2}) {
        const std::string text = Document(version, c.body);
        const bool expected = version == 1 ? c.validInVersion1 : c.validInVersion2;
        bool parsed = true;
        // Only xml::Exception_t counts as a refusal. Any other exception leaves the test body and
        // is reported as a failure, even for a case that expects a refusal.
        try {
            Parse(text);
        } catch (const xml::Exception_t& e) {
            parsed = false;
            // Searching backwards from position 0 can match only at the very start, so the result
            // is 0 exactly when the message begins with this prefix.
            EXPECT_EQ(Narrow(e.GetMessage()).rfind("Error: ", 0), 0u) << Narrow(e.GetMessage());
        }
        EXPECT_EQ(parsed, expected) << "version " << version;
        // xmllint reads our schemas the same way.
        const std::filesystem::path file = WriteFile(ScratchFolder() / ("v" + std::to_string(version) + ".xml"), text);
        EXPECT_EQ(ValidatesWithXmllint(file), expected) << "xmllint, version " << version;
    }
}

const std::string GpsFile = File({"", "/GPX", "-"});

// Only sameDataTypeNameTwice gets different verdicts: version 1 accepts a repeated data type name
// and version 2 refuses it. The part number 0061-B012-00 is as long as the accepted 006-B0123-00
// but grouped 4-4-2 instead of 3-5-2, so the grouping alone decides. The last two cases belong
// together: bad content in a registered extension vocabulary is refused, while a foreign extension
// passes.
INSTANTIATE_TEST_SUITE_P(
    DeviceFiles, DescriptionSchemas,
    ::testing::Values(
        SchemaCase_t{"complete", Body, true, true},
        SchemaCase_t{"sameDataTypeNameTwice",
                     Model() + Id() + MassStorage(DataType("GPSData", GpsFile) + DataType("GPSData", GpsFile)), true,
                     false},
        SchemaCase_t{"dataTypeWithoutFile", Model() + Id() + MassStorage(DataType("GPSData", "")), false, false},
        SchemaCase_t{"massStorageWithoutUpdateFile", Model() + Id() + MassStorage(DataType("GPSData", GpsFile), ""),
                     false, false},
        SchemaCase_t{"massStorageWithoutDataType", Model() + Id() + MassStorage(""), true, true},
        SchemaCase_t{"protocolsWithoutApplication",
                     Model() + Id() + "<VorlixMode><Protocols><Link Id=\"1\"/></Protocols></VorlixMode>", false, false},
        SchemaCase_t{"sameApplicationTwice",
                     Model() + Id() +
                         "<VorlixMode><Protocols><Application Id=\"100\"/><Application Id=\"100\"/></Protocols>"
                         "</VorlixMode>",
                     false, false},
        SchemaCase_t{"sameDataTypeNumberTwice",
                     Model() + Id() +
                         "<VorlixMode><Protocols><Application Id=\"100\"><DataType>108</DataType>"
                         "<DataType>108</DataType></Application></Protocols></VorlixMode>",
                     false, false},
        SchemaCase_t{"lowerCasePartNumber", Model({}, "006-b0123-00") + Id(), false, false},
        SchemaCase_t{"partNumberGroupsOfOtherLengths", Model({}, "0061-B012-00") + Id(), false, false},
        SchemaCase_t{"elementsOutOfOrder", Id() + Model(), false, false},
        SchemaCase_t{"unknownTransferDirection",
                     Model() + Id() + MassStorage(DataType("GPSData", File({"", "-", "-", "gpx", "Sideways"}))), false,
                     false},
        SchemaCase_t{"brokenDeviceExtension",
                     Model() + Id() + "<Extensions>" + DeviceExtension("many") + "</Extensions>", false, false},
        SchemaCase_t{"foreignExtensionUnderModel", Model(Extensions(ForeignExtension())) + Id(), true, true}),
    [](const ::testing::TestParamInfo<SchemaCase_t>& info) { return std::string(info.param.name); });

}  // namespace
