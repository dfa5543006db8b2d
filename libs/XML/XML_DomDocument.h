#pragma once
// A Xerces DOM document, owned (created here) or borrowed (parsed, or the
// owner of a node), with the few operations the bindings need.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "XML_DomElement.h"
#include "XML_OptXercesString.h"
#include "XML_XercesFwd.h"
#include "XML_XercesInit.h"

#include <string>

namespace xml {

// The prefix, a colon and the local name when the prefix holds a value (even
// an empty one), else the local name alone.
std::wstring QualifiedName(const OptXercesString_t& prefix, const std::wstring& localName);

class DomDocument_t : public glo::NonCopyable_t {
public:
    // Borrows the document.
    explicit DomDocument_t(xercesc::DOMDocument* document);
    // Borrows the owner document of the node.
    explicit DomDocument_t(const xercesc::DOMNode* node);
    // Creates and owns a document whose element has the namespace (none when
    // empty) and the qualified name from prefix and local name.
    DomDocument_t(const OptXercesString_t& namespaceUri, const OptXercesString_t& prefix,
                  const std::wstring& localName);
    virtual ~DomDocument_t();

    bool HasDocument() const { return m_document != nullptr; }
    xercesc::DOMDocument* Get() const;
    DomElement_t GetRootElement() const;

    // The new text node (a DOMText).
    xercesc::DOMNode* CreateTextNode(const std::wstring& text) const;
    // An element without namespace.
    xercesc::DOMElement* CreateElement(const OptXercesString_t& prefix, const std::wstring& localName) const;
    // In the namespace when one is given, else as CreateElement.
    xercesc::DOMElement* CreateElementNS(const OptXercesString_t& namespaceUri, const OptXercesString_t& prefix,
                                         const std::wstring& localName) const;
    xercesc::DOMAttr* CreateAttribute(const std::wstring& name) const;

    // The code page of the encoding the XML declaration names, looked up
    // exactly (case-sensitive) in the table of known names; empty for other
    // names and for a declaration without encoding.
    glo::Optional_t<int> GetCodePage() const;

private:
    XercesInit_t m_xercesInit;
    bool m_owned;
    xercesc::DOMDocument* m_document;
};

}  // namespace xml
