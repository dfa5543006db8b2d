#pragma once
// A Xerces DOM element (never null, never owned).

#include "XML_OptXercesString.h"
#include "XML_XercesFwd.h"

#include <string>

namespace xml {

class DomElement_t {
public:
    // A null element is a failed check.
    explicit DomElement_t(xercesc::DOMElement* element);
    virtual ~DomElement_t() = default;

    xercesc::DOMElement* Get() const { return m_element; }

    void AppendChild(xercesc::DOMNode* node) const;
    void AppendChild(xercesc::DOMElement* element) const;
    void AppendElement(const DomElement_t& element) const;
    // By qualified name, without namespace.
    void SetAttribute(const std::wstring& name, const std::wstring& value) const;
    void SetAttributeNode(xercesc::DOMAttr* attribute) const;
    bool HasAttribute(const std::wstring& name) const;
    // A missing attribute is a failed check.
    std::wstring GetAttribute(const std::wstring& name) const;
    // An existing attribute must already hold the value (failed check
    // otherwise) and is left alone; a missing one is set.
    void SetAttributeChecked(const std::wstring& name, const std::wstring& value) const;

    OptXercesString_t GetNamespaceURI() const;
    OptXercesString_t GetPrefix() const;

    void SetUserData(const std::wstring& key, void* data) const;
    void* GetUserData(const std::wstring& key) const;

private:
    xercesc::DOMElement* m_element;
};

}  // namespace xml
