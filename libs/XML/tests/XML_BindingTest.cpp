// The binding framework: choosing the bound class of an element, writing
// roots with their schema locations, and a round trip that keeps extension
// elements no module knows.

#include "XML_Document.h"
#include "XML_DomDocument.h"
#include "XML_Element.h"
#include "XML_IStream.h"
#include "XML_Namespaces.h"
#include "XML_OStream.h"
#include "XML_Reader.h"
#include "XML_SchemaBuiltIn.h"
#include "XML_TestSupport.h"
#include "XML_Utilities.h"
#include "XML_Wildcard.h"
#include "impl/XML_Xerces.h"

#include <gtest/gtest.h>

#include <typeinfo>

// A small binding of the test schemas, written the way binding modules are.
namespace tst {

using namespace xml;

// Reading and writing must name the same child, Code, or a written item would not be found again.
class Item_t : public Element_t {
public:
    explicit Item_t(const std::wstring& code) : m_code(code) {}
    Item_t(const xercesc::DOMElement* element, const IStream_t& stream)
        : m_code(FindChildElement(element, L"Code"), stream) {}
    void WriteContent(xercesc::DOMElement* element) const override { m_code.WriteTo(element, L"Code"); }

    String_t m_code;
};

// Holds extension elements of different classes in one list; on reading, the stream's registry
// decides the class of each one, so the same text can give a bound class or an UnknownWildcard_t.
class Ext_t : public Element_t {
public:
    explicit Ext_t(const Wildcards_t& extensions) : m_extensions(extensions) {}
    Ext_t(const xercesc::DOMElement* element, const IStream_t& stream)
        : m_extensions(ReadWildcards(element, stream)) {}
    void WriteContent(xercesc::DOMElement* element) const override { WriteWildcards(m_extensions, element); }

    Wildcards_t m_extensions;
};

// The bound document root. Its fields are public so that the tests can fill in the optional parts
// after construction and look at them after a read.
class Root_t : public Wildcard_t {
public:
    // Flag, items and extensions start out absent; a test that needs them assigns the fields
    // before writing.
    Root_t(const std::wstring& name, std::uint16_t count, const OptXercesString_t& schemaLocation = {},
           const OptXercesString_t& prefix = {})
        : Wildcard_t(xml::test::TestNs, schemaLocation, prefix), m_name(name), m_count(count) {}
    // The base takes the element first, and then each field looks up its own child. A missing Flag
    // or Ext leaves its optional unset, and no Item children give an empty vector.
    Root_t(const xercesc::DOMElement* element, const IStream_t& stream)
        : Wildcard_t(element),
          m_name(FindChildElement(element, L"Name"), stream),
          m_count(FindChildElement(element, L"Count"), stream),
          m_flag(FindChildElement(element, L"Flag"), stream),
          m_items(FindChildElements(element, L"Item"), stream),
          m_ext(FindChildElement(element, L"Ext"), stream) {}

    std::wstring GetElementName() const override { return L"Root"; }
    std::wstring GetNamespace() const { return xml::test::TestNs; }
    // The order of these calls is the order of the children in the document, so it has to follow
    // the schema for the text to be readable again.
    void WriteContent(xercesc::DOMElement* element) const override {
        m_name.WriteTo(element, L"Name");
        m_count.WriteTo(element, L"Count");
        m_flag.WriteTo(element, L"Flag");
        m_items.Serialize(element, L"Item");
        m_ext.WriteTo(element, L"Ext");
    }

    String_t m_name;
    UnsignedShort_t m_count;
    xml::Optional_t<Boolean_t> m_flag;
    Vector_t<Item_t> m_items;
    xml::Optional_t<Ext_t> m_ext;
};

// An extension element with a namespace of its own. It carries its own schema location, which has
// to find its way to the root of the document it is written in.
class Note_t : public Wildcard_t {
public:
    explicit Note_t(const std::wstring& text, const OptXercesString_t& schemaLocation = {},
                    const OptXercesString_t& prefix = {})
        : Wildcard_t(xml::test::ExtensionNs, schemaLocation, prefix), m_text(text) {}
    Note_t(const xercesc::DOMElement* element, const IStream_t& stream)
        : Wildcard_t(element), m_text(FindChildElement(element, L"Text"), stream) {}

    std::wstring GetElementName() const override { return L"Note"; }
    std::wstring GetNamespace() const { return xml::test::ExtensionNs; }
    void WriteContent(xercesc::DOMElement* element) const override { m_text.WriteTo(element, L"Text"); }

    String_t m_text;
};

// The schema resource and the factories of a namespace are separate settings: the schema may
// declare elements, such as Other, for which no factory is entered. The factory key has to be the
// local name that GetElementName returns.
SchemaMap_t GetSchemaMap() {
    SchemaMap_t schemas;
    schemas[xml::test::TestNs].schemaResource = xml::test::TestSchema;
    schemas[xml::test::TestNs].factories[L"Root"] = WildcardFactoryPtr_t(new WildcardFactory_t<Root_t>);
    return schemas;
}

// Kept apart from the map above so that a test chooses whether notes are known. It holds exactly
// one entry, which the round trip test relies on when it merges the maps by inserting the first
// entry alone.
SchemaMap_t GetExtensionSchemaMap() {
    SchemaMap_t schemas;
    schemas[xml::test::ExtensionNs].schemaResource = xml::test::ExtensionSchema;
    schemas[xml::test::ExtensionNs].factories[L"Note"] = WildcardFactoryPtr_t(new WildcardFactory_t<Note_t>);
    return schemas;
}

}  // namespace tst

namespace xml::test {
namespace {

std::string WriteRoot(const Wildcard_t& root) {
    OStringStream_t stream;
    root.Write(stream);
    return stream.GetText();
}

// Stream and document end with this function, so the returned pointer alone must keep the root,
// and any elements it holds, usable for the caller.
WildcardPtr_t ReadRoot(const std::string& text, const SchemaMap_t& schemas) {
    const IStringStream_t stream(text, schemas);
    Document_t document;
    document.Read(stream);
    return document.GetRoot();
}

const std::string Header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

TEST(XmlBinding, TheRegistryChoosesTheBoundClass) {
    SchemaMap_t schemas = tst::GetSchemaMap();
    const std::string root = "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>n</Name>"
                             "<Count>2</Count></Root>";
    EXPECT_TRUE(ReadRoot(root, schemas).Is<tst::Root_t>());
    // Declared by the schema, but without a factory.
    const std::string other = "<Other xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">x</Other>";
    EXPECT_TRUE(ReadRoot(other, schemas).Is<UnknownWildcard_t>());
    // No namespace while "" is not registered (a schema for it validates).
    schemas[L""].schemaResource = PlainSchema;
    EXPECT_TRUE(ReadRoot("<Plain><Value>1</Value></Plain>", schemas).Is<UnknownWildcard_t>());
    // An empty registry validates nothing and knows no class.
    const WildcardPtr_t unknown = ReadRoot(root, SchemaMap_t());
    ASSERT_TRUE(unknown.Is<UnknownWildcard_t>());
    EXPECT_EQ(unknown->GetNamespaceUri().Get(), TestNs);
    EXPECT_FALSE(unknown->GetPrefix().IsSet());
    // A set pointer of the wrong class is reported as a bad cast, while an empty pointer fails an
    // assertion: two different errors for the caller.
    EXPECT_THROW(unknown.As<tst::Root_t>(), std::bad_cast);
    EXPECT_THROW(WildcardPtr_t().As<tst::Root_t>(), glo::Assert_t);
    // An unknown root writes no document at all.
    EXPECT_EQ(WriteRoot(*unknown), "");
}

TEST(XmlBinding, AFailedReadKeepsTheDocument) {
    Document_t document;
    const IStringStream_t good("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root "
                               "xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>n</Name><Count>2</Count>"
                               "</Root>",
                               tst::GetSchemaMap());
    document.Read(good);
    const WildcardPtr_t root = document.GetRoot();
    // This root lacks the Name and Count that the schema asks for. It also has no XML declaration,
    // unlike the good text, so traces of a half-finished read would show in the code page.
    const IStringStream_t bad("<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"/>", tst::GetSchemaMap());
    EXPECT_THROW(document.Read(bad), Exception_t);
    EXPECT_TRUE(document.GetRoot() == root);
    // 65001 is the code page number of UTF-8, taken from the declaration of the first text.
    EXPECT_EQ(document.GetCodePage(), glo::Optional_t<int>(65001));
}

TEST(XmlBinding, ContentIsWrittenInSchemaOrderAndReadBack) {
    tst::Root_t root(L"name", 3);
    root.m_items = {tst::Item_t(L"AB1"), tst::Item_t(L"CD2"), tst::Item_t(L"EF3")};
    const std::string text = WriteRoot(root);
    // The expected blanks follow from the layout by depth: children of the root (depth 1) get an
    // empty line and two blanks, Code (depth 2) gets a single line end and four blanks. The root's
    // end tag again has an empty line before it.
    EXPECT_EQ(text, Header +
                        "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">\n\n"
                        "  <Name>name</Name>\n\n"
                        "  <Count>3</Count>\n\n"
                        "  <Item>\n    <Code>AB1</Code>\n  </Item>\n\n"
                        "  <Item>\n    <Code>CD2</Code>\n  </Item>\n\n"
                        "  <Item>\n    <Code>EF3</Code>\n  </Item>\n\n"
                        "</Root>\n");
    const WildcardPtr_t read = ReadRoot(text, tst::GetSchemaMap());
    // The reference points into the object that "read" holds, so that pointer has to stay in scope
    // for the checks below.
    const auto& copy = read.As<tst::Root_t>();
    EXPECT_EQ(copy.m_name.Get(), L"name");
    EXPECT_EQ(copy.m_count.Get(), 3);
    EXPECT_FALSE(copy.m_flag.IsSet());
    ASSERT_EQ(copy.m_items.size(), 3u);
    // The last of three different codes shows that the items kept their order.
    EXPECT_EQ(copy.m_items[2].m_code.Get(), L"EF3");
    EXPECT_FALSE(copy.m_ext.IsSet());

    // Under a prefix every element carries it, and only the root declares it.
    const std::string prefixed = WriteRoot(tst::Root_t(L"n", 1, OptXercesString_t(), OptXercesString_t(L"t")));
    EXPECT_EQ(prefixed, Header +
                            "<t:Root xmlns:t=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">\n\n"
                            "  <t:Name>n</t:Name>\n\n  <t:Count>1</t:Count>\n\n</t:Root>\n");
    // The children are found by the names without prefix, so the binding does not depend on the
    // prefix a document uses.
    EXPECT_EQ(ReadRoot(prefixed, tst::GetSchemaMap()).As<tst::Root_t>().m_count.Get(), 1);
}

TEST(XmlBinding, SchemaLocationsAreCollectedFromRootAndExtensions) {
    tst::Root_t root(L"n", 1, OptXercesString_t(L"root.xsd"));
    // Both notes lie in the same namespace, and a namespace has room for one location: the later
    // note2.xsd replaces note.xsd, which is why only the former is expected.
    root.m_ext = tst::Ext_t({WildcardPtr_t(new tst::Note_t(L"hi", OptXercesString_t(L"note.xsd"))),
                             WildcardPtr_t(new tst::Note_t(L"again", OptXercesString_t(L"note2.xsd")))});
    const std::string text = WriteRoot(root);
    // The pairs come sorted by namespace, not by where they were found: after the common
    // "XmlTest", the "/" of the root's namespace sorts before the "E" of the extension's.
    EXPECT_NE(text.find("xsi:schemaLocation=\"http://www.vorlix.com/xmlschemas/XmlTest/v1 root.xsd "
                        "http://www.vorlix.com/xmlschemas/XmlTestExtension/v1 note2.xsd\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""), std::string::npos) << text;

    // Without locations there are no xsi attributes.
    EXPECT_EQ(WriteRoot(tst::Root_t(L"n", 1)).find("xsi"), std::string::npos);

    // A location for no namespace.
    class Plain_t : public Wildcard_t {
    public:
        // With the namespace unset, the location goes to xsi:noNamespaceSchemaLocation, and the
        // element itself gets no xmlns declaration.
        Plain_t() : Wildcard_t(OptXercesString_t(), OptXercesString_t(L"plain.xsd"), OptXercesString_t()) {}
        std::wstring GetElementName() const override { return L"Plain"; }
        void WriteContent(xercesc::DOMElement* element) const override { String_t(L"4").WriteTo(element, L"Value"); }
    };
    EXPECT_EQ(WriteRoot(Plain_t()), Header +
                                        "<Plain xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                        "xsi:noNamespaceSchemaLocation=\"plain.xsd\">\n\n"
                                        "  <Value>4</Value>\n\n</Plain>\n");
}

TEST(XmlBinding, ARoundTripKeepsExtensionElementsNoModuleKnows) {
    // The prefixes o and a and the default namespace are declared on the root but used only inside
    // the extension. That is the hard case: the bound root is written anew from its fields, so
    // these declarations would be lost if the kept element did not bring them along.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<r:Root xmlns:r=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\" xmlns:o=\"urn:other\" "
        "xmlns:a=\"urn:attributes\" xmlns=\"urn:default\">"
        "<r:Name>n</r:Name><r:Count>5</r:Count>"
        "<r:Ext>"
        "<e:Note xmlns:e=\"http://www.vorlix.com/xmlschemas/XmlTestExtension/v1\"><e:Text>known</e:Text></e:Note>"
        "<o:Thing a:kind=\"x\" plain=\"y\"><Inner>text<o:Deep/></Inner><Bare xmlns=\"\"/>"
        "</o:Thing>"
        "</r:Ext></r:Root>";
    SchemaMap_t schemas = tst::GetSchemaMap();
    // Without this entry the note, too, would be read as an UnknownWildcard_t.
    schemas.insert(*tst::GetExtensionSchemaMap().begin());
    const WildcardPtr_t root = ReadRoot(text, schemas);
    const auto& bound = root.As<tst::Root_t>();
    ASSERT_TRUE(bound.m_ext.IsSet());
    const Wildcards_t& extensions = bound.m_ext.Get().m_extensions;
    ASSERT_EQ(extensions.size(), 2u);
    EXPECT_EQ(extensions[0].As<tst::Note_t>().m_text.Get(), L"known");
    // Nothing is registered for urn:other, so the element is kept as it is instead of being bound.
    ASSERT_TRUE(extensions[1].Is<UnknownWildcard_t>());

    const std::string written = WriteRoot(bound);
    // The root now declares only r, and Thing carries the three bindings it took from the old
    // root. Bare keeps its xmlns="" because urn:default is bound around it; without it Bare would
    // move into that namespace. Thing holds only elements and is laid out, its children at depth 3
    // with six blanks.
    EXPECT_EQ(written, Header +
                           "<r:Root xmlns:r=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">\n\n"
                           "  <r:Name>n</r:Name>\n\n"
                           "  <r:Count>5</r:Count>\n\n"
                           "  <r:Ext>\n"
                           "    <e:Note xmlns:e=\"http://www.vorlix.com/xmlschemas/XmlTestExtension/v1\">\n"
                           "      <e:Text>known</e:Text>\n"
                           "    </e:Note>\n"
                           "    <o:Thing a:kind=\"x\" plain=\"y\" xmlns=\"urn:default\" xmlns:a=\"urn:attributes\" "
                           "xmlns:o=\"urn:other\">\n"
                           // Mixed content as it came.
                           "      <Inner>text<o:Deep/></Inner>\n"
                           "      <Bare xmlns=\"\"/>\n"
                           "    </o:Thing>\n"
                           "  </r:Ext>\n\n"
                           "</r:Root>\n");

    // The rewritten document reads back the same, twice over.
    const WildcardPtr_t again = ReadRoot(written, schemas);
    // The second text must equal the first: the old indentation is dropped before the new one is
    // laid, and declarations are not repeated, so a document does not grow each time it is saved.
    EXPECT_EQ(WriteRoot(again.As<tst::Root_t>()), written);
    const auto& kept = again.As<tst::Root_t>().m_ext.Get().m_extensions[1].As<UnknownWildcard_t>();
    // The name o:Thing alone would not prove this; the prefix must still resolve to its namespace
    // after the declaration moved from the root to the element.
    EXPECT_EQ(OptXercesString_t(kept.GetElement()->getNamespaceURI()).Get(), L"urn:other");
}

}  // namespace
}  // namespace xml::test
