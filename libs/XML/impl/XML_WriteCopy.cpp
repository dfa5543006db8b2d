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

class Copier_t {
public:
    explicit Copier_t(xercesc::DOMDocument* target) : m_target(target) {}

    void CopyChildren(const xercesc::DOMNode* source, xercesc::DOMNode* parent, const Scope_t& scope) {
        const bool hasElements = HasElementChild(source);
        std::u16string text;
        for (const xercesc::DOMNode* child = source->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            // Adjacent texts are written as one.
            if (child->getNodeType() == xercesc::DOMNode::TEXT_NODE) {
                text += Text(child->getNodeValue());
                continue;
            }
            AppendText(text, child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE, parent);
            Copy(child, parent, scope);
        }
        AppendText(text, hasElements, parent);
    }

private:
    void Copy(const xercesc::DOMNode* node, xercesc::DOMNode* parent, const Scope_t& scope) {
        switch (node->getNodeType()) {
        case xercesc::DOMNode::ELEMENT_NODE:
            CopyElement(static_cast<const xercesc::DOMElement*>(node), parent, scope);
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
            CopyChildren(node, parent, scope);
            break;
        default: break;
        }
    }

    // Pretty printing puts a line end and indentation before every element
    // and before the end tag of an element with element children. Where text
    // stands before such a place, that layout is taken off again first, so
    // that a document read and rewritten keeps its text instead of growing.
    void AppendText(std::u16string& text, bool beforeLayout, xercesc::DOMNode* parent) {
        if (beforeLayout) {
            std::size_t end = text.size();
            while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\n')) {
                --end;
            }
            const std::size_t lineEnd = text.find(u'\n', end);
            if (lineEnd != std::u16string::npos) {
                text.erase(lineEnd);
            }
        }
        if (!text.empty()) {
            parent->appendChild(m_target->createTextNode(text.c_str()));
        }
        text.clear();
    }

    static bool HasElementChild(const xercesc::DOMNode* node) {
        for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
                return true;
            }
        }
        return false;
    }

    void CopyElement(const xercesc::DOMElement* element, xercesc::DOMNode* parent, Scope_t scope) {
        const Declarations_t declarations = Declare(element, scope);
        xercesc::DOMElement* copy = m_target->createElement(element->getNodeName());
        for (const auto& [name, uri] : declarations) {
            copy->setAttribute(name.c_str(), uri.c_str());
        }
        const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
            const xercesc::DOMNode* attribute = attributes->item(i);
            copy->setAttribute(attribute->getNodeName(), attribute->getNodeValue());
        }
        parent->appendChild(copy);
        CopyChildren(element, copy, scope);
    }

    xercesc::DOMDocument* m_target;
};

}  // namespace

xercesc::DOMDocument* MakeWriteCopy(const xercesc::DOMDocument* source) {
    std::unique_ptr<xercesc::DOMDocument, DocumentDeleter_t> target(
        xercesc::DOMImplementation::getImplementation()->createDocument());
    target->setXmlStandalone(source->getXmlStandalone());
    Copier_t(target.get()).CopyChildren(source, target.get(), Scope_t());
    return target.release();
}

}  // namespace xml::impl
