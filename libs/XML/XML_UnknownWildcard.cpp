/*
 * Keeps an XML element that has no bound class as a deep copy and puts that copy back when the
 * surrounding document is written. KeptElement_t imports the element into a private document,
 * gathers the prefixes of its names with CollectPrefixes, and takes each declaration the copy
 * lacks from the original's ancestors through FindInScope. The original must therefore still hang
 * in its own tree at construction. UnknownWildcard_t owns the copy, and its WriteInto imports it
 * into the target document.
 */
#include "XML_Wildcard.h"

#include "XML_XercesInit.h"
#include "impl/XML_Xerces.h"

#include <set>

namespace xml {

namespace impl {

namespace {

using Prefixes_t = std::set<std::u16string>;

std::u16string Text(const XMLCh* text) { return text == nullptr ? std::u16string() : std::u16string(text); }

// The prefixes that the names of the subtree use ("" for unprefixed elements).
void CollectPrefixes(const xercesc::DOMElement* element, Prefixes_t& prefixes) {
    prefixes.insert(Text(element->getPrefix()));
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
        const XMLCh* prefix = attributes->item(i)->getPrefix();
        // An attribute without a prefix is in no namespace, so it does not add "" as an unprefixed
        // element does. Declarations such as xmlns:a are passed over, since xmlns itself needs no
        // binding.
        if (prefix != nullptr && Text(prefix) != u"xmlns") {
            prefixes.insert(Text(prefix));
        }
    }
    for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
            CollectPrefixes(static_cast<const xercesc::DOMElement*>(child), prefixes);
        }
    }
}

std::u16string DeclarationName(const std::u16string& prefix) {
    return prefix.empty() ? std::u16string(u"xmlns") : u"xmlns:" + prefix;
}

// The declaration of the prefix nearest to the element among its ancestors.
const XMLCh* FindInScope(const xercesc::DOMElement* element, const std::u16string& prefix) {
    const std::u16string name = DeclarationName(prefix);
    // Starts at the parent, because the element's own declarations came over with the import. If
    // the parent binds a to "2" and the grandparent binds it to "1", the answer is "2". The walk
    // ends with null at the document node.
    for (const xercesc::DOMNode* node = element->getParentNode();
         node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE; node = node->getParentNode()) {
        const auto* attribute = static_cast<const xercesc::DOMElement*>(node)->getAttributeNode(name.c_str());
        if (attribute != nullptr) {
            return attribute->getValue();
        }
    }
    return nullptr;
}

}  // namespace

// A copy of an element in a document of its own. The declarations that the
// element's names rely on and that its ancestors made are copied onto it, and
// an unprefixed name without namespace gets an explicit empty default
// namespace, so that the copy means the same wherever it is written.
class KeptElement_t {
public:
    explicit KeptElement_t(const xercesc::DOMElement* element) {
        m_document = Translate([] { return xercesc::DOMImplementation::getImplementation()->createDocument(); });
        try {
            Translate([&] {
                auto* copy = static_cast<xercesc::DOMElement*>(m_document->importNode(element, true));
                m_document->appendChild(copy);
                CopyDeclarations(element, copy);
            });
        } catch (...) {
            // The destructor does not run for a constructor that throws, so the document is
            // released here.
            m_document->release();
            throw;
        }
    }
    // The other copy is the root of its document and already carries its declarations, so this
    // pass finds no ancestors to copy from and adds nothing.
    KeptElement_t(const KeptElement_t& other) : KeptElement_t(other.Get()) {}
    KeptElement_t& operator=(const KeptElement_t&) = delete;
    ~KeptElement_t() { m_document->release(); }

    const xercesc::DOMElement* Get() const { return m_document->getDocumentElement(); }

private:
    static void CopyDeclarations(const xercesc::DOMElement* original, xercesc::DOMElement* copy) {
        Prefixes_t prefixes;
        CollectPrefixes(original, prefixes);
        for (const std::u16string& prefix : prefixes) {
            const std::u16string name = DeclarationName(prefix);
            if (copy->getAttributeNode(name.c_str()) != nullptr) {
                continue;
            }
            const XMLCh* uri = FindInScope(original, prefix);
            // A named prefix without a declaration above, as is usual for xml, is left alone.
            if (uri != nullptr || prefix.empty()) {
                copy->setAttributeNS(xercesc::XMLUni::fgXMLNSURIName, name.c_str(), uri == nullptr ? u"" : uri);
            }
        }
    }

    // Must stay ahead of m_document: it is constructed before the document is created and
    // destroyed after the destructor body has released it.
    XercesInit_t m_xercesInit;
    xercesc::DOMDocument* m_document = nullptr;
};

}  // namespace impl

// The base is built first, so its null check comes before the element is copied.
UnknownWildcard_t::UnknownWildcard_t(const xercesc::DOMElement* element)
    : Wildcard_t(element), m_kept(std::make_unique<impl::KeptElement_t>(element)) {}

UnknownWildcard_t::UnknownWildcard_t(const UnknownWildcard_t& other)
    : Wildcard_t(other), m_kept(std::make_unique<impl::KeptElement_t>(*other.m_kept)) {}

// Defined here because the unique_ptr needs KeptElement_t as a complete type, and the header only
// declares it.
UnknownWildcard_t::~UnknownWildcard_t() = default;

std::wstring UnknownWildcard_t::GetElementName() const { return std::wstring(); }

void UnknownWildcard_t::Write(OStream_t&) const {}

void UnknownWildcard_t::WriteInto(xercesc::DOMElement* parent) const {
    GLO_ASSERT(parent != nullptr);
    // A DOM node belongs to one document, so the parent's document gets a fresh import and the
    // kept copy can be written again.
    impl::Translate([&] { parent->appendChild(parent->getOwnerDocument()->importNode(m_kept->Get(), true)); });
}

void UnknownWildcard_t::WriteContent(xercesc::DOMElement*) const {}

const xercesc::DOMElement* UnknownWildcard_t::GetElement() const { return m_kept->Get(); }

}  // namespace xml
