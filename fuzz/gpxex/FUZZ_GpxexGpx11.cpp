// A GPX 1.1 file as the import meets it: parsed (without validation, so that
// more of the damage reaches the bindings), read into the GPX 1.1 tree in
// both DOM modes, every kept extension element tried as each extension type
// the import looks for, every time converted, every cache taken into geocache
// data, every symbol name looked up, and the tree written back.
#include "FUZZ_Support.h"

#include "GLO_Exception.h"
#include "GPXEX_Document.h"
#include "GPXEX_Geocache.h"
#include "GPXEX_Gpx11.h"
#include "GPXEX_Gpxgc10.h"
#include "GPXEX_Gpxx2.h"
#include "GPXEX_Gpxx3.h"
#include "GPXEX_Time.h"
#include "WDB_Waypoint.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_Reader.h"
#include "XML_XercesInit.h"

#include <sstream>

namespace {

template <typename Extension_t>
void TryAs(const xercesc::DOMElement& element) {
    try {
        const Extension_t extension(element);
        (void)extension;
    } catch (const xsd::cxx::tree::exception<wchar_t>&) {
        // The import passes a malformed extension over.
    }
}

wdb::Waypoint_t EmptyWaypoint() {
    return wdb::Waypoint_t(geo::Position_t(), L"", glo::Optional_t<double>(), wdb::DisplaySymbolAndName,
                           wdb::ColorDefault, wdb::SymbolWaypoint, L"", L"", L"", 0, glo::Optional_t<double>(), L"",
                           L"", 0.0, {}, {});
}

void TryExtensions(const xsd::cxx::tree::optional<gpx11::extensionsType>& extensions) {
    if (!extensions) {
        return;
    }
    for (const xercesc::DOMElement& element : extensions->any()) {
        TryAs<gpxx3::WaypointExtension_t>(element);
        TryAs<gpxx3::RouteExtension_t>(element);
        TryAs<gpxx3::RoutePointExtension_t>(element);
        TryAs<gpxx3::TrackExtension_t>(element);
        TryAs<gpxx3::TrackPointExtension_t>(element);
        TryAs<gpxx2::WaypointExtension_t>(element);
        TryAs<gpxx2::RouteExtension_t>(element);
        TryAs<gpxx2::TrackPointExtension_t>(element);
        try {
            const gpxgc10::cache cache(element);
            wdb::Waypoint_t waypoint = EmptyWaypoint();
            gpxex::ToGeocacheData(waypoint, cache);
        } catch (const xsd::cxx::tree::exception<wchar_t>&) {
        }
    }
}

void TryPoint(const gpx11::wptType& point) {
    if (point.time()) {
        try {
            gpxex::FromXmlDateTime(*point.time());
        } catch (const glo::OutOfRange_t&) {
            // A time the database cannot hold.
        }
    }
    if (point.sym()) {
        gpxex::Document_t::NameToSymbol(*point.sym());
    }
    TryExtensions(point.extensions());
}

void TryTree(const gpx11::gpxType& gpx) {
    for (const gpx11::wptType& point : gpx.wpt()) {
        TryPoint(point);
    }
    for (const gpx11::rteType& route : gpx.rte()) {
        TryExtensions(route.extensions());
        for (const gpx11::wptType& point : route.rtept()) {
            TryPoint(point);
        }
    }
    for (const gpx11::trkType& track : gpx.trk()) {
        TryExtensions(track.extensions());
        for (const gpx11::trksegType& segment : track.trkseg()) {
            for (const gpx11::wptType& point : segment.trkpt()) {
                TryPoint(point);
            }
        }
    }
    xml_schema::namespace_infomap map;
    map[L""].name = L"http://www.topografix.com/GPX/1/1";
    std::ostringstream out;
    gpx11::WriteGpx(out, gpx, map, L"UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const xml::XercesInit_t xerces;
    try {
        const xml::IStringStream_t stream(fuzz::Bytes(data, size), xml::SchemaMap_t());
        const xml::Reader_t reader(stream.GetInputSource(), xml::SchemaResourceMap_t());
        const xercesc::DOMDocument& document = *reader.GetDocument().Get();
        for (const xml_schema::flags flags : {xml_schema::flags(0), xml_schema::flags(xml_schema::flags::keep_dom)}) {
            try {
                TryTree(*gpx11::ReadGpx(document, flags));
            } catch (const xsd::cxx::tree::exception<wchar_t>&) {
                // The document factory turns these into InvalidGpxFile_t.
            }
        }
    } catch (const xml::Exception_t&) {
        // Not well-formed.
    }
    return 0;
}
