#include "impl/XML_LSParser.h"

#include "XML_IStream.h"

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

// Counts the depth of the open elements against the limit, and offers every
// completed element to the taker, if any; a taken one is dropped from the
// document (the parser releases it, and the document reuses its memory).
class ElementFilter_t : public xercesc::DOMLSParserFilter {
public:
    ElementFilter_t(const xercesc::DOMLSInput* source, const ElementTaker_t* take) : m_source(source), m_take(take) {}

    FilterAction acceptNode(xercesc::DOMNode* node) override {
        // Every element the parser started ends here (this filter accepts
        // them all at their start).
        --m_depth;
        auto* element = static_cast<xercesc::DOMElement*>(node);
        if (m_take == nullptr || !(*m_take)(*element)) {
            return FILTER_ACCEPT;
        }
        ReleaseAttributes(element);
        return FILTER_REJECT;
    }
    FilterAction startElement(xercesc::DOMElement*) override {
        if (++m_depth > MaxElementDepth) {
            ThrowFatalError(__FILE__, __LINE__, ToWide(m_source->getSystemId()),
                            L"The document is nested deeper than " + std::to_wstring(MaxElementDepth) + L" levels");
        }
        return FILTER_ACCEPT;
    }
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

    const xercesc::DOMLSInput* m_source;
    const ElementTaker_t* m_take;
    unsigned m_depth = 0;
};

LSParser_t::LSParser_t() {
    auto* implementation = xercesc::DOMImplementationRegistry::getDOMImplementation(LoadSave);
    if (implementation == nullptr) {
        throw Exception_t(__FILE__, __LINE__, L"Dom LS API not supported");
    }
    m_securityManager.setEntityExpansionLimit(EntityExpansionLimit);
    m_parser = Translate([&] {
        return implementation->createLSParser(xercesc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                              xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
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
                                        const ElementTaker_t* take) {
    // The filter lives for this parse only: the source and the taker are the
    // caller's.
    m_filter = std::make_unique<ElementFilter_t>(source, take);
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
