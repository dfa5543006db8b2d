/*
 * Moves the text of simple values between Xerces nodes and wide strings on behalf of
 * SchemaBuiltIn_t. Reading looks at the first child of an element or attribute; writing creates a
 * node from the document of the given element, fills it and then attaches it.
 */
#include "XML_SchemaBuiltIn.h"

#include "XML_DomDocument.h"
#include "XML_Namespaces.h"
#include "impl/XML_Xerces.h"

namespace xml::impl {

bool ReadSimpleText(const xercesc::DOMNode* node, std::wstring& text) {
    GLO_ASSERT(node != nullptr);
    // Later children are not looked at: text "12" followed by a CDATA section "3" reads as "12".
    const xercesc::DOMNode* first = node->getFirstChild();
    if (first == nullptr) {
        // The caller's text stays untouched, and SchemaBuiltIn_t then keeps its initial value.
        return false;
    }
    const auto type = first->getNodeType();
    GLO_ASSERT(type == xercesc::DOMNode::TEXT_NODE || type == xercesc::DOMNode::CDATA_SECTION_NODE);
    text = ToWide(first->getNodeValue());
    return true;
}

bool ReadSimpleText(const xercesc::DOMElement* element, std::wstring& text) {
    // The cast selects the node overload; without it this function would call itself.
    return ReadSimpleText(static_cast<const xercesc::DOMNode*>(element), text);
}

bool ReadSimpleText(const xercesc::DOMAttr* attribute, std::wstring& text) {
    return ReadSimpleText(static_cast<const xercesc::DOMNode*>(attribute), text);
}

void WriteSimpleElement(xercesc::DOMElement* parent, const std::wstring& localName, const std::wstring& text) {
    const DomElement_t parentElement(parent);
    const DomDocument_t document(static_cast<const xercesc::DOMNode*>(parent));
    const DomElement_t element(document.CreateElement(parentElement.GetPrefix(), localName));
    element.AppendChild(document.CreateTextNode(text));
    parentElement.AppendElement(element);
}

void WriteSimpleAttribute(xercesc::DOMElement* element, const std::wstring& name, const std::wstring& text) {
    const DomElement_t target(element);
    const DomDocument_t document(static_cast<const xercesc::DOMNode*>(element));
    xercesc::DOMAttr* attribute = document.CreateAttribute(name);
    Translate([&] { attribute->setValue(XStr_t(text)); });
    target.SetAttributeNode(attribute);
    // A search backwards from position 0 can match only at the start, so "xsi:type" passes and
    // "a:xsi:type" does not.
    if (name.rfind(L"xsi:", 0) == 0) {
        document.GetRootElement().SetAttributeChecked(L"xmlns:xsi", ns::XmlSchemaInstance);
    }
}

}  // namespace xml::impl
