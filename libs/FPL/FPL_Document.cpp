#include "FPL_Document.h"

#include "FPL_Exception.h"
#include "FPL_FlightPlan.h"
#include "XML_DomDocument.h"
#include "XML_IStream.h"
#include "XML_Namespaces.h"
#include "XML_OStream.h"
#include "XML_Reader.h"
#include "XML_SchemaMap.h"
#include "XML_Utilities.h"
#include "XML_Writer.h"

#include <xercesc/dom/DOM.hpp>

#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace fpl {

Document_t::Document_t() = default;

Document_t::~Document_t() = default;

namespace {

// The binding takes each extension element out of the document on its own,
// and the plan is written again under a root of its own: what the element
// takes from the declarations above it goes with it, so that it means on
// the card what it meant in the file. Where all the extensions that take a
// prefix take the same namespace, the card's root declares it once for them
// all, as the file did, and the elements leave it to the root; the rest each
// declares itself, the default namespace where it is not the FlightPlan
// namespace (the card's root's) among them. The FlightPlan namespace and
// xsi's own stay the root's own. The plan's own elements are walked (the
// schema bounds their depth), not the extensions' content; and the elements
// are all found before the first declaration is added, as a live node list
// walks the document anew after each change. Gives what the root declares.
xml::Namespaces_t KeepExtensionsWhole(xercesc::DOMDocument& document) {
    const xsd::cxx::xml::string flightPlan(xml::ns::FlightPlanV1);
    std::vector<xercesc::DOMElement*> extensions;
    const auto find = [&](const auto& self, const xercesc::DOMNode* element) -> void {
        const bool isExtensions = xercesc::XMLString::equals(element->getLocalName(), u"extensions");
        for (xercesc::DOMNode* child = element->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
            if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
                continue;
            }
            if (isExtensions) {
                extensions.push_back(static_cast<xercesc::DOMElement*>(child));
            } else if (xercesc::XMLString::equals(child->getNamespaceURI(), flightPlan.c_str())) {
                self(self, child);
            }
        }
    };
    find(find, document.getDocumentElement());

    std::vector<xml::Namespaces_t> used;
    std::map<std::wstring, std::wstring> shared;
    std::set<std::wstring> differing{L"", L"xsi"};
    for (const xercesc::DOMElement* extension : extensions) {
        used.push_back(xml::NamespacesUsedFromAbove(extension));
        for (const auto& [prefix, uri] : used.back()) {
            const auto [known, added] = shared.emplace(prefix, uri);
            if (!added && known->second != uri) {
                differing.insert(prefix);
            }
        }
    }
    for (auto binding = shared.begin(); binding != shared.end();) {
        const bool own = binding->second == xml::ns::FlightPlanV1 || binding->second == xml::ns::XmlSchemaInstance;
        binding = own || differing.count(binding->first) != 0 ? shared.erase(binding) : std::next(binding);
    }
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        for (const auto& [prefix, uri] : used[i]) {
            const bool rootsOwn = prefix.empty() ? uri == xml::ns::FlightPlanV1
                                                 : prefix == L"xsi" && uri == xml::ns::XmlSchemaInstance;
            if (!rootsOwn && shared.count(prefix) == 0) {
                xml::DeclareNamespace(extensions[i], prefix, uri);
            }
        }
    }
    return xml::Namespaces_t(shared.begin(), shared.end());
}

}  // namespace

void Document_t::Load(const xml::IStream_t& stream) {
    const xml::SchemaResourceMap_t grammars{{xml::ns::FlightPlanV1, FlightPlanSchemaResource}};
    // The comments of the extensions are theirs, written back with them.
    const xml::Reader_t reader(stream.GetInputSource(), grammars, xml::Comments_t::Kept);
    xml::Namespaces_t extensionNamespaces = KeepExtensionsWhole(*reader.GetDocument().Get());
    std::unique_ptr<FlightPlan_t> plan = flight_plan(*reader.GetDocument().Get());
    m_plan.Reset(plan.release());
    m_extensionNamespaces = std::move(extensionNamespaces);
    // Blanks or line ends between the plan's elements: it has a layout.
    m_layout = reader.HasLayout() ? xml::Layout_t::Indented : xml::Layout_t::AsItIs;
}

void Document_t::SetFlightPlanIndex(std::uint8_t index) {
    FlightPlan_t& plan = *m_plan;
    if (!plan.route()) {
        throw NoRoutePresent_t(__FILE__, __LINE__);
    }
    Route_t route(*plan.route());
    route.flight_plan_index(FlightPlanIndex_t(index));
    plan.route(route);
}

void Document_t::Save(xml::OStream_t& stream) const {
    if (!HasFlightPlan()) {
        return;
    }
    xml_schema::namespace_infomap namespaces;
    namespaces[L""].name = xml::ns::FlightPlanV1;
    namespaces[L""].schema = xml::ns::FlightPlanV1Location;
    for (const auto& [prefix, uri] : m_extensionNamespaces) {
        namespaces[prefix].name = uri;
    }
    const xml_schema::dom::unique_ptr<xercesc::DOMDocument> document = flight_plan(*m_plan, namespaces);
    xml::Writer_t(m_layout).Write(stream, document.get());
}

const FlightPlan_t& Document_t::GetFlightPlan() const { return *m_plan; }

FlightPlan_t& Document_t::GetFlightPlan() { return *m_plan; }

}  // namespace fpl
