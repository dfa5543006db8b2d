// Parsing and validation: the error texts, the schema registry, and that
// nothing outside the document is ever read.

#include "XML_DomDocument.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_Reader.h"
#include "XML_TestSupport.h"
#include "impl/XML_Xerces.h"

#include "WIN_Error.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xml::test {
namespace {

// The declaration spells the encoding "UTF-8" in capitals, which the code page test on this
// document depends on, and the default namespace leaves the root without a prefix. Name and Count
// are the two children the content model requires.
const std::string ValidDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">\n"
    "  <Name>a</Name>\n"
    "  <Count>7</Count>\n"
    "</Root>\n";

// An item whose code breaks its pattern.
const std::string InvalidItemDocument =
    "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>a</Name><Count>7</Count>"
    "<Item><Code>ab1</Code></Item></Root>";

// The message of the exception a parse of the text throws, with its class.
template <typename Exception>
std::wstring ParseFailure(const IStream_t& stream) {
    // Reader_t parses in its constructor, so building one is the whole parse and the object is not
    // used further. An exception of another class is not caught here and fails the calling test.
    try {
        const Reader_t reader(stream);
    } catch (const Exception& failure) {
        return failure.GetMessage();
    }
    // FAIL() cannot be used in a function that returns a value, so the failure is recorded here
    // and an empty message goes back to the caller.
    ADD_FAILURE() << "no failure";
    return std::wstring();
}

TEST(XmlReader, ValidDocumentIsParsedIntoItsNamespace) {
    const IStringStream_t stream(ValidDocument, TestSchemas());
    const Reader_t reader(stream);
    const DomElement_t root = reader.GetRootElement();
    // ASSERT stops the test here if there is no namespace, because the next line calls Get() on
    // the optional.
    ASSERT_TRUE(root.GetNamespaceURI().IsSet());
    EXPECT_EQ(root.GetNamespaceURI().Get(), TestNs);
    EXPECT_FALSE(root.GetPrefix().IsSet());
    // 65001 is the Windows code page number of UTF-8.
    EXPECT_EQ(reader.GetCodePage().Get(), 65001);
}

// Completed elements go to the taker as they are read; those it takes leave
// the document, and an invalid element never reaches it.
TEST(XmlReader, ATakerGetsTheElementsItTakesOutOfTheDocument) {
    const std::string items = "<Item><Code>AB1</Code></Item><Item><Code>CD2</Code></Item>";
    const std::string text = "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>a</Name>"
                             "<Count>7</Count>" + items + "</Root>";
    // The stream carries no schemas. This constructor of Reader_t takes only its input source and
    // gets the schemas as a map of their own.
    const IStringStream_t stream(text, SchemaMap_t());
    std::vector<std::wstring> taken;
    const Reader_t reader(stream.GetInputSource(), SchemaResourceMap_t{{TestNs, TestSchema}},
                          [&taken](const xercesc::DOMElement& element) {
                              // Elements complete from the inside out, so each Code is offered
                              // before its Item. Refusing the Code leaves it inside the Item,
                              // which is why the Item's text content below is "AB1".
                              const std::wstring name = impl::ToWide(element.getLocalName());
                              if (name != L"Item") {
                                  return false;
                              }
                              // The text is stored as a string of its own, because the element
                              // leaves the document once true is returned.
                              taken.push_back(impl::ToWide(element.getTextContent()));
                              return true;
                          });
    EXPECT_EQ(taken, (std::vector<std::wstring>{L"AB1", L"CD2"}));
    const xercesc::DOMElement* root = reader.GetDocument().Get()->getDocumentElement();
    EXPECT_EQ(root->getChildElementCount(), 2u);  // Name and Count

    // Validation comes first: the item breaking its pattern stops the parse.
    const IStringStream_t invalid(InvalidItemDocument, SchemaMap_t());
    // Name and Count complete before the bad item and do reach the taker, so only elements called
    // Item are counted. "ab1" fails at the end of Code, before its Item can complete.
    std::size_t seen = 0;
    EXPECT_THROW(Reader_t(invalid.GetInputSource(), SchemaResourceMap_t{{TestNs, TestSchema}},
                          [&seen](const xercesc::DOMElement& element) {
                              seen += impl::ToWide(element.getLocalName()) == L"Item" ? 1 : 0;
                              return false;
                          }),
                 Exception_t);
    EXPECT_EQ(seen, 0u);

    // What the taker throws ends the parse and passes on.
    const IStringStream_t again(text, SchemaMap_t());
    // The first element to complete, Name, already triggers the throw. The expected class is the
    // taker's own std::runtime_error, so wrapping it in an Exception_t would fail the test.
    EXPECT_THROW(Reader_t(again.GetInputSource(), SchemaResourceMap_t{{TestNs, TestSchema}},
                          [](const xercesc::DOMElement&) -> bool { throw std::runtime_error("taker"); }),
                 std::runtime_error);
}

// Records what it is handed: the offers as "?parent:name", the calls as
// "<name attributes>", text and "/" for each end.
class RecordingReader_t : public ElementReader_t {
public:
    explicit RecordingReader_t(std::vector<std::wstring> wanted) : m_wanted(std::move(wanted)) {}

    // Every offer is logged before it is decided, so the log also shows the refused ones. Elements
    // are chosen by local name alone; the namespace only adds "(none)" to the log when it is null.
    bool Take(const xercesc::DOMNode& parent, const XMLCh* namespaceUri, const XMLCh* localName) override {
        const std::wstring name = impl::ToWide(localName);
        log += L"?" + impl::ToWide(parent.getNodeName()) + L":" + name + (namespaceUri == nullptr ? L"(none)" : L"");
        return std::find(m_wanted.begin(), m_wanted.end(), name) != m_wanted.end();
    }
    // Attributes are written in the order they arrive, each as " name{namespace}=value". One
    // without a namespace shows empty braces, as in "b{}=2".
    void Start(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh*,
               const ReadAttribute_t* attributes, std::size_t count) override {
        log += L"<" + impl::ToWide(qualifiedName) + L"{" + impl::ToWide(namespaceUri) + L"}";
        for (std::size_t i = 0; i < count; ++i) {
            log += L" " + impl::ToWide(attributes[i].qualifiedName) + L"{" + impl::ToWide(attributes[i].namespaceUri) +
                   L"}=" + impl::ToWide(attributes[i].value);
        }
        log += L">";
    }
    // The text is converted by its length, not up to a terminator. CDATA sections are put in
    // brackets so that the log tells them from plain text: "<d>" in a section becomes "[<d>]".
    void Text(const XMLCh* text, std::size_t length, bool cdata) override {
        log += (cdata ? L"[" : L"") + impl::ToWide(text, length) + (cdata ? L"]" : L"");
    }
    void ProcessingInstruction(const XMLCh* target, const XMLCh* data) override {
        log += L"<?" + impl::ToWide(target) + L" " + impl::ToWide(data) + L"?>";
    }
    // The end carries no name, so it closes the latest element still open in the log. "AB1//" ends
    // the Code and then its Item.
    void End() override { log += L"/"; }

    std::wstring log;

private:
    std::vector<std::wstring> m_wanted;
};

// Elements an element reader takes come to it as they are read and never
// enter the document; those it leaves are built as usual.
TEST(XmlReader, AnElementReaderGetsWhatItTakesStraightFromTheParser) {
    const std::string text =
        "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>a</Name><Count>7</Count>"
        "<Item>\n  <Code> AB1 </Code>\n</Item><Item><Code>CD2</Code></Item>"
        "<Ext><x:e xmlns:x=\"urn:x\" x:a=\"1\" b=\"2\" x:xmlns=\"3\">t<!-- c --><?p d?><x:f/><![CDATA[<d>]]></x:e>"
        "</Ext></Root>";
    const IStringStream_t stream(text, SchemaMap_t());
    // Only Item and Ext need to be listed. Once an element is taken, its whole subtree comes to
    // the reader without further offers, so Code, x:e and x:f appear in the log with no "?" entry.
    RecordingReader_t items({L"Item", L"Ext"});
    std::vector<std::wstring> completed;
    // Both ways of receiving elements are active here: the element reader decides when an element
    // starts, the callback sees the elements that were built when they are complete.
    const Reader_t reader(
        stream.GetInputSource(), SchemaResourceMap_t{{TestNs, TestSchema}},
        [&completed](const xercesc::DOMElement& element) {
            completed.push_back(impl::ToWide(element.getLocalName()));
            return false;
        },
        items);
    const std::wstring ns = TestNs;
    // The token is normalised, the white space the schema ignores and the
    // comment are left out, the foreign element keeps its declaration as an
    // attribute ("x:xmlns" is none) and its processing instruction.
    EXPECT_EQ(items.log, L"?Root:Name?Root:Count?Root:Item<Item{" + ns + L"}><Code{" + ns + L"}>AB1//?Root:Item<Item{" +
                             ns + L"}><Code{" + ns + L"}>CD2//?Root:Ext<Ext{" + ns +
                             L"}><x:e{urn:x} xmlns:x{http://www.w3.org/2000/xmlns/}=urn:x x:a{urn:x}=1 b{}=2 "
                             L"x:xmlns{urn:x}=3>t<?p d?><x:f{urn:x}>/[<d>]//");
    // Item, Code and Ext are missing because they were never built as elements of the document.
    // Root comes last, since it completes only at its end tag.
    EXPECT_EQ(completed, (std::vector<std::wstring>{L"Name", L"Count", L"Root"}));
    const xercesc::DOMElement* root = reader.GetDocument().Get()->getDocumentElement();
    EXPECT_EQ(root->getChildElementCount(), 2u);  // Name and Count

    // Validation comes first: the code breaking its pattern stops the parse
    // before its end is handed on.
    const IStringStream_t invalid(InvalidItemDocument, SchemaMap_t());
    // The recorder lives outside the reader, so what it logged before the failure can still be
    // examined after the constructor has thrown.
    RecordingReader_t refused({L"Item"});
    EXPECT_THROW(Reader_t(invalid.GetInputSource(), SchemaResourceMap_t{{TestNs, TestSchema}},
                          [](const xercesc::DOMElement&) { return false; }, refused),
                 Exception_t);
    // The text "ab1" may have been handed on before the check; what must not follow it is the "/"
    // of its end. Searching for both together allows the first and forbids the second.
    EXPECT_EQ(refused.log.find(L"ab1/"), std::wstring::npos);

    // What it throws ends the parse and passes on.
    class Throwing_t : public RecordingReader_t {
    public:
        // Only End is replaced, so the offers and starts still work as recorded. The first throw
        // comes at the end of the Code inside the first Item.
        Throwing_t() : RecordingReader_t({L"Item"}) {}
        void End() override { throw std::runtime_error("reader"); }
    } throwing;
    const IStringStream_t again(text, SchemaMap_t());
    EXPECT_THROW(Reader_t(again.GetInputSource(), SchemaResourceMap_t{{TestNs, TestSchema}},
                          [](const xercesc::DOMElement&) { return false; }, throwing),
                 std::runtime_error);
}

struct FailureCase_t {
    const char* name;
    std::string text;
    std::wstring message;
};

TEST(XmlReader, FailuresOfStringStreamsCarryTheirPlaceAndTheParsersText) {
    const FailureCase_t cases[] = {
        {"invalid content",
         "<?xml version=\"1.0\"?>\n<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">\n"
         "<Name>a</Name><Count>x</Count></Root>",
         L"Error: \nFile Path: String Stream, line: 3, char: 31\nMessage: value 'x' does not match regular "
         L"expression facet '[+\\-]?[0-9]+'"},
        {"missing child",
         "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>a</Name></Root>",
         L"Error: \nFile Path: String Stream, line: 1, char: 80\nMessage: missing elements in content model "
         L"'(Name,Count,Flag?,Item*,Ext?)'"},
        {"pattern facet",
         "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>a</Name><Count>1</Count>"
         "<Item><Code>A12</Code></Item></Root>",
         L"Error: \nFile Path: String Stream, line: 1, char: 111\nMessage: value 'A12' does not match regular "
         L"expression facet '[A-Z]{2}\\d'"},
        {"undeclared root", "<Nobody/>",
         L"Error: \nFile Path: String Stream, line: 1, char: 10\nMessage: no declaration found for element "
         L"'Nobody'"},
        {"malformed", "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>a</Root>",
         L"Fatal Error: \nFile Path: String Stream, line: 1, char: 68\nMessage: expected end of tag 'Name'"},
        {"empty", "",
         L"Fatal Error: \nFile Path: String Stream, line: 1, char: 1\nMessage: invalid document structure"},
    };
    for (const FailureCase_t& failure : cases) {
        SCOPED_TRACE(failure.name);
        const IStringStream_t stream(failure.text, TestSchemas());
        // The whole message is compared, so a change in its layout, its position or the parser's
        // wording shows up here.
        EXPECT_EQ(ParseFailure<Exception_t>(stream), failure.message);
    }
}


TEST(XmlReader, FailuresOfFilesNameTheFullPath) {
    const std::filesystem::path folder = ScratchFolder();
    WriteFile(folder / "bad.xml", "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\">\n<Nom/></Root>");
    const IFileStream_t stream(Wide((folder / "bad.xml").string()), TestSchemas());
    EXPECT_EQ(ParseFailure<Exception_t>(stream),
              L"Error: \nFile Path: " + Wide((folder / "bad.xml").string()) +
                  L", line: 2, char: 7\nMessage: no declaration found for element 'Nom'");

    // A relative path is read and reported from the current folder, whose
    // name may be any bytes (a Latin-1 one, which the report shows with
    // U+FFFD): the document's own error, not a missing file.
    for (const std::filesystem::path& current : {folder, folder / "caf\xe9"}) {
        if (current != folder) {
            std::filesystem::create_directories(current);
            std::filesystem::copy_file(folder / "bad.xml", current / "bad.xml");
        }
        // The current folder belongs to the whole process, so it is put back before the checks.
        // The stream must be created and parsed between the two changes, or the relative name
        // would point elsewhere.
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(current);
        const IFileStream_t relative(L"bad.xml", TestSchemas());
        const std::wstring message = ParseFailure<Exception_t>(relative);
        std::filesystem::current_path(before);
        // The folder with the Latin-1 byte appears altered in the report, so no exact path is
        // expected for it. The prefix check then covers only the fixed head of the message, and
        // the check of the ending covers the rest.
        const std::wstring shown = current == folder ? Wide((folder / "bad.xml").string()) : L"";
        // A search by rfind from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(message.rfind(L"Error: \nFile Path: " + shown, 0), 0u) << Narrow(message);
        EXPECT_TRUE(message.ends_with(L"/bad.xml, line: 2, char: 7\nMessage: no declaration found for element 'Nom'"))
            << Narrow(message);
    }
}

TEST(XmlReader, AMissingFileIsAFatalError) {
    // The path is deliberately never written. Only the severity and the presence of the path are
    // checked, which leaves the rest of the wording open.
    const std::filesystem::path path = ScratchFolder() / "missing.xml";
    const IFileStream_t stream(Wide(path.string()), TestSchemas());
    const std::wstring message = ParseFailure<Exception_t>(stream);
    EXPECT_EQ(message.rfind(L"Fatal Error: ", 0), 0u) << Narrow(message);
    EXPECT_NE(message.find(Wide(path.string())), std::wstring::npos) << Narrow(message);
}

TEST(XmlReader, TheEmptyNamespaceValidatesDocumentsWithoutNamespace) {
    SchemaMap_t schemas;
    schemas[L""].schemaResource = PlainSchema;
    const IStringStream_t valid("<Plain><Value>12</Value></Plain>", schemas);
    EXPECT_FALSE(Reader_t(valid).GetRootElement().GetNamespaceURI().IsSet());
    const IStringStream_t invalid("<Plain><Value>twelve</Value></Plain>", schemas);
    // "<Plain><Value>twelve</Value>" is 28 characters long, so the failure is reported at char 29,
    // just after the end tag of Value.
    EXPECT_EQ(ParseFailure<Exception_t>(invalid),
              L"Error: \nFile Path: String Stream, line: 1, char: 29\nMessage: value 'twelve' does not match regular "
              L"expression facet '[+\\-]?[0-9]+'");
}

TEST(XmlReader, WithoutSchemasADocumentThatNamesNoneIsNotValidated) {
    const IStringStream_t stream("<Anything><Goes>x</Goes></Anything>", SchemaMap_t());
    EXPECT_FALSE(Reader_t(stream).GetRootElement().GetNamespaceURI().IsSet());
    // The plain map of the generated tree bindings works the same way.
    const SchemaResourceMap_t plain = {{TestNs, TestSchema}};
    // The root lacks its required Name and Count. The stream has no schemas, so the exception can
    // come only from the plain map handed to the reader; without validation this document would
    // parse.
    const IStringStream_t invalid("<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"/>", SchemaMap_t());
    EXPECT_THROW(Reader_t(invalid.GetInputSource(), plain), Exception_t);
}

TEST(XmlReader, TheCodePageFollowsTheDeclaredEncodingExactly) {
    // The spelling has to match an accepted name exactly: "UTF-8" gives 65001, but "utf-8" gives
    // no code page although the document still parses. The Latin-1 names map to 1252, the Windows
    // code page, while ISO-8859-15 has none.
    const struct {
        std::string declaration;
        glo::Optional_t<int> codePage;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 65001},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", glo::Optional_t<int>()},
        {"<?xml version=\"1.0\"?>", glo::Optional_t<int>()},
        {"", glo::Optional_t<int>()},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", 20127},
        {"<?xml version=\"1.0\" encoding=\"WINDOWS-1252\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", glo::Optional_t<int>()},
        {"<?xml version=\"1.0\" encoding=\"UTF8\"?>", 65001},
        {"<?xml version=\"1.0\" encoding=\"USASCII\"?>", 20127},
        {"<?xml version=\"1.0\" encoding=\"US_ASCII\"?>", 20127},
        {"<?xml version=\"1.0\" encoding=\"ASCII\"?>", 20127},
        {"<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"ISO_8859-1\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"LATIN1\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"Latin1\"?>", glo::Optional_t<int>()},
        {"<?xml version=\"1.0\" encoding=\"L1\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"CP819\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"IBM819\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", glo::Optional_t<int>()},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.declaration);
        // The rest of the document is plain ASCII, whose bytes are the same in all the encodings
        // listed, so one text serves for each of them.
        const IStringStream_t stream(entry.declaration + "<a/>", SchemaMap_t());
        EXPECT_EQ(Reader_t(stream).GetCodePage(), entry.codePage);
    }
    // A document in UTF-16, little-endian and big-endian.
    for (const auto& [name, codePage] : {std::pair<std::string, int>{"UTF-16LE", 1200}, {"UTF-16BE", 1201}}) {
        const std::string text = "<?xml version=\"1.0\" encoding=\"" + name + "\"?><a/>";
        std::string bytes;
        for (const char c : text) {
            // Every ASCII character becomes two bytes: "<" is 3C 00 in little-endian and 00 3C in
            // big-endian. No byte order mark is written, so the parser has to recognise the
            // encoding from these first bytes. The braces build a string of two characters that
            // keeps the zero byte.
            bytes += name == "UTF-16LE" ? std::string{c, '\0'} : std::string{'\0', c};
        }
        const IStringStream_t stream(bytes, SchemaMap_t());
        EXPECT_EQ(Reader_t(stream).GetCodePage(), glo::Optional_t<int>(codePage)) << name;
    }
}

// Watches a file for being opened, and a local port for connections. The
// port answers every connection by closing it at once, so a reader that did
// fetch from it would fail instead of waiting for an answer for ever.
class Watch_t {
public:
    explicit Watch_t(const std::filesystem::path& file) {
        // Without IN_NONBLOCK the read in FileWasOpened would wait for ever when nothing has
        // touched the file, which is the expected outcome.
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(m_inotify, file.c_str(), IN_OPEN | IN_ACCESS);
        // The listener does not block either, so AcceptOne can also be used to ask whether a
        // connection is waiting.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The port stays zero, which makes bind choose a free one. The number is read back with
        // getsockname for use in Url.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        (void)!::pipe2(m_stop, O_CLOEXEC);
        // The thread starts last because it polls both the listener and the pipe, which must exist
        // by then.
        m_answerer = std::thread([this] { Answer(); });
    }
    // The thread has to be joined before its descriptors are closed, and destroying a std::thread
    // that is still joinable would end the program.
    ~Watch_t() {
        Stop();
        ::close(m_inotify);
        ::close(m_listener);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    std::string Url(const std::string& file) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + file;
    }
    // Any queued event is enough. Reading removes the events it returns, so a second call reports
    // only what has happened since the first.
    bool FileWasOpened() const {
        char buffer[4096];
        return ::read(m_inotify, buffer, sizeof buffer) > 0;
    }
    // This ends the answering thread, so later connections are no longer closed at once. Call it
    // only when all the parsing to be watched is done.
    bool PortWasContacted() {
        Stop();
        // A connection still waiting in the queue counts too.
        return AcceptOne() || m_contacted;
    }

private:
    // It runs on the answering thread, and on the test's thread once the other has been joined.
    // With no connection waiting, accept fails at once and the result is false.
    bool AcceptOne() {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0) {
            return false;
        }
        ::close(connection);
        m_contacted = true;
        return true;
    }
    // The thread sleeps without a time limit until a connection arrives or Stop writes to the
    // pipe. The stop byte ends the loop even if a connection has arrived at the same moment, which
    // is why PortWasContacted looks at the queue once more.
    void Answer() {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        while (::poll(waits, 2, -1) >= 0 && (waits[1].revents & POLLIN) == 0) {
            AcceptOne();
        }
    }
    // PortWasContacted and the destructor both call this. After the first join the thread is no
    // longer joinable, so the second call does nothing.
    void Stop() {
        if (m_answerer.joinable()) {
            (void)!::write(m_stop[1], "x", 1);
            m_answerer.join();
        }
    }

    int m_inotify = -1;
    int m_listener = -1;
    // Answer waits on the first descriptor, the read end; Stop writes to the second.
    int m_stop[2] = {-1, -1};
    unsigned m_port = 0;
    std::atomic<bool> m_contacted{false};
    std::thread m_answerer;
};

TEST(XmlReader, SchemaLocationsInDocumentsAreNeverFetched) {
    const std::filesystem::path folder = ScratchFolder();
    // This schema would accept the document; the embedded one does not.
    WriteFile(folder / "local.xsd",
              "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
              "targetNamespace=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><xs:element name=\"Root\"/>"
              "</xs:schema>");
    // The watch begins after the file is written: it needs an existing file, and the test's own
    // writing would otherwise count as an opening.
    Watch_t watch(folder / "local.xsd");
    const std::string local = "file://" + (folder / "local.xsd").string();
    for (const std::string& location : {local, watch.Url("local.xsd")}) {
        SCOPED_TRACE(location);
        const std::string text =
            "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://www.vorlix.com/xmlschemas/XmlTest/v1 " + location + "\" "
            "xsi:noNamespaceSchemaLocation=\"" + location + "\"><Unknown/></Root>";
        const IStringStream_t validated(text, TestSchemas());
        // The embedded schema decides: it does not know the element that the
        // named one would accept.
        const std::wstring message = ParseFailure<Exception_t>(validated);
        // The column is left out of the comparison because it moves with the length of the
        // location in the text.
        EXPECT_EQ(message.rfind(L"Error: \nFile Path: String Stream, line: 1, char: ", 0), 0u);
        EXPECT_NE(message.find(L"\nMessage: no declaration found for element 'Unknown'"), std::wstring::npos);
        // Without schemas of its own the reader does not load the named one
        // either: the load that leads nowhere is a warning, which does not
        // stop the parse, and nothing is validated.
        const IStringStream_t unvalidated(text, SchemaMap_t());
        EXPECT_EQ(Reader_t(unvalidated).GetRootElement().GetNamespaceURI().Get(), TestNs);
    }
    // Events and connections add up over the loop, so one check at the end covers both locations
    // and both kinds of parse.
    EXPECT_FALSE(watch.FileWasOpened());
    EXPECT_FALSE(watch.PortWasContacted());
}

TEST(XmlReader, SchemaLocationsInDocumentFilesAreNeverFetched) {
    const std::filesystem::path folder = ScratchFolder();
    // Would refuse the extension element below, which the embedded schema
    // accepts laxly.
    WriteFile(folder / "other.xsd",
              "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:other\">"
              "<xs:element name=\"Thing\"><xs:complexType><xs:sequence><xs:element name=\"Needed\"/>"
              "</xs:sequence></xs:complexType></xs:element></xs:schema>");
    Watch_t watch(folder / "other.xsd");
    // Beside the document by a relative name, by its plain path, and on the web.
    const std::string locations[] = {"other.xsd", (folder / "other.xsd").string(), watch.Url("other.xsd")};
    for (const std::string& location : locations) {
        SCOPED_TRACE(location);
        // The document lies in the same folder as other.xsd, so the relative location would lead
        // to the watched file if it were followed.
        const std::filesystem::path document = folder / "document.xml";
        // The attribute lists pairs of namespace and location. Both the foreign namespace and the
        // one of the embedded schema point to the watched schema.
        WriteFile(document,
                  "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xsi:schemaLocation=\"urn:other " + location +
                      " http://www.vorlix.com/xmlschemas/XmlTest/v1 " + location + "\">"
                      "<Name>a</Name><Count>1</Count><Ext><o:Thing xmlns:o=\"urn:other\"/></Ext></Root>");
        const IFileStream_t stream(Wide(document.string()), TestSchemas());
        // A successful parse is evidence in itself: the watched schema demands a Needed child, and
        // the Thing in the document is empty.
        const Reader_t reader(stream);
        EXPECT_EQ(reader.GetRootElement().GetNamespaceURI().Get(), TestNs);
    }
    EXPECT_FALSE(watch.FileWasOpened());
    EXPECT_FALSE(watch.PortWasContacted());
}

TEST(XmlReader, ExternalDtdsAndEntitiesAreNeverRead) {
    const std::filesystem::path folder = ScratchFolder();
    WriteFile(folder / "outside.txt", "secret");
    Watch_t watch(folder / "outside.txt");
    const std::string local = "file://" + (folder / "outside.txt").string();
    // The outside file is named in turn as the external DTD, as a general entity used in the
    // content, and as a parameter entity used inside the DTD. The first two are also tried by way
    // of the port.
    const std::string documents[] = {
        "<!DOCTYPE a SYSTEM \"" + local + "\"><a/>",
        "<!DOCTYPE a SYSTEM \"" + watch.Url("outside.txt") + "\"><a/>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + local + "\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + watch.Url("outside.txt") + "\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + local + "\"> %p;]><a/>",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        const IStringStream_t stream(text, SchemaMap_t());
        // Either the reference leads nowhere and the parse fails, or the
        // document parses without the outside content.
        try {
            const Reader_t reader(stream);
            // An expanded entity would end up in the text content of the root, so the marker word
            // is looked for there, and in the message when the parse fails.
            const std::wstring content = impl::ToWide(reader.GetRootElement().Get()->getTextContent());
            EXPECT_EQ(content.find(L"secret"), std::wstring::npos);
        } catch (const Exception_t& failure) {
            EXPECT_EQ(failure.GetMessage().find(L"secret"), std::wstring::npos);
        }
    }
    EXPECT_FALSE(watch.FileWasOpened());
    EXPECT_FALSE(watch.PortWasContacted());
}

TEST(XmlReader, EntityExpansionIsLimited) {
    std::string text = "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY e0 \"lol\">";
    // Each entity holds ten references to the one before it. Fully expanded, e9 would be a
    // thousand million copies of "lol", about three thousand million characters, from a document
    // of less than a thousand.
    for (int i = 1; i < 10; ++i) {
        text += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            text += "&e" + std::to_string(i - 1) + ";";
        }
        text += "\">";
    }
    text += "]><a>&e9;</a>";
    const IStringStream_t stream(text, SchemaMap_t());
    const std::wstring message = ParseFailure<Exception_t>(stream);
    EXPECT_EQ(message.rfind(L"Fatal Error: ", 0), 0u) << Narrow(message);
}

// A document whose deepest element lies at the depth given (the root is
// at 1): the chain below the root's lax extension holds foreign elements.
std::string NestedDocument(int depth) {
    std::string text = "<Root xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\"><Name>a</Name><Count>7</Count>"
                       "<Ext><d xmlns=\"urn:deep\">";
    // Root is at level 1, Ext at 2 and the first d at 3, so the loop starts at 4. A depth of 3
    // adds nothing; a depth of 256 adds 253 more, which makes 254 elements called d.
    for (int level = 4; level <= depth; ++level) {
        text += "<d>";
    }
    for (int level = 4; level <= depth; ++level) {
        text += "</d>";
    }
    return text + "</d></Ext></Root>";
}

// The code that meets a document's elements later (Xerces' own when it copies
// or releases a subtree, the writers of what was imported) descends one call
// per level: a document nested deeper than any real one is refused as it is
// read, by the reader alone and by a reader with a taker alike.
TEST(XmlReader, DocumentsNestedTooDeeplyAreRefused) {
    // 256 is the last depth accepted and 257 the first refused. The depth of 20000 shows that the
    // refusal also holds far beyond the limit.
    const struct {
        int depth;
        bool refused;
    } cases[] = {{3, false}, {256, false}, {257, true}, {20000, true}};
    // Unlike the parser's own failures, this message has no line and char.
    const std::wstring tooDeep = L"Fatal Error: \nFile Path: String Stream\nMessage: The document is nested deeper "
                                 L"than 256 levels";
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.depth);
        const IStringStream_t stream(NestedDocument(entry.depth), TestSchemas());
        std::size_t taken = 0;
        const auto read = [&] {
            const Reader_t reader(stream.GetInputSource(), SchemaResourceMap_t{{TestNs, TestSchema}},
                                  [&taken](const xercesc::DOMElement& element) {
                                      if (impl::ToWide(element.getLocalName()) != L"d") {
                                          return false;
                                      }
                                      // The innermost d completes first and is taken, then the one
                                      // around it, so each is offered and counted once.
                                      ++taken;
                                      return true;
                                  });
        };
        // The levels an element reader takes count the same.
        RecordingReader_t extension({L"Ext"});
        const auto readExtension = [&] {
            const Reader_t reader(stream.GetInputSource(), SchemaResourceMap_t{{TestNs, TestSchema}},
                                  [](const xercesc::DOMElement&) { return false; }, extension);
        };
        if (entry.refused) {
            EXPECT_EQ(ParseFailure<Exception_t>(stream), tooDeep);
            // The two lambdas have different types, so std::function gives them a common one for
            // the loop.
            for (const auto& parse : {std::function<void()>(read), std::function<void()>(readExtension)}) {
                try {
                    parse();
                    ADD_FAILURE() << "no failure";
                } catch (const Exception_t& failure) {
                    EXPECT_EQ(failure.GetMessage(), tooDeep);
                }
            }
        } else {
            // The reader needs a name here: as a statement, Reader_t(stream) would declare a new
            // variable called stream instead of parsing.
            EXPECT_NO_THROW(Reader_t reader(stream));
            EXPECT_NO_THROW(read());
            // All levels but Root and Ext are d elements, so a depth of 256 gives 254 taken and a
            // depth of 3 gives one.
            EXPECT_EQ(taken, static_cast<std::size_t>(entry.depth - 2));
            EXPECT_NO_THROW(readExtension());
        }
    }
}

TEST(XmlReader, FilesAboveTheSizeLimitAreRefused) {
    const std::filesystem::path path = ScratchFolder() / "huge.xml";
    WriteFile(path, "<a>");
    // Growing the file fills it with zero bytes, so no large content has to be written. One byte
    // above the limit is the smallest size that must be refused.
    std::filesystem::resize_file(path, MaxDocumentFileSize + 1);
    const IFileStream_t stream(Wide(path.string()), SchemaMap_t());
    // The unclosed "<a>" followed by zero bytes is malformed as well, so the exact message shows
    // that the size is what stopped the reader.
    EXPECT_EQ(ParseFailure<Exception_t>(stream),
              L"Fatal Error: \nFile Path: " + Wide(path.string()) +
                  L"\nMessage: The document is larger than 268435456 bytes");
}

}  // namespace
}  // namespace xml::test
