#include "FPL_Document.h"

#include "FPL_Exception.h"
#include "FPL_FlightPlan.h"
#include "XML_DomDocument.h"
#include "XML_IStream.h"
#include "XML_Namespaces.h"
#include "XML_OStream.h"
#include "XML_Reader.h"
#include "XML_SchemaMap.h"
#include "XML_Writer.h"

namespace fpl {

Document_t::Document_t() = default;

Document_t::~Document_t() = default;

void Document_t::Load(const xml::IStream_t& stream) {
    const xml::SchemaResourceMap_t grammars{{xml::ns::FlightPlanV1, FlightPlanSchemaResource}};
    const xml::Reader_t reader(stream.GetInputSource(), grammars);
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
