#pragma once
// One flight plan file for the wizard: read with validation against the
// FlightPlan schema that the program carries, given a card slot as its route's
// flight plan index, and written again in the FlightPlan namespace.
//
// The generated classes of the format (FPL_FlightPlan.h) stay out of this
// header: they bring the XML runtime with them.

#include "GLO_AutoPtr.h"
#include "GLO_NonCopyable.h"
#include "XML_Writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xml {
class IStream_t;
class OStream_t;
}  // namespace xml

namespace fpl {

class FlightPlan_t;

// The "XSD" resource that holds the FlightPlan version 1 schema.
inline constexpr std::int32_t FlightPlanSchemaResource = 25800;

class Document_t : public glo::NonCopyable_t {
public:
    // Empty: no plan until Load.
    Document_t();
    virtual ~Document_t();

    // Reads and validates the stream's document (its own schema registry is
    // not used: the FlightPlan schema alone decides) and makes it the plan.
    // Failures: xml::Exception_t from reading, well-formedness or validation;
    // those of the generated classes pass unchanged.
    void Load(const xml::IStream_t& stream);

    // Stores the index in the plan's route; no range check here (the schema
    // allows 1 to 98). No route: fpl::NoRoutePresent_t, the plan unchanged.
    // Without a loaded plan: glo::Assert_t.
    void SetFlightPlanIndex(std::uint8_t index);

    // Writes the plan with the FlightPlan namespace as the default namespace
    // and its schema location; without a plan nothing is written. The
    // namespaces the extensions take from the file's declarations are
    // declared on the root, as in the file, where every extension takes a
    // prefix alike; each extension declares the rest it uses itself. A plan
    // read without layout (nothing between its elements) is written without,
    // as it came, so that it does not grow; any other is indented. Failure:
    // xml::Exception_t from the writer.
    void Save(xml::OStream_t& stream) const;

    bool HasFlightPlan() const { return m_plan.GetUnchecked() != nullptr; }
    // glo::Assert_t without a plan. The plan's extension elements carry the
    // namespace declarations they use but those Save declares on the root.
    const FlightPlan_t& GetFlightPlan() const;
    FlightPlan_t& GetFlightPlan();

private:
    glo::AutoPtr_t<FlightPlan_t> m_plan;
    xml::Layout_t m_layout = xml::Layout_t::Indented;
    // Declared on the written root: the bindings the extensions take from
    // the file's declarations alike, which the extension elements of the
    // plan leave to it.
    std::vector<std::pair<std::wstring, std::wstring>> m_extensionNamespaces;
};

}  // namespace fpl
