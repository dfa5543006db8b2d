/*
 * Writes bound roots either as whole documents or as elements inside another document, and reads
 * extension elements into such objects. Write creates the document, and the derived class fills it
 * through WriteContent, which may reach the WriteInto of nested roots. These find the schema
 * location collector of the outermost Write as user data on the document's root element.
 */
#include "XML_Wildcard.h"

#include "XML_DomDocument.h"
#include "XML_IStream.h"
#include "XML_Writer.h"
#include "impl/XML_SchemaLocations.h"
#include "impl/XML_Xerces.h"

namespace xml {

Wildcard_t::Wildcard_t(const OptXercesString_t& namespaceUri, const OptXercesString_t& schemaLocation,
                       const OptXercesString_t& prefix)
    : m_namespace(namespaceUri), m_schemaLocation(schemaLocation), m_prefix(prefix) {}

Wildcard_t::Wildcard_t(const xercesc::DOMElement* element) {
    GLO_ASSERT(element != nullptr);
    m_namespace = OptXercesString_t(element->getNamespaceURI());
    m_prefix = OptXercesString_t(element->getPrefix());
}

Wildcard_t::~Wildcard_t() = default;

void Wildcard_t::Write(OStream_t& stream) const {
    // Declared before the document, so that it outlives the root element that holds its address,
    // also when WriteContent throws.
    impl::SchemaLocations_t locations;
    const DomDocument_t document(m_namespace, m_prefix, GetElementName());
    const DomElement_t root = document.GetRootElement();
    locations.Add(m_namespace, m_schemaLocation);
    root.SetUserData(impl::SchemaLocationsKey, &locations);
    WriteContent(root.Get());
    root.SetUserData(impl::SchemaLocationsKey, nullptr);
    // Written last, because nested roots add their locations while the content is being written.
    locations.WriteAttributes(root);
    Writer_t().Write(stream, document);
}

void Wildcard_t::WriteInto(xercesc::DOMElement* parent) const {
    const DomElement_t parentElement(parent);
    const DomDocument_t document(static_cast<const xercesc::DOMNode*>(parent));
    const DomElement_t element(document.CreateElementNS(m_namespace, m_prefix, GetElementName()));
    // Outside a root's Write there is no collector, and no location is written.
    auto* locations = static_cast<impl::SchemaLocations_t*>(
        document.GetRootElement().GetUserData(impl::SchemaLocationsKey));
    if (locations != nullptr) {
        locations->Add(m_namespace, m_schemaLocation);
    }
    // Attached before it is filled, so WriteContent works on an element that already has its
    // ancestors.
    parentElement.AppendElement(element);
    WriteContent(element.Get());
}

Wildcards_t ReadWildcards(const xercesc::DOMNode* node, const IStream_t& stream) {
    GLO_ASSERT(node != nullptr);
    Wildcards_t wildcards;
    // Sibling to sibling, as ForEachChild walks (XML_Utilities.cpp).
    for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        // Text, comments and other nodes between the elements are skipped and leave no empty
        // entry.
        if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
            wildcards.push_back(stream.CreateWildcard(static_cast<const xercesc::DOMElement*>(child)));
        }
    }
    return wildcards;
}

Wildcards_t ReadWildcards(const xercesc::DOMElement* element, const IStream_t& stream) {
    return ReadWildcards(static_cast<const xercesc::DOMNode*>(element), stream);
}

void WriteWildcards(const Wildcards_t& wildcards, xercesc::DOMElement* parent) {
    for (const WildcardPtr_t& wildcard : wildcards) {
        // A virtual call: an UnknownWildcard_t appends its kept copy here instead of creating an
        // element by name.
        wildcard->WriteInto(parent);
    }
}

}  // namespace xml
