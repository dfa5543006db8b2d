#pragma once
// What the GPX imports and exports share about extension content: finding the
// maker's and the geocache elements, the colour table, the route point
// subclass, track point extensions, extension elements made into documents of
// their own, and the import defaults of a waypoint record. Includes the
// bindings: only the GPX sources and their tests include it.

#include "GPXEX_Document.h"
#include "GPXEX_Gpx11.h"
#include "GPXEX_Gpxgc10.h"
#include "GPXEX_Gpxx2.h"
#include "GPXEX_Gpxx3.h"

#include "GLO_Optional.h"
#include "GLO_TwoWayLookupTable.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xsd/cxx/xml/string.hxx>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gpxex {

using ColorTable_t = glo::TwoWayLookupTable_t<wdb::Color_t, std::wstring>;
// The seventeen named colours, both ways; built on first use.
const ColorTable_t& ColorTable();

namespace impl {
// A number to write: none when unknown, and none when it is not finite
// (a unit may send NaN or an infinity), which no GPX number can hold.
inline std::optional<double> Writable(const glo::Optional_t<double>& value) {
    if (!value.IsSet() || !std::isfinite(value.Get())) {
        return std::nullopt;
    }
    return value.Get();
}

// The element's namespace and local name against the namespace and the
// local part of the qualified name, code unit by code unit: the prefix a
// file binds is its own.
bool IsWantedElement(const xercesc::DOMElement& element, const std::wstring& namespaceUri,
                     const std::wstring& qualifiedName);
}  // namespace impl

// The first element of the content in that namespace with the local name of
// the qualified name, whatever its prefix, that builds into T; empty when
// none does. An element that does not fit the binding is passed over.
template <typename T, typename Content_t>
std::unique_ptr<T> FindExtension(const Content_t& content, const std::wstring& namespaceUri,
                                 const std::wstring& qualifiedName) {
    for (const xercesc::DOMElement& element : content) {
        if (!impl::IsWantedElement(element, namespaceUri, qualifiedName)) {
            continue;
        }
        try {
            return std::make_unique<T>(element);
        } catch (const xsd::cxx::exception&) {
            // Content that does not fit: as if the element were absent.
        }
    }
    return nullptr;
}

// The 18 bytes of a route point's map identity: the key's 16-bit value with
// the record's 5-bit value above it, the first and the last 32-bit values
// (the second when the last is -1), the 8-byte block; little-endian.
gpxx3::Subclass_t MakeSubclass(const Document_t::KeyedWaypoint_t& waypoint);
// The reverse; a shorter buffer stores what it holds whole, the block only
// when all eight bytes are there.
void ReadSubclass(const xml_schema::hex_binary& subclass, Document_t::KeyedWaypoint_t& waypoint);

gpxx3::TrackPointExtension_t MakeTrackPointExtension(const wdb::Trackpoint_t& point);

template <typename T>
glo::Optional_t<double> ToOptionalDouble(const T& value) {
    return glo::Optional_t<double>(static_cast<double>(value));
}

// Each extension object as the root of a new document that binds its prefix
// ("gpxx" or "stashfinder") on the element itself; empty where there is
// nothing to write (a track point extension without temperature and depth, a
// track extension without colour).
using DomDocumentPtr_t = xml_schema::dom::unique_ptr<xercesc::DOMDocument>;
DomDocumentPtr_t ToExtensionDocument(const gpxgc10::cache& cache);
DomDocumentPtr_t ToExtensionDocument(const gpxx3::WaypointExtension_t& extension);
DomDocumentPtr_t ToExtensionDocument(const gpxx3::RouteExtension_t& extension);
DomDocumentPtr_t ToExtensionDocument(const gpxx3::RoutePointExtension_t& extension);
DomDocumentPtr_t ToExtensionDocument(const gpxx3::TrackExtension_t& extension);
DomDocumentPtr_t ToExtensionDocument(const gpxx3::TrackPointExtension_t& extension);

// The record every imported waypoint starts from: a user waypoint without
// name, symbol 141, display mode 1, the key's numbers 0 and -1, its block
// eight bytes 0xFF.
void InitWaypointRecord(Document_t::KeyedWaypoint_t& waypoint);
// A record set to those defaults.
Document_t::KeyedWaypoint_t NewWaypointRecord();

// Display modes and their extension tokens; values without a token are
// written as "SymbolAndName".
gpxx3::DisplayMode_t ToDisplayModeToken(wdb::DisplayMode_t mode);
wdb::DisplayMode_t FromDisplayModeToken(const std::wstring& token);

// Degrees of a position in semicircles.
inline double LatitudeDegrees(const geo::Position_t& position) {
    return position.GetLatitude() / geo::SemicirclesPerDegree;
}
inline double LongitudeDegrees(const geo::Position_t& position) {
    return position.GetLongitude() / geo::SemicirclesPerDegree;
}

}  // namespace gpxex
