#pragma once
// A GPX 1.1 tree written as text straight into a stream, element by element,
// in the form the binding's serialiser gives (schema order, decimals with
// seven digits in fixed notation, date-times in the runtime's form, UTF-8,
// indented), without building a DOM of the whole document first. Extension
// content, held as DOM elements, is written as it stands, with the namespace
// declarations its elements need.

#include "GPXEX_Time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace gpx11 {
class gpxType;
class metadataType;
class wptType;
class rteType;
class trkType;
}

namespace gpxex::impl {

// The XML declaration and the root "gpx" in the namespace (the default one)
// with the schema location. A character no XML document may contain is
// written as U+FFFD.
void WriteGpx11(std::ostream& out, const gpx11::gpxType& root, const std::wstring& namespaceUri,
                const std::wstring& schemaLocation);

// Whether an XML 1.0 document can hold the character (its Char production).
constexpr bool IsXmlCharacter(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The text with each character XML cannot hold replaced by U+FFFD, as the
// writer writes it: for texts that go into a DOM first, which would cut a
// text at a NUL.
std::wstring WithXmlCharacters(const std::wstring& text);

// A track point with position, elevation, time and, for the maker's version
// 3 track point extension, temperature and depth.
struct PlainTrackPoint_t {
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<double> elevation;
    const XmlDateTime_t* time = nullptr;
    std::optional<double> temperature;
    std::optional<double> depth;
};

class Gpx11Writer_t;

// The same document written in parts, so that what it holds need not be a
// tree first: the root's start (version "1.1"), its metadata, the
// waypoints, the routes, the tracks (a track of one segment point by point),
// the end. Each part is written as the tree's writer writes it.
class Gpx11Stream_t {
public:
    explicit Gpx11Stream_t(std::ostream& out);
    Gpx11Stream_t(const Gpx11Stream_t&) = delete;
    Gpx11Stream_t& operator=(const Gpx11Stream_t&) = delete;
    ~Gpx11Stream_t();

    void Begin(const std::wstring& creator, const std::wstring& namespaceUri, const std::wstring& schemaLocation);
    void Metadata(const gpx11::metadataType& metadata);
    void Waypoint(const gpx11::wptType& wpt);
    void Route(const gpx11::rteType& rte);
    // A track without segments, then its points as one segment.
    void TrackBegin(const gpx11::trkType& head);
    void TrackPoint(const PlainTrackPoint_t& point);
    void TrackEnd();
    void End();

private:
    std::unique_ptr<Gpx11Writer_t> m_writer;
};

}  // namespace gpxex::impl
