/*
 * Copies non-null Xerces text into the optional as a wide string.
 */
#include "XML_OptXercesString.h"

#include "impl/XML_Xerces.h"

namespace xml {

OptXercesString_t::OptXercesString_t(const XMLCh* text) {
    if (text != nullptr) {
        Assign(impl::ToWide(text));
    }
}

}  // namespace xml
