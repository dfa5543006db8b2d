#include "XML_Utilities.h"

#include "XML_XercesInit.h"
#include "impl/XML_Xerces.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/regx/RegularExpression.hpp>

#include <map>

namespace xml {

namespace {

std::wstring ChildTag(const xercesc::DOMNode* node, const std::wstring& name) {
    const XMLCh* prefix = node->getPrefix();
    return prefix == nullptr || prefix[0] == 0 ? name : impl::ToWide(prefix) + L":" + name;
}

// Visits the element children whose tag is the one wanted until the visitor
// says stop. The children are walked from sibling to sibling: a node list's
// item(i) walks from the first child each time, which makes a parent of n
// children cost n * n steps.
template <typename Visit_t>
void ForEachChild(const xercesc::DOMNode* node, const std::wstring& name, Visit_t&& visit) {
    GLO_ASSERT(node != nullptr);
    const impl::XStr_t tag(ChildTag(node, name));
    for (xercesc::DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
            xercesc::XMLString::equals(child->getNodeName(), tag.c_str()) &&
            !visit(static_cast<xercesc::DOMElement*>(child))) {
            return;
        }
    }
}

}  // namespace

xercesc::DOMElement* FindChildElement(const xercesc::DOMNode* node, const std::wstring& name) {
    xercesc::DOMElement* found = nullptr;
    ForEachChild(node, name, [&](xercesc::DOMElement* child) {
        found = child;
        return false;
    });
    return found;
}

std::vector<xercesc::DOMElement*> FindChildElements(const xercesc::DOMNode* node, const std::wstring& name) {
    std::vector<xercesc::DOMElement*> found;
    ForEachChild(node, name, [&](xercesc::DOMElement* child) {
        found.push_back(child);
        return true;
    });
    return found;
}

xercesc::DOMElement* FindChildElement(const xercesc::DOMElement* element, const std::wstring& name) {
    return FindChildElement(static_cast<const xercesc::DOMNode*>(element), name);
}

std::vector<xercesc::DOMElement*> FindChildElements(const xercesc::DOMElement* element, const std::wstring& name) {
    return FindChildElements(static_cast<const xercesc::DOMNode*>(element), name);
}

xercesc::DOMAttr* FindAttribute(const xercesc::DOMElement* element, const std::wstring& name) {
    GLO_ASSERT(element != nullptr);
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    if (attributes == nullptr) {
        return nullptr;
    }
    xercesc::DOMNode* attribute = attributes->getNamedItem(impl::XStr_t(name));
    return static_cast<xercesc::DOMAttr*>(attribute);
}

bool MatchesPattern(const std::wstring& value, const std::wstring& pattern) {
    const XercesInit_t xercesInit;
    return impl::Translate([&] {
        const xercesc::RegularExpression expression(impl::XStr_t(pattern).c_str(), u"X");
        return expression.matches(impl::XStr_t(value).c_str());
    });
}

void DeclareNamespacesInScope(xercesc::DOMElement* element) {
    GLO_ASSERT(element != nullptr);
    static constexpr XMLCh XmlnsUri[] = u"http://www.w3.org/2000/xmlns/";
    const auto declared = [](const xercesc::DOMElement* on, const std::u16string& name) {
        return on->getAttributeNodeNS(XmlnsUri, name.empty() ? u"xmlns" : name.c_str()) != nullptr;
    };
    // Prefix ("" for the default namespace) to its nearest binding above.
    std::map<std::u16string, std::u16string> scope;
    for (const xercesc::DOMNode* above = element->getParentNode();
         above != nullptr && above->getNodeType() == xercesc::DOMNode::ELEMENT_NODE; above = above->getParentNode()) {
        const xercesc::DOMNamedNodeMap* attributes = above->getAttributes();
        for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
            const xercesc::DOMNode* attribute = attributes->item(i);
            if (!xercesc::XMLString::equals(attribute->getNamespaceURI(), XmlnsUri)) {
                continue;
            }
            const XMLCh* prefix = attribute->getPrefix();
            const std::u16string key = prefix == nullptr || prefix[0] == 0 ? u"" : std::u16string(attribute->getLocalName());
            scope.emplace(key, attribute->getNodeValue());
        }
    }
    scope.emplace(u"", u"");
    for (const auto& [prefix, uri] : scope) {
        if (!declared(element, prefix)) {
            const std::u16string name = prefix.empty() ? u"xmlns" : u"xmlns:" + prefix;
            element->setAttributeNS(XmlnsUri, name.c_str(), uri.c_str());
        }
    }
}

}  // namespace xml
