#pragma once
// The text of a date-time element, written the runtime's way but always in
// the classic locale: the runtime formats the year, month and other fields in
// whatever global locale the program runs under, which may group digits
// ("2.008-03-01"). Included by the generated sources that write date-times;
// found by argument-dependent lookup, and as a plain function it is preferred
// over the runtime's template.

#include <xercesc/dom/DOMElement.hpp>
#include <xsd/cxx/tree/serialization.hxx>
#include <xsd/cxx/tree/types.hxx>

#include <locale>
#include <sstream>

namespace xsd::cxx::tree {

inline void operator<<(xercesc::DOMElement& e, const date_time<wchar_t, simple_type<wchar_t, _type>>& x) {
    std::wostringstream os;
    os.imbue(std::locale::classic());
    bits::insert(os, x);
    e << os.str();
}

}  // namespace xsd::cxx::tree
