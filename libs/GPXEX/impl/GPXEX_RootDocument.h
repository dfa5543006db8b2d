#pragma once
// The new document of a root element, made by the generated root functions
// (their calls of the runtime's document maker are routed here): the map must
// bind a prefix to the root's namespace, and where schema locations ask for
// "xsi" that prefix must not be taken by another namespace.

#include "GPXEX_BindingErrors.h"

#include <xsd/cxx/xml/bits/literals.hxx>
#include <xsd/cxx/xml/dom/serialization-source.hxx>

#include <string>

namespace gpxex::impl {

template <typename C>
XSD_DOM_AUTO_PTR<xercesc::DOMDocument> NewRootDocument(const std::basic_string<C>& name,
                                                       const std::basic_string<C>& ns,
                                                       const xsd::cxx::xml::dom::namespace_infomap<C>& map,
                                                       unsigned long flags) {
    bool mapped = ns.empty();
    bool locations = false;
    bool xsiMapped = false;
    const C* const xsiNamespace = xsd::cxx::xml::bits::xsi_namespace<C>();
    for (const auto& [prefix, info] : map) {
        mapped = mapped || info.name == ns;
        locations = locations || !info.schema.empty();
        xsiMapped = xsiMapped || info.name == xsiNamespace;
    }
    if (!mapped) {
        throw xsd::cxx::tree::no_namespace_mapping<C>(ns);
    }
    const auto xsi = map.find(xsd::cxx::xml::bits::xsi_prefix<C>());
    if (locations && !xsiMapped && xsi != map.end()) {
        throw xsd::cxx::tree::xsi_already_in_use<C>();
    }
    return xsd::cxx::xml::dom::serialize<C>(name, ns, map, flags);
}

}  // namespace gpxex::impl
