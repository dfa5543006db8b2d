#include "impl/XML_WriteCopy.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xml::impl {

namespace {

// Prefix ("" for the default namespace) to namespace URI.
using Scope_t = std::map<std::u16string, std::u16string>;
// Declarations to add to one element, in order.
using Declarations_t = std::vector<std::pair<std::u16string, std::u16string>>;

std::u16string Text(const XMLCh* text) { return text == nullptr ? std::u16string() : std::u16string(text); }

std::u16string DeclarationName(const std::u16string& prefix) {
    return prefix.empty() ? std::u16string(u"xmlns") : u"xmlns:" + prefix;
}

// The element's own declarations, as written in its attributes.
void TakeDeclarations(const xercesc::DOMElement* element, Scope_t& scope) {
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
        const xercesc::DOMNode* attribute = attributes->item(i);
        const std::u16string name = Text(attribute->getNodeName());
        if (name == u"xmlns") {
            scope[u""] = Text(attribute->getNodeValue());
        } else if (name.rfind(u"xmlns:", 0) == 0) {
            scope[name.substr(6)] = Text(attribute->getNodeValue());
        }
    }
}

void Require(const XMLCh* uri, const XMLCh* prefix, Scope_t& scope, Declarations_t& declarations) {
    const std::u16string namespaceUri = Text(uri);
    const std::u16string key = Text(prefix);
    if (namespaceUri.empty() || key == u"xml" || key == u"xmlns") {
        return;
    }
    const auto bound = scope.find(key);
    if (bound == scope.end() || bound->second != namespaceUri) {
        declarations.emplace_back(DeclarationName(key), namespaceUri);
        scope[key] = namespaceUri;
    }
}

Declarations_t Declare(const xercesc::DOMElement* element, Scope_t& scope) {
    TakeDeclarations(element, scope);
    Declarations_t declarations;
    Require(element->getNamespaceURI(), element->getPrefix(), scope, declarations);
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
        const xercesc::DOMNode* attribute = attributes->item(i);
        if (attribute->getPrefix() != nullptr) {
            Require(attribute->getNamespaceURI(), attribute->getPrefix(), scope, declarations);
        }
    }
    return declarations;
}

bool IsLayoutSpace(XMLCh c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Whether the element's content is elements alone, with only blanks, tabs
// and line ends between them: then that room is layout, which the copy lays
// anew. Any other content is the document's own and stays as it came.
bool IsElementContent(const xercesc::DOMNode* element) {
    bool elements = false;
    for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        switch (child->getNodeType()) {
        case xercesc::DOMNode::ELEMENT_NODE:
            elements = true;
            break;
        case xercesc::DOMNode::TEXT_NODE:
            for (const XMLCh* c = child->getNodeValue(); c != nullptr && *c != 0; ++c) {
                if (!IsLayoutSpace(*c)) {
                    return false;
                }
            }
            break;
        case xercesc::DOMNode::COMMENT_NODE:
        case xercesc::DOMNode::PROCESSING_INSTRUCTION_NODE:
            break;
        default:
            return false;  // CDATA, an entity's expansion: text of the document's own
        }
    }
    return elements;
}

// A line end and two blanks a level before a node at that depth below the
// root, with an empty line before the root's children (as Xerces' pretty
// printer lays documents out).
std::u16string Layout(int depth) {
    return u"\n" + std::u16string(depth == 1 ? u"\n" : u"") + std::u16string(static_cast<std::size_t>(2 * depth), u' ');
}

class Copier_t {
public:
    explicit Copier_t(xercesc::DOMDocument* target) : m_target(target) {}

    void CopyDocument(const xercesc::DOMDocument* source) {
        for (const xercesc::DOMNode* child = source->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            Copy(child, m_target, Scope_t(), 0, false);
        }
    }

private:
    // The node at a depth below the root (the root's own is 0); below an
    // element whose content is the document's own, everything is copied as
    // it is.
    void Copy(const xercesc::DOMNode* node, xercesc::DOMNode* parent, const Scope_t& scope, int depth, bool asItIs) {
        switch (node->getNodeType()) {
        case xercesc::DOMNode::ELEMENT_NODE:
            CopyElement(static_cast<const xercesc::DOMElement*>(node), parent, scope, depth, asItIs);
            break;
        case xercesc::DOMNode::TEXT_NODE:
            parent->appendChild(m_target->createTextNode(node->getNodeValue()));
            break;
        case xercesc::DOMNode::CDATA_SECTION_NODE:
            parent->appendChild(m_target->createCDATASection(node->getNodeValue()));
            break;
        case xercesc::DOMNode::COMMENT_NODE:
            parent->appendChild(m_target->createComment(node->getNodeValue()));
            break;
        case xercesc::DOMNode::PROCESSING_INSTRUCTION_NODE:
            parent->appendChild(m_target->createProcessingInstruction(node->getNodeName(), node->getNodeValue()));
            break;
        case xercesc::DOMNode::ENTITY_REFERENCE_NODE:
            // The expansion stands in the reference's place.
            for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;
                 child = child->getNextSibling()) {
                Copy(child, parent, scope, depth, true);
            }
            break;
        default: break;
        }
    }

    // Element content is laid out: each node on a line of its own, indented
    // by its depth, and the end tag on one of its own; the blanks and line
    // ends the document had there go. Mixed content, comments and
    // processing instructions in text stay exactly as they came, so that a
    // document read and written again neither grows nor changes.
    void CopyContent(const xercesc::DOMElement* element, xercesc::DOMElement* copy, const Scope_t& scope, int depth,
                     bool asItIs) {
        const bool layout = !asItIs && IsElementContent(element);
        for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            if (layout && child->getNodeType() == xercesc::DOMNode::TEXT_NODE) {
                continue;
            }
            if (layout) {
                copy->appendChild(m_target->createTextNode(Layout(depth + 1).c_str()));
            }
            Copy(child, copy, scope, depth + 1, !layout);
        }
        if (layout) {
            const std::u16string end =
                depth == 0 ? u"\n\n" : u"\n" + std::u16string(static_cast<std::size_t>(2 * depth), u' ');
            copy->appendChild(m_target->createTextNode(end.c_str()));
        }
    }

    void CopyElement(const xercesc::DOMElement* element, xercesc::DOMNode* parent, Scope_t scope, int depth,
                     bool asItIs) {
        const Scope_t outer = scope;
        const Declarations_t declarations = Declare(element, scope);
        xercesc::DOMElement* copy = m_target->createElement(element->getNodeName());
        for (const auto& [name, uri] : declarations) {
            copy->setAttribute(name.c_str(), uri.c_str());
        }
        const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
            const xercesc::DOMNode* attribute = attributes->item(i);
            if (!RepeatsOuterDeclaration(attribute, outer)) {
                copy->setAttribute(attribute->getNodeName(), attribute->getNodeValue());
            }
        }
        parent->appendChild(copy);
        CopyContent(element, copy, scope, depth, asItIs);
    }

    // A declaration that binds its prefix as the elements around it already
    // do (no default namespace counts as xmlns=""): it says nothing new.
    static bool RepeatsOuterDeclaration(const xercesc::DOMNode* attribute, const Scope_t& outer) {
        const std::u16string name = Text(attribute->getNodeName());
        std::u16string prefix;
        if (name.rfind(u"xmlns:", 0) == 0) {
            prefix = name.substr(6);
        } else if (name != u"xmlns") {
            return false;
        }
        const auto bound = outer.find(prefix);
        const std::u16string uri = Text(attribute->getNodeValue());
        return bound != outer.end() ? bound->second == uri : prefix.empty() && uri.empty();
    }

    xercesc::DOMDocument* m_target;
};

}  // namespace

xercesc::DOMDocument* MakeWriteCopy(const xercesc::DOMDocument* source) {
    std::unique_ptr<xercesc::DOMDocument, DocumentDeleter_t> target(
        xercesc::DOMImplementation::getImplementation()->createDocument());
    target->setXmlStandalone(source->getXmlStandalone());
    Copier_t(target.get()).CopyDocument(source);
    return target.release();
}

}  // namespace xml::impl
