#include "XML_Utilities.h"

#include "XML_XercesInit.h"
#include "impl/XML_Xerces.h"

#include <xercesc/util/regx/RegularExpression.hpp>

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

}  // namespace xml
