/*
 * Reads and writes the character data of an element as a list of pieces in document order.
 * ReadTexts collects from the direct children, and WriteTexts appends one text node per piece.
 */
#include "XML_Utilities.h"

#include "impl/XML_Xerces.h"

namespace xml {

std::vector<std::wstring> ReadTexts(const xercesc::DOMNode* node) {
    GLO_ASSERT(node != nullptr);
    std::vector<std::wstring> texts;
    for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const auto type = child->getNodeType();
        // Other children are passed over with all they hold, so a<b>c</b>d gives "a" and "d".
        if (type == xercesc::DOMNode::TEXT_NODE || type == xercesc::DOMNode::CDATA_SECTION_NODE) {
            texts.push_back(impl::ToWide(child->getNodeValue()));
        }
    }
    return texts;
}

std::vector<std::wstring> ReadTexts(const xercesc::DOMElement* element) {
    return ReadTexts(static_cast<const xercesc::DOMNode*>(element));
}

void WriteTexts(xercesc::DOMElement* element, const std::vector<std::wstring>& texts) {
    GLO_ASSERT(element != nullptr);
    impl::Translate([&] {
        xercesc::DOMDocument* document = element->getOwnerDocument();
        // New nodes go behind existing children, and a piece read from CDATA returns as plain
        // text.
        for (const std::wstring& text : texts) {
            element->appendChild(document->createTextNode(impl::XStr_t(text)));
        }
    });
}

}  // namespace xml
