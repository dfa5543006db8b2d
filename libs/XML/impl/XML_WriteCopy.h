#pragma once
// The copy of a document that the writer serialises (private).
//
// Every element is declared the way the program's documents rely on: an
// element with a namespace gets an attribute "xmlns" (or "xmlns:" and its
// prefix) unless an enclosing element already binds that prefix to that
// namespace, the prefixes of namespaced attributes likewise, and an element
// without namespace gets no declaration at all, so that a simple value
// written under its parent's prefix (or unprefixed under a default namespace)
// lies in its parent's namespace when read again. The Xerces serializer would
// instead declare an empty default namespace on such elements; the copy
// therefore holds only names as written and plain attributes, which the
// serializer writes as they are.
//
// The copy also holds the document's layout, which the serializer then
// writes as text. Indented: element content (elements, comments and
// processing instructions with nothing but blanks and line ends between
// them) gets a line and an indentation of two blanks a level for each node,
// and an empty line around the root's children, as Xerces' pretty printer
// lays it out; every other content - mixed text, a comment or an
// instruction inside text, CDATA, and all that xml:space="preserve" holds -
// is written exactly as it came, the elements inside it too. As it is: no
// node is added, each text stays as it came. A declaration that an element
// repeats from the elements around it is left out.

#include "XML_Writer.h"

#include <xercesc/dom/DOMDocument.hpp>

namespace xml::impl {

struct DocumentDeleter_t {
    void operator()(xercesc::DOMDocument* document) const { document->release(); }
};

// The new document belongs to the caller (release).
xercesc::DOMDocument* MakeWriteCopy(const xercesc::DOMDocument* source, Layout_t layout);

}  // namespace xml::impl
