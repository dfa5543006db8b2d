#pragma once
// A GPX 1.1 track point as the factory takes it from a file: the point, and
// the values of the maker's track point extension that the import uses, read
// when the point is taken, so that the import need not build the extension
// again from the point's foreign elements.

#include "GPXEX_Gpx11.h"

#include "GLO_Optional.h"

namespace gpxex::impl {

// Temperature and depth of the maker's track point extension among the
// point's foreign elements: version 2 when there is one, else version 3.
struct TrackPointValues_t {
    glo::Optional_t<double> temperature;
    glo::Optional_t<double> depth;
};
TrackPointValues_t ReadTrackPointValues(const gpx11::wptType& point);

class TakenTrackPoint_t : public gpx11::wptType {
public:
    using gpx11::wptType::wptType;
    TakenTrackPoint_t(const TakenTrackPoint_t& x, xml_schema::flags f = 0, xml_schema::container* c = nullptr)
        : gpx11::wptType(x, f, c), m_values(x.m_values) {}
    ~TakenTrackPoint_t() override = default;

    TakenTrackPoint_t* _clone(xml_schema::flags f = 0, xml_schema::container* c = nullptr) const override {
        return new TakenTrackPoint_t(*this, f, c);
    }

    // Once the point is complete.
    void ReadValues() { m_values = ReadTrackPointValues(*this); }
    const TrackPointValues_t& GetValues() const { return m_values; }

private:
    TrackPointValues_t m_values;
};

}  // namespace gpxex::impl
