#pragma once
// The Xerces types that the XML layer's interface shows, declared only: the
// bindings pass DOM nodes around by pointer, and the heavy Xerces headers stay
// inside the layer's sources.

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMAttr;
class DOMDocument;
class DOMElement;
class DOMException;
class DOMLSInput;
class DOMNode;
class DOMText;
class SAXException;
class XMLException;
class XMLFormatTarget;
XERCES_CPP_NAMESPACE_END
