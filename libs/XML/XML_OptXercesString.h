#pragma once
// An optional wide string made from a Xerces string pointer: null gives the
// empty optional, any other pointer (also one to "") a held value. Namespace
// URIs and prefixes travel as this type.

#include "GLO_Optional.h"
#include "XML_XercesFwd.h"

#include <string>

namespace xml {

class OptXercesString_t : public glo::Optional_t<std::wstring> {
public:
    OptXercesString_t() = default;
    explicit OptXercesString_t(const XMLCh* text);
    OptXercesString_t(const std::wstring& text) : glo::Optional_t<std::wstring>(text) {}
    OptXercesString_t(const wchar_t* text) : glo::Optional_t<std::wstring>(std::wstring(text)) {}
    OptXercesString_t(const glo::Optional_t<std::wstring>& other) : glo::Optional_t<std::wstring>(other) {}
};

}  // namespace xml
