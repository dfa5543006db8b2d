#include "XML_Utilities.h"

#include "XML_XercesInit.h"
#include "impl/XML_Xerces.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/regx/RegularExpression.hpp>

#include <algorithm>
#include <string_view>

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

namespace {

constexpr XMLCh XmlnsUri[] = u"http://www.w3.org/2000/xmlns/";

// Prefixes as the document holds them (its strings stay while it lives).
using Prefixes_t = std::vector<std::u16string_view>;

std::u16string_view View(const XMLCh* text) { return text == nullptr ? std::u16string_view() : text; }

bool Contains(const Prefixes_t& prefixes, std::u16string_view prefix) {
    return std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end();
}

bool IsDeclaration(const xercesc::DOMNode* attribute) {
    return xercesc::XMLString::equals(attribute->getNamespaceURI(), XmlnsUri);
}

// The prefix a declaration binds ("" for the default namespace).
std::u16string_view DeclaredPrefix(const xercesc::DOMNode* declaration) {
    return View(declaration->getPrefix()).empty() ? std::u16string_view() : View(declaration->getLocalName());
}

// The prefixes an element's subtree takes from the elements above it: those
// of its element and attribute names, and every "prefix:" written in an
// attribute value or a text (a QName there, such as xsi:type="xs:int", is
// told from other text by nothing but its scope, so each such word counts),
// unless an element of the subtree around the use binds that prefix itself.
// The walk goes from node to node, not down the call stack, however deep
// the content.
Prefixes_t PrefixesTakenFromAbove(const xercesc::DOMElement* element) {
    Prefixes_t taken;
    // Prefixes bound within the subtree around the node, innermost last, and
    // where each open element's own begin.
    Prefixes_t bound;
    std::vector<std::size_t> opened;
    const auto use = [&](std::u16string_view prefix) {
        if (!prefix.empty() && prefix != u"xml" && prefix != u"xmlns" && !Contains(bound, prefix) &&
            !Contains(taken, prefix)) {
            taken.push_back(prefix);
        }
    };
    // Each run of name characters that a colon ends.
    const auto useWords = [&](const XMLCh* text) {
        const std::u16string_view value = View(text);
        for (std::size_t colon = value.find(u':'); colon != std::u16string_view::npos;
             colon = value.find(u':', colon + 1)) {
            std::size_t start = colon;
            while (start > 0 && xercesc::XMLChar1_0::isNCNameChar(value[start - 1])) {
                --start;
            }
            use(value.substr(start, colon - start));
        }
    };
    const auto enter = [&](const xercesc::DOMNode* node) {
        switch (node->getNodeType()) {
        case xercesc::DOMNode::ELEMENT_NODE: {
            opened.push_back(bound.size());
            const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
            const XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                if (IsDeclaration(attributes->item(i))) {
                    bound.push_back(DeclaredPrefix(attributes->item(i)));
                }
            }
            use(View(node->getPrefix()));
            for (XMLSize_t i = 0; i < count; ++i) {
                const xercesc::DOMNode* attribute = attributes->item(i);
                if (!IsDeclaration(attribute)) {
                    use(View(attribute->getPrefix()));
                    useWords(attribute->getNodeValue());
                }
            }
            break;
        }
        case xercesc::DOMNode::TEXT_NODE:
        case xercesc::DOMNode::CDATA_SECTION_NODE: useWords(node->getNodeValue()); break;
        default: break;
        }
    };
    const auto leave = [&](const xercesc::DOMNode* node) {
        if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
            bound.resize(opened.back());
            opened.pop_back();
        }
    };
    const xercesc::DOMNode* node = element;
    enter(node);
    for (;;) {
        if (const xercesc::DOMNode* child = node->getFirstChild()) {
            node = child;
            enter(node);
            continue;
        }
        for (;;) {
            leave(node);
            if (node == element) {
                return taken;
            }
            if (const xercesc::DOMNode* next = node->getNextSibling()) {
                node = next;
                enter(node);
                break;
            }
            node = node->getParentNode();
        }
    }
}

}  // namespace

Namespaces_t NamespacesUsedFromAbove(const xercesc::DOMElement* element) {
    GLO_ASSERT(element != nullptr);
    const Prefixes_t taken = PrefixesTakenFromAbove(element);
    // Each prefix the element needs ("" for the default namespace, unless the
    // element declares one itself) with its nearest binding above, found in
    // one walk up.
    const bool needsDefault = element->getAttributeNodeNS(XmlnsUri, u"xmlns") == nullptr;
    std::vector<std::pair<std::u16string_view, std::u16string_view>> scope;
    const auto bound = [&](std::u16string_view prefix) {
        return std::find_if(scope.begin(), scope.end(), [&](const auto& b) { return b.first == prefix; }) !=
               scope.end();
    };
    for (const xercesc::DOMNode* above = element->getParentNode();
         above != nullptr && above->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
         scope.size() < taken.size() + (needsDefault ? 1 : 0);
         above = above->getParentNode()) {
        const xercesc::DOMNamedNodeMap* attributes = above->getAttributes();
        const XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const xercesc::DOMNode* attribute = attributes->item(i);
            if (!IsDeclaration(attribute)) {
                continue;
            }
            const std::u16string_view prefix = DeclaredPrefix(attribute);
            if ((prefix.empty() ? needsDefault : Contains(taken, prefix)) && !bound(prefix)) {
                scope.emplace_back(prefix, View(attribute->getNodeValue()));
            }
        }
    }
    if (needsDefault && !bound(u"")) {
        scope.emplace_back(u"", u"");
    }
    std::sort(scope.begin(), scope.end());
    Namespaces_t used;
    used.reserve(scope.size());
    for (const auto& [prefix, uri] : scope) {
        used.emplace_back(impl::ToWide(prefix.data(), prefix.size()), impl::ToWide(uri.data(), uri.size()));
    }
    return used;
}

void DeclareNamespace(xercesc::DOMElement* element, const std::wstring& prefix, const std::wstring& uri) {
    GLO_ASSERT(element != nullptr);
    impl::Translate([&] {
        element->setAttributeNS(XmlnsUri, impl::XStr_t(prefix.empty() ? L"xmlns" : L"xmlns:" + prefix),
                                impl::XStr_t(uri));
    });
}

}  // namespace xml
