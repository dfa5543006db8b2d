#include "impl/XML_WriteCopy.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xml::impl {

namespace {

std::u16string_view View(const XMLCh* text) { return text == nullptr ? std::u16string_view() : text; }

// The bindings around the node being copied, prefix ("" for the default
// namespace) and namespace URI, innermost last: the source's own strings,
// which live as long as it. Each element's go when its copy is done.
class Scope_t {
public:
    // The namespace the prefix is bound to, or none; below a mark, as it
    // was bound there.
    const std::u16string_view* Find(std::u16string_view prefix) const { return Find(prefix, m_bindings.size()); }
    const std::u16string_view* Find(std::u16string_view prefix, std::size_t mark) const {
        for (std::size_t i = mark; i > 0; --i) {
            if (m_bindings[i - 1].first == prefix) {
                return &m_bindings[i - 1].second;
            }
        }
        return nullptr;
    }
    void Bind(std::u16string_view prefix, std::u16string_view uri) { m_bindings.emplace_back(prefix, uri); }
    std::size_t Mark() const { return m_bindings.size(); }
    void Release(std::size_t mark) { m_bindings.resize(mark); }

private:
    std::vector<std::pair<std::u16string_view, std::u16string_view>> m_bindings;
};

// Declarations to add to one element, in order.
using Declarations_t = std::vector<std::pair<std::u16string, std::u16string_view>>;

// The prefix a declaration binds ("" for the default namespace), or none
// for an attribute that declares nothing.
std::optional<std::u16string_view> DeclaredPrefix(const xercesc::DOMNode* attribute) {
    const std::u16string_view name = View(attribute->getNodeName());
    if (name == u"xmlns") {
        return std::u16string_view();
    }
    if (name.substr(0, 6) == u"xmlns:") {
        return name.substr(6);
    }
    return std::nullopt;
}

void Require(const XMLCh* uri, const XMLCh* prefix, Scope_t& scope, Declarations_t& declarations) {
    const std::u16string_view namespaceUri = View(uri);
    const std::u16string_view key = View(prefix);
    if (namespaceUri.empty() || key == u"xml" || key == u"xmlns") {
        return;
    }
    const std::u16string_view* bound = scope.Find(key);
    if (bound == nullptr || *bound != namespaceUri) {
        declarations.emplace_back(key.empty() ? std::u16string(u"xmlns") : u"xmlns:" + std::u16string(key),
                                  namespaceUri);
        scope.Bind(key, namespaceUri);
    }
}

// The element's own declarations, as written in its attributes, join the
// scope, then those its names need.
Declarations_t Declare(const xercesc::DOMElement* element, Scope_t& scope) {
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    const XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
    for (XMLSize_t i = 0; i < count; ++i) {
        if (const std::optional<std::u16string_view> prefix = DeclaredPrefix(attributes->item(i))) {
            scope.Bind(*prefix, View(attributes->item(i)->getNodeValue()));
        }
    }
    Declarations_t declarations;
    Require(element->getNamespaceURI(), element->getPrefix(), scope, declarations);
    for (XMLSize_t i = 0; i < count; ++i) {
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

// How the content of an element is copied, from the elements around it.
struct Content_t {
    // Within mixed content (or an entity's expansion): every node as it came.
    bool mixed = false;
    // Under xml:space="preserve" (until an xml:space="default").
    bool preserve = false;
};

class Copier_t {
public:
    Copier_t(xercesc::DOMDocument* target, Layout_t layout) : m_target(target), m_layout(layout) {}

    void CopyDocument(const xercesc::DOMDocument* source) {
        for (const xercesc::DOMNode* child = source->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            Copy(child, m_target, 0, Content_t());
        }
    }

private:
    // The node at a depth below the root (the root's own is 0).
    void Copy(const xercesc::DOMNode* node, xercesc::DOMNode* parent, int depth, Content_t content) {
        switch (node->getNodeType()) {
        case xercesc::DOMNode::ELEMENT_NODE:
            CopyElement(static_cast<const xercesc::DOMElement*>(node), parent, depth, content);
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
            content.mixed = true;
            for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;
                 child = child->getNextSibling()) {
                Copy(child, parent, depth, content);
            }
            break;
        default: break;
        }
    }

    // Element content is laid out (Layout_t::Indented): each node on a line
    // of its own, indented by its depth, and the end tag on one of its own;
    // the blanks and line ends the document had there go. Mixed content,
    // comments and processing instructions in text, and all that
    // xml:space="preserve" holds stay exactly as they came, so that a
    // document read and written again neither grows nor changes.
    void CopyContent(const xercesc::DOMElement* element, xercesc::DOMElement* copy, int depth, Content_t content) {
        const bool elementContent = IsElementContent(element);
        const bool layout = m_layout == Layout_t::Indented && !content.mixed && !content.preserve && elementContent;
        content.mixed = content.mixed || !elementContent;
        for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            if (layout && child->getNodeType() == xercesc::DOMNode::TEXT_NODE) {
                continue;
            }
            if (layout) {
                copy->appendChild(m_target->createTextNode(Layout(depth + 1).c_str()));
            }
            Copy(child, copy, depth + 1, content);
        }
        if (layout) {
            const std::u16string end =
                depth == 0 ? u"\n\n" : u"\n" + std::u16string(static_cast<std::size_t>(2 * depth), u' ');
            copy->appendChild(m_target->createTextNode(end.c_str()));
        }
    }

    void CopyElement(const xercesc::DOMElement* element, xercesc::DOMNode* parent, int depth, Content_t content) {
        const std::size_t outer = m_scope.Mark();
        const Declarations_t declarations = Declare(element, m_scope);
        xercesc::DOMElement* copy = m_target->createElement(element->getNodeName());
        for (const auto& [name, uri] : declarations) {
            copy->setAttribute(name.c_str(), std::u16string(uri).c_str());
        }
        const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
            const xercesc::DOMNode* attribute = attributes->item(i);
            if (!RepeatsOuterDeclaration(attribute, outer)) {
                copy->setAttribute(attribute->getNodeName(), attribute->getNodeValue());
            }
            if (xercesc::XMLString::equals(attribute->getNodeName(), u"xml:space")) {
                const std::u16string_view space = View(attribute->getNodeValue());
                content.preserve = space == u"preserve" || (space != u"default" && content.preserve);
            }
        }
        parent->appendChild(copy);
        CopyContent(element, copy, depth, content);
        m_scope.Release(outer);
    }

    // A declaration that binds its prefix as the elements around it already
    // do (no default namespace counts as xmlns=""): it says nothing new. The
    // bindings around it are those of the scope up to the mark.
    bool RepeatsOuterDeclaration(const xercesc::DOMNode* attribute, std::size_t outer) const {
        const std::optional<std::u16string_view> prefix = DeclaredPrefix(attribute);
        if (!prefix) {
            return false;
        }
        const std::u16string_view* bound = m_scope.Find(*prefix, outer);
        const std::u16string_view uri = View(attribute->getNodeValue());
        return bound != nullptr ? *bound == uri : prefix->empty() && uri.empty();
    }

    xercesc::DOMDocument* m_target;
    Layout_t m_layout;
    Scope_t m_scope;
};

}  // namespace

xercesc::DOMDocument* MakeWriteCopy(const xercesc::DOMDocument* source, Layout_t layout) {
    std::unique_ptr<xercesc::DOMDocument, DocumentDeleter_t> target(
        xercesc::DOMImplementation::getImplementation()->createDocument());
    target->setXmlStandalone(source->getXmlStandalone());
    Copier_t(target.get(), layout).CopyDocument(source);
    return target.release();
}

}  // namespace xml::impl
