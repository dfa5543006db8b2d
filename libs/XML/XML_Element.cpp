/*
 * Creates, fills and attaches the DOM child for a bound element.
 */
#include "XML_Element.h"

#include "XML_DomDocument.h"
#include "impl/XML_Xerces.h"

namespace xml {

Element_t::~Element_t() = default;

void Element_t::WriteTo(xercesc::DOMElement* parent, const std::wstring& localName) const {
    const DomElement_t parentElement(parent);
    const DomDocument_t document(static_cast<const xercesc::DOMNode*>(parent));
    xercesc::DOMElement* element =
        document.CreateElementNS(parentElement.GetNamespaceURI(), parentElement.GetPrefix(), localName);
    // Filled before it is attached, so a WriteContent that throws leaves no partial child under
    // the parent.
    WriteContent(element);
    parentElement.AppendChild(element);
}

}  // namespace xml
