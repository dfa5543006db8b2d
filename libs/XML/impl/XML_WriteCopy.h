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

#include <xercesc/dom/DOMDocument.hpp>

namespace xml::impl {

struct DocumentDeleter_t {
    void operator()(xercesc::DOMDocument* document) const { document->release(); }
};

// The new document belongs to the caller (release).
xercesc::DOMDocument* MakeWriteCopy(const xercesc::DOMDocument* source);

}  // namespace xml::impl
