#pragma once
// Bases and containers of generated element classes: every complex element
// derives from xml::Element_t; optional children are xml::Optional_t, repeated
// ones xml::Vector_t.

#include "GLO_Optional.h"
#include "XML_XercesFwd.h"

#include <string>
#include <vector>

namespace xml {

class IStream_t;

class Element_t {
public:
    virtual ~Element_t();
    // Creates the child element in the parent's namespace under the parent's
    // prefix, fills it and appends it.
    virtual void WriteTo(xercesc::DOMElement* parent, const std::wstring& localName) const;
    virtual void WriteContent(xercesc::DOMElement* element) const = 0;

protected:
    Element_t() = default;
    Element_t(const Element_t&) = default;
    Element_t& operator=(const Element_t&) = default;
};

template <typename T>
class Optional_t : public glo::Optional_t<T> {
public:
    Optional_t() = default;
    Optional_t(const T& value) : glo::Optional_t<T>(value) {}
    // Empty for a null node, else the value read from it.
    template <typename Node_t>
    Optional_t(const Node_t* node, const IStream_t& stream) {
        if (node != nullptr) {
            this->Assign(T(node, stream));
        }
    }

    // Writes the value as a child element when there is one.
    void WriteTo(xercesc::DOMElement* parent, const std::wstring& localName) const {
        if (this->IsSet()) {
            this->Get().WriteTo(parent, localName);
        }
    }
};

template <typename T>
class Vector_t : public std::vector<T> {
public:
    Vector_t() = default;
    Vector_t(std::initializer_list<T> values) : std::vector<T>(values) {}
    // One value per element, in list order.
    Vector_t(const std::vector<xercesc::DOMElement*>& elements, const IStream_t& stream) {
        this->reserve(elements.size());
        for (const xercesc::DOMElement* element : elements) {
            this->push_back(T(element, stream));
        }
    }

    void Serialize(xercesc::DOMElement* parent, const std::wstring& localName) const {
        for (const T& value : *this) {
            value.WriteTo(parent, localName);
        }
    }
};

}  // namespace xml
