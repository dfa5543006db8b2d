#pragma once
// A simple XML value over the converter of its XML Schema type. It writes
// itself as a child element without namespace under its parent's prefix (so
// it lies in the parent's namespace when read again) or as an attribute, and
// reads itself from the first child of its element or attribute node.

#include "XML_TypeConverters.h"
#include "XML_XercesFwd.h"

#include <string>

namespace xml {

class IStream_t;

namespace impl {
// The first child's text; false when the node has none. A null node, or a
// first child that is neither text nor CDATA, is a failed check.
bool ReadSimpleText(const xercesc::DOMNode* node, std::wstring& text);
bool ReadSimpleText(const xercesc::DOMElement* element, std::wstring& text);
bool ReadSimpleText(const xercesc::DOMAttr* attribute, std::wstring& text);
void WriteSimpleElement(xercesc::DOMElement* parent, const std::wstring& localName, const std::wstring& text);
// A name beginning with "xsi:" also declares the XML Schema instance prefix on
// the document element.
void WriteSimpleAttribute(xercesc::DOMElement* element, const std::wstring& name, const std::wstring& text);
}  // namespace impl

template <typename Converter_t>
class SchemaBuiltIn_t {
public:
    using Value_t = typename Converter_t::Value_t;

    SchemaBuiltIn_t(const Value_t& value) : m_value(value) {}
    // An empty element or attribute keeps the initial value (empty text, the
    // current time, no bytes, zero).
    SchemaBuiltIn_t(const xercesc::DOMNode* node, const IStream_t&) : m_value(Converter_t::Initial()) { Read(node); }
    SchemaBuiltIn_t(const xercesc::DOMElement* element, const IStream_t&) : m_value(Converter_t::Initial()) {
        Read(element);
    }
    SchemaBuiltIn_t(const xercesc::DOMAttr* attribute, const IStream_t&) : m_value(Converter_t::Initial()) {
        Read(attribute);
    }
    SchemaBuiltIn_t(const SchemaBuiltIn_t&) = default;
    SchemaBuiltIn_t& operator=(const SchemaBuiltIn_t&) = default;
    virtual ~SchemaBuiltIn_t() = default;

    virtual void WriteTo(xercesc::DOMElement* parent, const std::wstring& localName) const {
        impl::WriteSimpleElement(parent, localName, Converter_t::ToText(m_value));
    }
    virtual void WriteAttributeTo(xercesc::DOMElement* element, const std::wstring& name) const {
        impl::WriteSimpleAttribute(element, name, Converter_t::ToText(m_value));
    }

    const Value_t& Get() const { return m_value; }
    std::wstring ToText() const { return Converter_t::ToText(m_value); }

    friend bool operator==(const SchemaBuiltIn_t& a, const SchemaBuiltIn_t& b) { return a.m_value == b.m_value; }

private:
    template <typename Node_t>
    void Read(const Node_t* node) {
        std::wstring text;
        if (impl::ReadSimpleText(node, text)) {
            Converter_t::FromText(text, m_value);
        }
    }

    Value_t m_value;
};

using String_t = SchemaBuiltIn_t<stringConverter_t>;
using UnsignedShort_t = SchemaBuiltIn_t<unsignedShortConverter_t>;
using UnsignedInt_t = SchemaBuiltIn_t<unsignedIntConverter_t>;
using UnsignedLong_t = SchemaBuiltIn_t<unsignedLongConverter_t>;
using PositiveInteger_t = SchemaBuiltIn_t<positiveIntegerConverter_t>;
using UnsignedByte_t = SchemaBuiltIn_t<unsignedByteConverter_t>;
using Boolean_t = SchemaBuiltIn_t<booleanConverter_t>;
using DateTime_t = SchemaBuiltIn_t<dateTimeConverter_t>;
using HexBinary_t = SchemaBuiltIn_t<hexBinaryConverter_t>;

}  // namespace xml
