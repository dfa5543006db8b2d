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

namespace fpl {

Document_t::Document_t() = default;

Document_t::~Document_t() = default;

namespace {

// The binding takes each extension element out of the document on its own,
// and the plan is written again under a root of its own: what the element
// leaves to the declarations above it goes with it, so that it means on the
// card what it meant in the file.
void KeepExtensionsWhole(xercesc::DOMDocument& document) {
    const xsd::cxx::xml::string flightPlan(xml::ns::FlightPlanV1);
    xercesc::DOMNodeList* found = document.getElementsByTagNameNS(flightPlan.c_str(), u"extensions");
    for (XMLSize_t i = 0; i < found->getLength(); ++i) {
        for (xercesc::DOMNode* child = found->item(i)->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
                xml::DeclareNamespacesInScope(static_cast<xercesc::DOMElement*>(child));
            }
        }
    }
}

}  // namespace

void Document_t::Load(const xml::IStream_t& stream) {
    const xml::SchemaResourceMap_t grammars{{xml::ns::FlightPlanV1, FlightPlanSchemaResource}};
    // The comments of the extensions are theirs, written back with them.
    const xml::Reader_t reader(stream.GetInputSource(), grammars, xml::Comments_t::Kept);
    KeepExtensionsWhole(*reader.GetDocument().Get());
    std::unique_ptr<FlightPlan_t> plan = flight_plan(*reader.GetDocument().Get());
    m_plan.Reset(plan.release());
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
    const xml_schema::dom::unique_ptr<xercesc::DOMDocument> document = flight_plan(*m_plan, namespaces);
    xml::Writer_t().Write(stream, document.get());
}

const FlightPlan_t& Document_t::GetFlightPlan() const { return *m_plan; }

FlightPlan_t& Document_t::GetFlightPlan() { return *m_plan; }

}  // namespace fpl
