/*
 * Gathers locations by namespace, then writes them as xsi attributes on one element; writing the
 * same kind of location twice on an element fails the assertion.
 */
#include "impl/XML_SchemaLocations.h"

#include "GLO_Exception.h"
#include "XML_Namespaces.h"

namespace xml::impl {

void SchemaLocations_t::Add(const OptXercesString_t& namespaceUri, const OptXercesString_t& location) {
    if (!location.IsSet() || location.Get().empty()) {
        return;
    }
    if (namespaceUri.IsSet()) {
        m_locations[namespaceUri.Get()] = location.Get();
    } else {
        m_noNamespaceLocation = location.Get();
    }
}

void SchemaLocations_t::WriteAttributes(const DomElement_t& element) const {
    std::wstring pairs;
    // The map sorts by namespace, so the text doesn't depend on the order of Add: b to y.xsd, then
    // a to x.xsd give "a x.xsd b y.xsd".
    for (const auto& [uri, location] : m_locations) {
        pairs += (pairs.empty() ? L"" : L" ") + uri + L" " + location;
    }
    if (!pairs.empty()) {
        element.SetAttributeChecked(L"xmlns:xsi", ns::XmlSchemaInstance);
        GLO_ASSERT(!element.HasAttribute(L"xsi:schemaLocation"));
        element.SetAttribute(L"xsi:schemaLocation", pairs);
    }
    if (!m_noNamespaceLocation.empty()) {
        // Declared here as well, since either kind of location can occur without the other.
        element.SetAttributeChecked(L"xmlns:xsi", ns::XmlSchemaInstance);
        GLO_ASSERT(!element.HasAttribute(L"xsi:noNamespaceSchemaLocation"));
        element.SetAttribute(L"xsi:noNamespaceSchemaLocation", m_noNamespaceLocation);
    }
}

}  // namespace xml::impl
