// Writing documents: the exact bytes, the namespace declarations, the file
// stream's replacement of the old file, and the DOM wrappers.

#include "XML_DomDocument.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"
#include "XML_Reader.h"
#include "XML_TestSupport.h"
#include "XML_Utilities.h"
#include "XML_Writer.h"
#include "impl/XML_Xerces.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <thread>
#include <unistd.h>

namespace xml::test {
namespace {

// Root in the test namespace with one child in it and one without namespace.
void BuildSmallDocument(const DomDocument_t& document) {
    const DomElement_t root = document.GetRootElement();
    const DomElement_t name(document.CreateElementNS(TestNs, OptXercesString_t(), L"Name"));
    name.AppendChild(document.CreateTextNode(L"Gr\u00fc\u00dfe & <mehr>"));
    root.AppendElement(name);
    const DomElement_t count(document.CreateElement(OptXercesString_t(), L"Count"));
    count.AppendChild(document.CreateTextNode(L"3"));
    root.AppendElement(count);
}

TEST(XmlWriter, WritesUtf8WithLineFeedsAndDeclaresTheNamespaceOnce) {
    const DomDocument_t document(TestNs, OptXercesString_t(), L"Root");
    BuildSmallDocument(document);
    OStringStream_t stream;
    Writer_t().Write(stream, document);
    EXPECT_EQ(stream.GetText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">\n"
              "\n"
              "  <Name>Gr\xC3\xBC\xC3\x9F" "e &amp; &lt;mehr&gt;</Name>\n"
              "\n"
              "  <Count>3</Count>\n"
              "\n"
              "</Root>\n");

    // Read back against the schema, the child without namespace lies in the
    // root's namespace.
    const IStringStream_t input(stream.GetText(), TestSchemas());
    const Reader_t reader(input);
    const xercesc::DOMElement* count = FindChildElement(reader.GetRootElement().Get(), L"Count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(ReadTexts(count), std::vector<std::wstring>{L"3"});
}

TEST(XmlWriter, DeclaresEachPrefixWhereItIsNotYetBound) {
    const DomDocument_t document(TestNs, OptXercesString_t(L"t"), L"Root");
    const DomElement_t root = document.GetRootElement();
    // A simple value under the prefix, without namespace.
    const DomElement_t name(document.CreateElement(OptXercesString_t(L"t"), L"Name"));
    root.AppendElement(name);
    // An element of another namespace, with a child of its own namespace and
    // an attribute of a third.
    const DomElement_t ext(document.CreateElementNS(TestNs, OptXercesString_t(L"t"), L"Ext"));
    root.AppendElement(ext);
    const DomElement_t note(document.CreateElementNS(ExtensionNs, OptXercesString_t(L"e"), L"Note"));
    ext.AppendElement(note);
    const DomElement_t text(document.CreateElementNS(ExtensionNs, OptXercesString_t(L"e"), L"Text"));
    note.AppendElement(text);
    const DomElement_t plain(document.CreateElementNS(ExtensionNs, OptXercesString_t(), L"Plain"));
    note.AppendElement(plain);
    OStringStream_t stream;
    Writer_t().Write(stream, document);
    EXPECT_EQ(stream.GetText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<t:Root xmlns:t=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">\n"
              "\n"
              "  <t:Name/>\n"
              "\n"
              "  <t:Ext>\n"
              "    <e:Note xmlns:e=\"http://www.vorlix.com/xmlschemas/XmlTestExtension/v1\">\n"
              "      <e:Text/>\n"
              "      <Plain xmlns=\"http://www.vorlix.com/xmlschemas/XmlTestExtension/v1\"/>\n"
              "    </e:Note>\n"
              "  </t:Ext>\n"
              "\n"
              "</t:Root>\n");
}

TEST(XmlWriter, ADocumentWithoutNamespaceGetsNoDeclaration) {
    const DomDocument_t document(OptXercesString_t(), OptXercesString_t(), L"Plain");
    const DomElement_t value(document.CreateElement(OptXercesString_t(), L"Value"));
    value.AppendChild(document.CreateTextNode(L"5"));
    document.GetRootElement().AppendElement(value);
    OStringStream_t stream;
    Writer_t().Write(stream, document);
    EXPECT_EQ(stream.GetText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<Plain>\n\n  <Value>5</Value>\n\n</Plain>\n");
}

// Content under xml:space="preserve" is written as it came, the elements
// in it too, until an xml:space="default" below gives the layout back;
// beside it element content is laid out anew. Written as it is, the
// document's text is all there is.
TEST(XmlWriter, ContentUnderXmlSpacePreserveIsWrittenAsItCame) {
    const std::string text = "<a><b xml:space=\"preserve\">\n    <c>1</c>\n\t<c>2</c>\n</b><d>  <e/>\n<e/></d>"
                             "<b xml:space=\"preserve\"> <f xml:space=\"default\">  <g/> <g/></f> </b></a>";
    const IStringStream_t input(text, SchemaMap_t());
    const Reader_t reader(input);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    const struct {
        Layout_t layout;
        std::string written;
    } cases[] = {
        {Layout_t::Indented,
         declaration +
             "<a>\n\n  <b xml:space=\"preserve\">\n    <c>1</c>\n\t<c>2</c>\n</b>\n\n  <d>\n    <e/>\n    <e/>\n  </d>\n\n"
             "  <b xml:space=\"preserve\"> <f xml:space=\"default\">\n      <g/>\n      <g/>\n    </f> </b>\n\n</a>\n"},
        {Layout_t::AsItIs, declaration + text + "\n"},
    };
    for (const auto& c : cases) {
        OStringStream_t stream;
        Writer_t(c.layout).Write(stream, reader.GetDocument());
        EXPECT_EQ(stream.GetText(), c.written);
    }
}

TEST(XmlFileStream, ReplacesTheFileOnlyWithACompleteDocument) {
    const std::filesystem::path folder = ScratchFolder();
    const std::filesystem::path path = folder / "doc.xml";
    WriteFile(path, "old content");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto count = [&] { return std::distance(std::filesystem::directory_iterator(folder), {}); };

    // Nothing written: the old file stays.
    { const OFileStream_t unused(Wide(path.string())); }
    EXPECT_EQ(ReadFile(path), "old content");
    EXPECT_EQ(count(), 1);

    // A write that fails (a CDATA section must not hold "]]>") changes nothing.
    {
        const DomDocument_t document(OptXercesString_t(), OptXercesString_t(), L"a");
        document.GetRootElement().AppendChild(document.Get()->createCDATASection(u"x]]>y"));
        OFileStream_t stream(Wide(path.string()));
        try {
            Writer_t().Write(stream, document);
            ADD_FAILURE() << "written";
        } catch (const Exception_t& failure) {
            EXPECT_EQ(failure.GetMessage().rfind(L"Fatal Error: \nMessage: ", 0), 0u) << Narrow(failure.GetMessage());
        }
    }
    EXPECT_EQ(ReadFile(path), "old content");
    EXPECT_EQ(count(), 1);

    // A complete document takes the file's place and keeps its permissions.
    {
        const DomDocument_t document(OptXercesString_t(), OptXercesString_t(), L"a");
        OFileStream_t stream(Wide(path.string()));
        Writer_t().Write(stream, document);
    }
    EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<a/>\n");
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(XmlFileStream, AFolderThatCannotTakeTheFileFailsAtOnce) {
    const std::filesystem::path path = ScratchFolder() / "missing" / "doc.xml";
    try {
        const OFileStream_t stream(Wide(path.string()));
        ADD_FAILURE() << "created";
    } catch (const Exception_t& failure) {
        EXPECT_EQ(failure.GetMessage().rfind(L"Exception message is: Could not open file: " + Wide(path.string()), 0),
                  0u)
            << Narrow(failure.GetMessage());
    }
}

// A save whose target is not a regular file: a link is followed to its file
// (which is replaced, the link kept), a device or a FIFO takes the document
// in place and stays what it was. Run as root too, where nothing else would
// stop a rename over a device.
TEST(XmlFileStream, ALinkIsFollowedAndADeviceOrFifoIsWrittenInPlace) {
    namespace fs = std::filesystem;
    const fs::path folder = ScratchFolder();
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<a/>\n";
    const auto save = [](const fs::path& path, int children = 0) {
        const DomDocument_t written(OptXercesString_t(), OptXercesString_t(), L"a");
        for (int i = 0; i < children; ++i) {
            written.GetRootElement().AppendElement(DomElement_t(written.CreateElement(OptXercesString_t(), L"b")));
        }
        OFileStream_t stream(Wide(path.string()));
        Writer_t().Write(stream, written);
    };
    fs::create_directories(folder / "plans");
    WriteFile(folder / "plans" / "file.xml", "old");
    fs::create_symlink("plans/file.xml", folder / "link.xml");
    fs::create_symlink("link.xml", folder / "link-to-link.xml");
    fs::create_symlink(folder / "plans" / "new.xml", folder / "dangling.xml");
    for (const auto& [link, file] : {std::pair{"link.xml", "file.xml"}, std::pair{"link-to-link.xml", "file.xml"},
                                     std::pair{"dangling.xml", "new.xml"}}) {
        SCOPED_TRACE(link);
        WriteFile(folder / "plans" / "file.xml", "old");
        save(folder / link);
        EXPECT_TRUE(fs::is_symlink(folder / link));
        EXPECT_EQ(ReadFile(folder / "plans" / file), document);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "plans"), {}), 2);

    // A FIFO that a reader holds open, read by another thread while the
    // document goes in: a document larger than the pipe holds waits for the
    // reader.
    const fs::path fifo = folder / "fifo.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    ASSERT_EQ(::fcntl(readEnd, F_SETFL, 0), 0);
    // A writer of the test's own keeps the reader from an end of file until
    // the save is over.
    const int writeEnd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeEnd, 0);
    std::string piped;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(readEnd, buffer, sizeof buffer)) != 0;) {
            if (got > 0) {
                piped.append(buffer, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
    });
    save(fifo, 40000);
    ::close(writeEnd);
    reader.join();
    ::close(readEnd);
    std::string large = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<a>";
    for (int i = 0; i < 40000; ++i) {
        large += "\n\n  <b/>";
    }
    large += "\n\n</a>\n";
    EXPECT_GT(large.size(), 256u * 1024);
    EXPECT_TRUE(piped == large) << piped.size() << " bytes of " << large.size();
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    // A device of its own (the null device's numbers).
    const fs::path device = folder / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        save(device);
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
    } else {
        EXPECT_NE(::geteuid(), 0u) << "root makes the device";
    }
}

// A FIFO whose reader goes before the document is all in: the save fails
// as a write that fails, and the program goes on (no signal ends it).
TEST(XmlFileStream, AFifoWhoseReaderGoesFailsTheSave) {
    const std::filesystem::path fifo = ScratchFolder() / "fifo.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    std::wstring message;
    std::thread writer([&] {
        const DomDocument_t written(OptXercesString_t(), OptXercesString_t(), L"a");
        for (int i = 0; i < 40000; ++i) {
            written.GetRootElement().AppendElement(DomElement_t(written.CreateElement(OptXercesString_t(), L"b")));
        }
        try {
            OFileStream_t stream(Wide(fifo.string()));
            Writer_t().Write(stream, written);
        } catch (const Exception_t& failure) {
            message = failure.GetMessage();
        }
    });
    // The reader goes once the first bytes are there.
    pollfd ready{readEnd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(readEnd);
    writer.join();
    EXPECT_EQ(Narrow(message), "Exception message is: Could not write data to file: " + fifo.string() + " - Broken pipe.");
}

// What cannot take the document is told at once, each as what it is, and
// stays as it was: a FIFO that no process reads (whose open would wait for
// good), a folder, a file its user has made read-only (which the rename
// would replace all the same; root's own too).
TEST(XmlFileStream, WhatCannotTakeTheDocumentIsToldAsItself) {
    namespace fs = std::filesystem;
    const fs::path folder = ScratchFolder();
    ASSERT_EQ(::mkfifo((folder / "fifo.xml").c_str(), 0600), 0);
    fs::create_directories(folder / "folder.xml");
    WriteFile(folder / "read-only.xml", "old");
    fs::permissions(folder / "read-only.xml", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const struct {
        const char* name;
        const wchar_t* message;
    } cases[] = {
        {"fifo.xml", L"Could not open file: %1 - No process reads from the FIFO."},
        {"folder.xml", L"Could not open file: %1 - Is a directory."},
        {"read-only.xml", L"Could not replace file: %1 - The file is read-only."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        const fs::file_status before = fs::symlink_status(path);
        std::wstring expected = c.message;
        expected.replace(expected.find(L"%1"), 2, Wide(path.string()));
        try {
            const OFileStream_t stream(Wide(path.string()));
            ADD_FAILURE() << "opened";
        } catch (const Exception_t& failure) {
            EXPECT_EQ(Narrow(failure.GetMessage()), Narrow(L"Exception message is: " + expected));
        }
        EXPECT_EQ(fs::symlink_status(path).type(), before.type());
        EXPECT_EQ(fs::symlink_status(path).permissions(), before.permissions());
    }
    EXPECT_EQ(ReadFile(folder / "read-only.xml"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 3);
}

TEST(XmlDom, AttributesAreSetOnceAndCheckedAfterwards) {
    const DomDocument_t document(OptXercesString_t(), OptXercesString_t(), L"a");
    const DomElement_t root = document.GetRootElement();
    EXPECT_FALSE(root.HasAttribute(L"k"));
    root.SetAttributeChecked(L"k", L"v");
    root.SetAttributeChecked(L"k", L"v");
    EXPECT_EQ(root.GetAttribute(L"k"), L"v");
    EXPECT_THROW(root.SetAttributeChecked(L"k", L"w"), glo::Assert_t);
    EXPECT_EQ(root.GetAttribute(L"k"), L"v");
    EXPECT_THROW(root.GetAttribute(L"missing"), glo::Assert_t);
    EXPECT_THROW(DomElement_t(nullptr), glo::Assert_t);
}

TEST(XmlDom, QualifiedNamesTakeAnEmptyPrefixToo) {
    EXPECT_EQ(QualifiedName(OptXercesString_t(), L"a"), L"a");
    EXPECT_EQ(QualifiedName(OptXercesString_t(L"p"), L"a"), L"p:a");
    EXPECT_EQ(QualifiedName(OptXercesString_t(L""), L"a"), L":a");
    EXPECT_FALSE(OptXercesString_t(static_cast<const XMLCh*>(nullptr)).IsSet());
    EXPECT_EQ(OptXercesString_t(u"").Get(), L"");
}

TEST(XmlDom, DomFailuresCarryTheirCodeAndText) {
    const DomDocument_t document(OptXercesString_t(), OptXercesString_t(), L"a");
    try {
        document.CreateElement(OptXercesString_t(), L"1bad");
        ADD_FAILURE() << "created";
    } catch (const DomException_t& failure) {
        EXPECT_EQ(failure.GetCode(), 5);
        EXPECT_EQ(failure.GetMessage(),
                  L"Dom Exception code is: 5\nDom Exception Message is: invalid or illegal XML character");
    }
}

TEST(XmlUtilities, ChildrenAreFoundUnderTheParentsPrefixOnly) {
    const std::string text =
        "<p:Root xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" xmlns=\"urn:x\">"
        "<p:A>1</p:A><q:A>2</q:A><A>3</A><p:A>4<![CDATA[5]]>6</p:A></p:Root>";
    const IStringStream_t stream(text, SchemaMap_t());
    const Reader_t reader(stream);
    const xercesc::DOMElement* root = reader.GetRootElement().Get();
    const xercesc::DOMElement* first = FindChildElement(root, L"A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ReadTexts(first), std::vector<std::wstring>{L"1"});
    const std::vector<xercesc::DOMElement*> all = FindChildElements(root, L"A");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(ReadTexts(all[1]), (std::vector<std::wstring>{L"4", L"5", L"6"}));
    EXPECT_EQ(FindChildElement(root, L"B"), nullptr);
    EXPECT_EQ(FindAttribute(root, L"xmlns:q") != nullptr, true);
    EXPECT_EQ(FindAttribute(first, L"none"), nullptr);
    EXPECT_THROW(FindChildElement(static_cast<const xercesc::DOMElement*>(nullptr), L"A"), glo::Assert_t);
}

TEST(XmlUtilities, PatternsMatchTheWholeValue) {
    const std::wstring partNumber = L"[\\p{Lu}\\d]{3}-[\\p{Lu}\\d]{5}-[\\p{Lu}\\d]{2}";
    EXPECT_TRUE(MatchesPattern(L"006-A0417-00", partNumber));
    EXPECT_FALSE(MatchesPattern(L"006-a0417-00", partNumber));
    EXPECT_FALSE(MatchesPattern(L"X006-A0417-00", partNumber));
    EXPECT_FALSE(MatchesPattern(L"006-A0417-001", partNumber));
}

}  // namespace
}  // namespace xml::test
