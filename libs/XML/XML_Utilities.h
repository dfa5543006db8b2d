#pragma once
// Finding children and attributes of DOM nodes, pattern checks, text nodes.
// Children are found by their tag as written: the parent's prefix, a colon
// and the local name (or the name alone under an unprefixed parent).

#include "XML_XercesFwd.h"

#include <string>
#include <utility>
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

// Prefix ("" for the default namespace) to namespace, in the order of the
// prefixes.
using Namespaces_t = std::vector<std::pair<std::wstring, std::wstring>>;

// The namespace bindings from the elements above that an element's content
// uses, which it must carry when it is taken out of its document alone (the
// extension elements a binding imports on their own) to keep its meaning:
// the prefixes of its names and those of its descendants, and every
// "prefix:" written in a value or a text (xsi:type="xs:int", a QName
// "q:Alpha"), unless an element of the content binds the prefix itself
// around its use; and the default namespace ("" where none is in scope),
// unless the element declares its own: an unprefixed QName in a value
// cannot be told from a plain word.
Namespaces_t NamespacesUsedFromAbove(const xercesc::DOMElement* element);

// Declares the binding on the element (xmlns, or xmlns: and the prefix).
void DeclareNamespace(xercesc::DOMElement* element, const std::wstring& prefix, const std::wstring& uri);

}  // namespace xml
