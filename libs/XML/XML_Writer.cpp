/*
 * Serializes a DOM document to a stream as UTF-8 through the load and save interface of Xerces.
 * Writer_t passes each call on to Serializer_t, which configures one serializer at construction
 * and uses it for every Write. A Write lays the document out in a copy, writes the XML declaration
 * itself and then hands over the top-level nodes one by one. Failures can arrive as exceptions or
 * through the error handler, so both are looked at before the stream is completed.
 */
#include "XML_Writer.h"

#include "XML_DomDocument.h"
#include "XML_OStream.h"
#include "XML_XercesInit.h"
#include "impl/XML_DomErrorHandler.h"
#include "impl/XML_WriteCopy.h"
#include "impl/XML_Xerces.h"

#include <xercesc/framework/XMLFormatter.hpp>

#include <string>

namespace xml {

namespace impl {

class Serializer_t {
public:
    explicit Serializer_t(Layout_t layout);
    ~Serializer_t();
    void Write(OStream_t& stream, const xercesc::DOMDocument* document) const;

private:
    void Configure();

    XercesInit_t m_xercesInit;
    Layout_t m_layout;
    // The serializer keeps the address of this handler from Configure on, so the handler must live
    // until the serializer is released, which the destructor body does before members go.
    mutable DomErrorHandler_t m_errorHandler;
    // Comes from the registry and is not released here, unlike the serializer.
    xercesc::DOMImplementationLS* m_implementation = nullptr;
    xercesc::DOMLSSerializer* m_serializer = nullptr;
};

namespace {

constexpr XMLCh kWriterLoadSave[] = u"LS";
constexpr XMLCh Utf8[] = u"UTF-8";

// Sets a parameter only where the serializer accepts that value.
void SetIfPossible(xercesc::DOMConfiguration* config, const XMLCh* name, bool value) {
    // Setting a value the serializer does not support would throw, so an optional parameter is
    // asked about first.
    if (config->canSetParameter(name, value)) {
        config->setParameter(name, value);
    }
}

struct OutputDeleter_t {
    // Xerces DOM objects are given back with release(), not with delete.
    void operator()(xercesc::DOMLSOutput* output) const { output->release(); }
};

}  // namespace

Serializer_t::Serializer_t(Layout_t layout) : m_layout(layout) {
    m_implementation = static_cast<xercesc::DOMImplementationLS*>(
        xercesc::DOMImplementationRegistry::getDOMImplementation(kWriterLoadSave));
    if (m_implementation == nullptr) {
        throw Exception_t(__FILE__, __LINE__, L"Dom LS API not supported");
    }
    m_serializer = Translate(
        [&] { return m_implementation->createLSSerializer(xercesc::XMLPlatformUtils::fgMemoryManager); });
    GLO_ASSERT(m_serializer != nullptr);
    try {
        Translate([&] { Configure(); });
    } catch (...) {
        // A half-built writer is not kept.
        m_serializer->release();
        throw;
    }
}

Serializer_t::~Serializer_t() {
    if (m_serializer != nullptr) {
        // An exception that left a destructor would end the program.
        try {
            m_serializer->release();
        } catch (...) {
            // Releasing reports nothing.
        }
    }
}

void Serializer_t::Configure() {
    using xercesc::XMLUni;
    xercesc::DOMConfiguration* config = m_serializer->getDomConfig();
    // Set without asking, since Write depends on the handler. The parameter is passed as an
    // untyped pointer, so the cast to the interface makes sure that the address is that of the
    // DOMErrorHandler part.
    config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<xercesc::DOMErrorHandler*>(&m_errorHandler));
    SetIfPossible(config, XMLUni::fgDOMWRTSplitCdataSections, false);
    // Attributes that have their value from a default are written out as well.
    SetIfPossible(config, XMLUni::fgDOMWRTDiscardDefaultContent, false);
    // The layout is the copy's (MakeWriteCopy): the pretty printer would put
    // line ends into mixed text as well.
    SetIfPossible(config, XMLUni::fgDOMWRTFormatPrettyPrint, false);
    // Write puts out its own declaration. A byte order mark from the serializer would come too
    // late, after that declaration.
    SetIfPossible(config, XMLUni::fgDOMXMLDeclaration, false);
    SetIfPossible(config, XMLUni::fgDOMWRTBOM, false);
}

void Serializer_t::Write(OStream_t& stream, const xercesc::DOMDocument* document) const {
    GLO_ASSERT(document != nullptr);
    try {
        Translate([&] {
            // The namespace declarations are made in a copy (see MakeWriteCopy).
            const std::unique_ptr<xercesc::DOMDocument, DocumentDeleter_t> copy(MakeWriteCopy(document, m_layout));
            std::unique_ptr<xercesc::DOMLSOutput, OutputDeleter_t> output(m_implementation->createLSOutput());
            // The declaration, the line ends and the serializer all write to this one target, so
            // the order of the calls is the order of the output.
            xercesc::XMLFormatTarget* target = stream.GetFormatTarget();
            output->setByteStream(target);
            output->setEncoding(Utf8);
            // The declaration, then each node of the document on a line of
            // its own.
            const std::string declaration = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"") +
                                            (copy->getXmlStandalone() ? "yes" : "no") + "\" ?>\n";
            target->writeChars(reinterpret_cast<const XMLByte*>(declaration.data()), declaration.size(), nullptr);
            // The top level can hold comments and processing instructions besides the root
            // element. With one comment and a root, the output is the declaration and two nodes,
            // each followed by a line feed.
            for (const xercesc::DOMNode* node = copy->getFirstChild(); node != nullptr; node = node->getNextSibling()) {
                m_serializer->write(node, output.get());
                target->writeChars(reinterpret_cast<const XMLByte*>("\n"), 1, nullptr);
            }
        });
    } catch (const Exception_t&) {
        // The error the handler was told of explains the failure best.
        m_errorHandler.RethrowFailure();
        throw;
    }
    // The result of write() is not looked at above, so an error that was reported to the handler
    // without an exception comes out here.
    m_errorHandler.RethrowFailure();
}

}  // namespace impl

Writer_t::Writer_t(Layout_t layout) : m_serializer(std::make_unique<impl::Serializer_t>(layout)) {}

Writer_t::~Writer_t() = default;

void Writer_t::Write(OStream_t& stream, const DomDocument_t& document) const { Write(stream, document.Get()); }

void Writer_t::Write(OStream_t& stream, const xercesc::DOMDocument* document) const {
    m_serializer->Write(stream, document);
    // Not reached when serializing throws, although part of the text may already have gone to the
    // stream's target by then.
    stream.Complete();
}

}  // namespace xml
