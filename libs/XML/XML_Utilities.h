#pragma once
// Finding children and attributes of DOM nodes, pattern checks, text nodes.
// Children are found by their tag as written: the parent's prefix, a colon
// and the local name (or the name alone under an unprefixed parent).

#include "XML_XercesFwd.h"

#include <string>
#include <vector>

namespace xml {

// The first such child element, null when there is none. A null node or a
// null entry in its child list is a failed check.
xercesc::DOMElement* FindChildElement(const xercesc::DOMNode* node, const std::wstring& name);
xercesc::DOMElement* FindChildElement(const xercesc::DOMElement* element, const std::wstring& name);
// All of them, in document order.
std::vector<xercesc::DOMElement*> FindChildElements(const xercesc::DOMNode* node, const std::wstring& name);
std::vector<xercesc::DOMElement*> FindChildElements(const xercesc::DOMElement* element, const std::wstring& name);
// The attribute node of that name, null when there is none.
xercesc::DOMAttr* FindAttribute(const xercesc::DOMElement* element, const std::wstring& name);

// True when the whole value matches the XML Schema regular expression.
bool MatchesPattern(const std::wstring& value, const std::wstring& pattern);

// The values of the text and CDATA children of the node, in document order.
std::vector<std::wstring> ReadTexts(const xercesc::DOMNode* node);
std::vector<std::wstring> ReadTexts(const xercesc::DOMElement* element);
// One text node per string, appended in order.
void WriteTexts(xercesc::DOMElement* element, const std::vector<std::wstring>& texts);

// Declares on the element every namespace binding in scope there that it
// does not declare itself (the nearest ancestor's for each prefix), and
// xmlns="" where no default namespace is in scope, so that the element taken
// out of its document alone - the extension elements a binding imports on
// their own - keeps the meaning of every prefix its content may use, in
// names and in values alike (xsi:type="xs:int", a QName "q:Alpha").
void DeclareNamespacesInScope(xercesc::DOMElement* element);

}  // namespace xml
