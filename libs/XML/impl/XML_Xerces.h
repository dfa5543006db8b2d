#pragma once
// The Xerces side of the XML layer (private): the library's headers, text
// conversion between its UTF-16 strings and the program's wide strings, and
// the translation of its exceptions.

#include "XML_Exception.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace xml::impl {

// UTF-16 to wide text; a null pointer gives the empty string, a lone
// surrogate becomes U+FFFD.
std::wstring ToWide(const XMLCh* text);
std::wstring ToWide(const XMLCh* text, std::size_t length);

// Wide text as a zero-terminated Xerces string.
class XStr_t {
public:
    explicit XStr_t(std::wstring_view text);
    const XMLCh* c_str() const { return m_text.c_str(); }
    operator const XMLCh*() const { return m_text.c_str(); }

private:
    std::u16string m_text;
};

// Runs a call into Xerces and turns its exceptions into the layer's own.
template <typename Call_t>
decltype(auto) Translate(Call_t&& call) {
    try {
        return std::forward<Call_t>(call)();
    } catch (const xercesc::OutOfMemoryException&) {
        throw std::bad_alloc();
    } catch (const xercesc::DOMException& exception) {
        ThrowDomException(exception);
    } catch (const xercesc::SAXException& exception) {
        ThrowSaxException(exception);
    } catch (const xercesc::XMLException& exception) {
        ThrowXmlException(exception);
    }
}

}  // namespace xml::impl
