/*
 * Wraps a Xerces element pointer for reading and changing attributes, children and user data. The
 * constructor checks the pointer once, and the methods then rely on it. They are const because
 * they change the Xerces node, not the handle, so handles to the same element see each other's
 * changes. Changing calls run inside impl::Translate, plain lookups do not.
 */
#include "XML_DomElement.h"

#include "GLO_Exception.h"
#include "impl/XML_Xerces.h"

namespace xml {

DomElement_t::DomElement_t(xercesc::DOMElement* element) : m_element(element) { GLO_ASSERT(element != nullptr); }

void DomElement_t::AppendChild(xercesc::DOMNode* node) const {
    impl::Translate([&] { m_element->appendChild(node); });
}

void DomElement_t::AppendChild(xercesc::DOMElement* element) const {
    impl::Translate([&] { m_element->appendChild(element); });
}

void DomElement_t::AppendElement(const DomElement_t& element) const { AppendChild(element.Get()); }

void DomElement_t::SetAttribute(const std::wstring& name, const std::wstring& value) const {
    impl::Translate([&] { m_element->setAttribute(impl::XStr_t(name), impl::XStr_t(value)); });
}

void DomElement_t::SetAttributeNode(xercesc::DOMAttr* attribute) const {
    impl::Translate([&] { m_element->setAttributeNode(attribute); });
}

bool DomElement_t::HasAttribute(const std::wstring& name) const {
    return m_element->getAttributeNode(impl::XStr_t(name)) != nullptr;
}

std::wstring DomElement_t::GetAttribute(const std::wstring& name) const {
    // Xerces' own getAttribute returns an empty string for a missing attribute; looking up the
    // node tells missing from empty.
    const xercesc::DOMAttr* attribute = m_element->getAttributeNode(impl::XStr_t(name));
    GLO_ASSERT(attribute != nullptr);
    return impl::ToWide(attribute->getValue());
}

void DomElement_t::SetAttributeChecked(const std::wstring& name, const std::wstring& value) const {
    if (HasAttribute(name)) {
        GLO_ASSERT(GetAttribute(name) == value);
        return;
    }
    SetAttribute(name, value);
}

OptXercesString_t DomElement_t::GetNamespaceURI() const { return OptXercesString_t(m_element->getNamespaceURI()); }

OptXercesString_t DomElement_t::GetPrefix() const { return OptXercesString_t(m_element->getPrefix()); }

void DomElement_t::SetUserData(const std::wstring& key, void* data) const {
    // With a null handler Xerces does not call back when the node is copied or deleted, so the
    // lifetime of the data stays the caller's concern.
    impl::Translate([&] { m_element->setUserData(impl::XStr_t(key), data, nullptr); });
}

void* DomElement_t::GetUserData(const std::wstring& key) const {
    return m_element->getUserData(impl::XStr_t(key));
}

}  // namespace xml
