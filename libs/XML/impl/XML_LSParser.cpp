#include "impl/XML_LSParser.h"

#include "XML_IStream.h"

#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/DOMLSParserImpl.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <string>

namespace xml::impl {

namespace {

constexpr XMLCh LoadSave[] = u"LS";
// Repeated entity expansion beyond this stops the parse (fatal error).
constexpr XMLSize_t EntityExpansionLimit = 10000;
// Elements nested deeper than this stop the parse (fatal error). Xerces
// copies and releases a subtree, and the writers of imported content write
// it, one call per level, so that a document nested deeply enough would
// overflow the stack; the formats we read nest a dozen levels at most.
constexpr unsigned MaxElementDepth = 256;

}  // namespace

// Offers every completed element to the taker, if any; a taken one is
// dropped from the document (the parser releases it, and the document reuses
// its memory).
class ElementFilter_t : public xercesc::DOMLSParserFilter {
public:
    explicit ElementFilter_t(const ElementTaker_t* take) : m_take(take) {}

    FilterAction acceptNode(xercesc::DOMNode* node) override {
        auto* element = static_cast<xercesc::DOMElement*>(node);
        if (m_take == nullptr || !(*m_take)(*element)) {
            return FILTER_ACCEPT;
        }
        ReleaseAttributes(element);
        return FILTER_REJECT;
    }
    FilterAction startElement(xercesc::DOMElement*) override { return FILTER_ACCEPT; }
    xercesc::DOMNodeFilter::ShowType getWhatToShow() const override { return xercesc::DOMNodeFilter::SHOW_ELEMENT; }

private:
    // Releasing a namespaced element leaves its attributes (nodes, values
    // and their buffers) in the document's memory for good; released here,
    // the document reuses them for the attributes of the elements to come,
    // so that a long run of taken elements no longer grows the document.
    static void ReleaseAttributes(xercesc::DOMElement* taken) {
        // Walked without recursion: the content of extensions may nest
        // deeper than the stack would allow.
        xercesc::DOMElement* element = taken;
        while (element != nullptr) {
            ReleaseOwnAttributes(element);
            xercesc::DOMElement* next = element->getFirstElementChild();
            while (next == nullptr && element != taken) {
                next = element->getNextElementSibling();
                if (next == nullptr) {
                    element = static_cast<xercesc::DOMElement*>(element->getParentNode());
                }
            }
            element = next;
        }
    }

    static void ReleaseOwnAttributes(xercesc::DOMElement* element) {
        xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
        // Counted once: a removed attribute with a default comes back as a
        // new node, which the document keeps as before.
        for (XMLSize_t i = attributes != nullptr ? attributes->getLength() : 0; i > 0; --i) {
            auto* attribute = static_cast<xercesc::DOMAttr*>(attributes->item(i - 1));
            if (attribute != nullptr) {
                element->removeAttributeNode(attribute)->release();
            }
        }
    }

    const ElementTaker_t* m_take;
};

// The parser's DOM builder, which counts the depth of the open elements
// against the limit and hands the elements an element reader takes to it
// instead of building them: nodes cost the document far more than reading
// the same content straight from the parser's events.
class DomBuilder_t : public xercesc::DOMLSParserImpl {
public:
    explicit DomBuilder_t(xercesc::MemoryManager* manager) : xercesc::DOMLSParserImpl(nullptr, manager, nullptr) {}
    ~DomBuilder_t() override = default;

    // For the parse to come.
    void Begin(const xercesc::DOMLSInput* source, ElementReader_t* read) {
        m_source = source;
        m_read = read;
        m_depth = 0;
        m_readDepth = 0;
        m_ignoredWhitespace = false;
    }

    bool IgnoredWhitespace() const { return m_ignoredWhitespace; }

    void startElement(const xercesc::XMLElementDecl& declaration, const unsigned int uriId, const XMLCh* const prefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, const XMLSize_t count,
                      const bool isEmpty, const bool isRoot) override {
        if (++m_depth > MaxElementDepth) {
            ThrowFatalError(__FILE__, __LINE__, ToWide(m_source->getSystemId()),
                            L"The document is nested deeper than " + std::to_wstring(MaxElementDepth) + L" levels");
        }
        if (m_readDepth == 0 &&
            (m_read == nullptr || isRoot || !m_read->Take(*fCurrentParent, UriText(uriId), declaration.getBaseName()))) {
            xercesc::DOMLSParserImpl::startElement(declaration, uriId, prefix, attributes, count, isEmpty, isRoot);
            return;
        }
        ++m_readDepth;
        m_attributes.clear();
        for (XMLSize_t i = 0; i < count; ++i) {
            const xercesc::XMLAttr* attribute = attributes.elementAt(i);
            // As the document holds them: a bare "xmlns" in the namespace of
            // namespace declarations too ("o:xmlns" is no declaration).
            const unsigned int id = xercesc::XMLString::equals(attribute->getQName(), xercesc::XMLUni::fgXMLNSString)
                                        ? fScanner->getXMLNSNamespaceId()
                                        : attribute->getURIId();
            m_attributes.push_back({UriText(id), attribute->getQName(), attribute->getName(), attribute->getValue()});
        }
        // The declaration is shared by every occurrence; the prefix is this
        // one's.
        m_name.clear();
        if (prefix != nullptr && *prefix != 0) {
            m_name += prefix;
            m_name += u':';
        }
        m_name += declaration.getBaseName();
        m_read->Start(UriText(uriId), m_name.c_str(), declaration.getBaseName(), m_attributes.data(),
                      m_attributes.size());
        if (isEmpty) {
            endElement(declaration, uriId, isRoot, prefix);
        }
    }

    void endElement(const xercesc::XMLElementDecl& declaration, const unsigned int uriId, const bool isRoot,
                    const XMLCh* const prefix) override {
        --m_depth;
        if (m_readDepth == 0) {
            xercesc::DOMLSParserImpl::endElement(declaration, uriId, isRoot, prefix);
            return;
        }
        --m_readDepth;
        m_read->End();
    }

    void docCharacters(const XMLCh* const text, const XMLSize_t length, const bool cdata) override {
        if (m_readDepth == 0) {
            xercesc::DOMLSParserImpl::docCharacters(text, length, cdata);
        } else {
            m_read->Text(text, length, cdata);
        }
    }

    // Inside a taken element, what the document would not show (white space
    // the schema ignores, comments, the bounds of entity references, whose
    // text comes as text) is left out; a processing instruction, a node of
    // the document, goes to the reader.
    void ignorableWhitespace(const XMLCh* const text, const XMLSize_t length, const bool cdata) override {
        if (m_readDepth == 0) {
            // Inside the root: the prolog's and the epilog's come this way
            // too.
            m_ignoredWhitespace = m_ignoredWhitespace || m_depth > 0;
            xercesc::DOMLSParserImpl::ignorableWhitespace(text, length, cdata);
        }
    }
    void docComment(const XMLCh* const comment) override {
        if (m_readDepth == 0) {
            xercesc::DOMLSParserImpl::docComment(comment);
        }
    }
    void docPI(const XMLCh* const target, const XMLCh* const data) override {
        if (m_readDepth == 0) {
            xercesc::DOMLSParserImpl::docPI(target, data);
        } else {
            m_read->ProcessingInstruction(target, data);
        }
    }
    void startEntityReference(const xercesc::XMLEntityDecl& entity) override {
        if (m_readDepth == 0) {
            xercesc::DOMLSParserImpl::startEntityReference(entity);
        }
    }
    void endEntityReference(const xercesc::XMLEntityDecl& entity) override {
        if (m_readDepth == 0) {
            xercesc::DOMLSParserImpl::endEntityReference(entity);
        }
    }

private:
    const XMLCh* UriText(unsigned int id) const {
        return id == fScanner->getEmptyNamespaceId() ? nullptr : fScanner->getURIText(id);
    }

    const xercesc::DOMLSInput* m_source = nullptr;
    ElementReader_t* m_read = nullptr;
    unsigned m_depth = 0;
    unsigned m_readDepth = 0;
    bool m_ignoredWhitespace = false;
    std::vector<ReadAttribute_t> m_attributes;
    std::u16string m_name;
};

LSParser_t::LSParser_t() {
    auto* implementation = xercesc::DOMImplementationRegistry::getDOMImplementation(LoadSave);
    if (implementation == nullptr) {
        throw Exception_t(__FILE__, __LINE__, L"Dom LS API not supported");
    }
    m_securityManager.setEntityExpansionLimit(EntityExpansionLimit);
    // Made as the implementation makes its own (a synchronous builder with
    // the library's memory manager and no grammar pool).
    m_parser = Translate([&] {
        return new (xercesc::XMLPlatformUtils::fgMemoryManager) DomBuilder_t(xercesc::XMLPlatformUtils::fgMemoryManager);
    });
    GLO_ASSERT(m_parser != nullptr);
    try {
        Translate([&] { Configure(); });
    } catch (...) {
        // A half-built parser is not kept.
        m_parser->release();
        throw;
    }
}

void LSParser_t::Configure() {
    xercesc::DOMConfiguration* config = m_parser->getDomConfig();
    config->setParameter(xercesc::XMLUni::fgDOMErrorHandler, &m_errorHandler);
    config->setParameter(xercesc::XMLUni::fgDOMResourceResolver, &m_resolver);
    config->setParameter(xercesc::XMLUni::fgDOMComments, false);
    // Nothing outside the document is read: the resolver answers every
    // request with an empty source, and these keep the parser from
    // looking further on its own.
    config->setParameter(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    config->setParameter(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    config->setParameter(xercesc::XMLUni::fgXercesSecurityManager, &m_securityManager);
}

void LSParser_t::KeepComments() {
    Translate([&] { m_parser->getDomConfig()->setParameter(xercesc::XMLUni::fgDOMComments, true); });
}

LSParser_t::~LSParser_t() {
    if (m_parser != nullptr) {
        try {
            m_parser->release();
        } catch (...) {
            // Releasing reports nothing.
        }
    }
}

xercesc::DOMDocument* LSParser_t::Parse(const xercesc::DOMLSInput* source, const SchemaList_t& schemas,
                                        const ElementTaker_t* take, ElementReader_t* read) {
    // The filter lives for this parse only: the source, the taker and the
    // reader are the caller's.
    m_filter = std::make_unique<ElementFilter_t>(take);
    m_parser->Begin(source, read);
    m_parser->setFilter(m_filter.get());
    struct FilterEnd_t {
        xercesc::DOMLSParser* parser;
        ~FilterEnd_t() { parser->setFilter(nullptr); }
    } filterEnd{m_parser};
    xercesc::DOMDocument* document = nullptr;
    try {
        document = ParseWith(source, schemas);
    } catch (const Exception_t&) {
        // The error the handler was told of explains the failure best.
        m_errorHandler.RethrowFailure();
        throw;
    }
    GLO_ASSERT(document != nullptr);
    GLO_ASSERT(document->getDocumentElement() != nullptr);
    return document;
}

bool LSParser_t::IgnoredWhitespace() const { return m_parser->IgnoredWhitespace(); }

xercesc::DOMDocument* LSParser_t::AdoptDocument() {
    xercesc::DOMDocument* document = m_parser->adoptDocument();
    GLO_ASSERT(document != nullptr);
    return document;
}

xercesc::DOMDocument* LSParser_t::ParseWith(const xercesc::DOMLSInput* source, const SchemaList_t& schemas) {
    using xercesc::XMLUni;
    return Translate([&] {
        m_parser->resetDocumentPool();
        xercesc::DOMConfiguration* config = m_parser->getDomConfig();
        config->setParameter(XMLUni::fgDOMNamespaces, true);
        if (!schemas.empty()) {
            config->setParameter(XMLUni::fgDOMValidate, true);
            config->setParameter(XMLUni::fgXercesSchema, true);
            config->setParameter(XMLUni::fgXercesSchemaFullChecking, true);
            config->setParameter(XMLUni::fgDOMElementContentWhitespace, false);
            config->setParameter(XMLUni::fgXercesUseCachedGrammarInParse, true);
            config->setParameter(XMLUni::fgXercesCacheGrammarFromParse, true);
            config->setParameter(XMLUni::fgDOMDatatypeNormalization, true);
            m_parser->resetCachedGrammarPool();
            LoadSchemas(schemas);
        } else {
            config->setParameter(XMLUni::fgDOMValidateIfSchema, true);
        }
        xercesc::DOMDocument* parsed = m_parser->parse(source);
        m_errorHandler.RethrowFailure();
        return parsed;
    });
}

void LSParser_t::LoadSchemas(const SchemaList_t& schemas) {
    for (const auto& [uri, resource] : schemas) {
        const IResourceStream_t schema(static_cast<std::uint32_t>(resource), L"XSD");
        m_parser->loadGrammar(schema.GetInputSource(), xercesc::Grammar::SchemaGrammarType, true);
        m_errorHandler.RethrowFailure();
        if (uri.empty()) {
            m_parser->getDomConfig()->setParameter(xercesc::XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
                                                   u"");
        }
    }
}

}  // namespace xml::impl
