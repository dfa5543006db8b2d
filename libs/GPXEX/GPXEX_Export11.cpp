// The database as GPX 1.1: user waypoints, routes with their route points
// and the autoroute points inside the route point extension, tracks as one
// segment each, and metadata naming the maker; what GPX 1.1 has no element
// for goes into the maker's version 3 extensions.

#include "GPXEX_Document11.h"

#include "GPXEX_Namespaces.h"
#include "impl/GPXEX_ExportSteps.h"
#include "impl/GPXEX_Gpx11Writer.h"
#include "impl/GPXEX_Vocabulary.h"

#include "WDB_WaypointCategoryNames.h"
#include "WIN_MakerTexts.h"

#include <cstddef>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace gpxex::export11 {

using KeyedWaypoint_t = Document_t::KeyedWaypoint_t;

// An empty document adds nothing, so MakeWpt, MakeRtept, MakeRte and MakeTrkHead hand over the
// result of ToExtensionDocument without testing it first.
void AppendExtension(gpx11::extensionsType& extensions, const DomDocumentPtr_t& document) {
    if (document) {
        extensions.any().push_back(*document->getDocumentElement());
    }
}

// Extension objects go through a DOM, which would cut a text at a NUL: what
// XML cannot carry is replaced before, as the writer replaces it elsewhere.
std::wstring Held(const std::wstring& text) { return impl::WithXmlCharacters(text); }

// Serves waypoints, routes and tracks alike: the route's and the track's link sequences are passed
// as the waypoint type's sequence. New links go behind those the target already holds, in the
// order of the record.
template <typename Links_t>
void AppendLinks(const Links_t& links, gpx11::wptType::link_sequence& target) {
    for (const std::wstring& link : links) {
        const auto uri = Document_t::ToLinkUri(link);
        // A link that has no URI form is left out; it does not stop the export of its item.
        if (uri.IsSet()) {
            target.push_back(gpx11::linkType(uri.Get().Get()));
        }
    }
}

// Everything of a waypoint but its extensions.
gpx11::wptType MakePlainWpt(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    // MakeWpt and MakeRtept both start from this and set their own extensions afterwards, since a
    // route point carries the route point extension instead of the waypoint one.
    gpx11::wptType wpt = impl::ExportedWaypoint<gpx11::wptType>(key, waypoint);
    AppendLinks(waypoint.GetLinks(), wpt.link());
    return wpt;
}

// The three measured values are written only where Writable yields a number. The display mode is
// set in every case, so the extension has content even for a bare waypoint.
gpxx3::WaypointExtension_t MakeWaypointExtension(const wdb::Waypoint_t& waypoint) {
    gpxx3::WaypointExtension_t extension;
    if (const auto proximity = impl::Writable(waypoint.GetProximityDistance())) {
        extension.Proximity(*proximity);
    }
    if (const auto temperature = impl::Writable(waypoint.GetTemperature())) {
        extension.Temperature(*temperature);
    }
    if (const auto depth = impl::Writable(waypoint.GetDepth())) {
        extension.Depth(*depth);
    }
    extension.DisplayMode(ToDisplayModeToken(waypoint.GetDisplayMode()));
    // Only the low 16 bits stand for categories: a value of 0x10000 masks to 0 and writes no
    // Categories element.
    if ((waypoint.GetCategories() & 0xFFFF) != 0) {
        const std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
        gpxx3::Categories_t categories;
        // Bit i belongs to names[i], so 0x0005 writes names[0] and names[2]. What goes into the
        // file is the name, not the bit number; the import looks the name up in its own list to
        // find the bit again. A bit beyond the end of the list has no name to write and is
        // dropped.
        for (std::size_t i = 0; i < 16 && i < names.size(); ++i) {
            if ((waypoint.GetCategories() >> i) & 1u) {
                categories.Category().push_back(Held(names[i]));
            }
        }
        extension.Categories(categories);
    }
    gpxx3::Address_t address;
    // Set as soon as one part of the address has text. Without it the Address element is left out,
    // so a waypoint without an address does not come back with an empty one.
    bool hasAddress = false;
    const std::wstring& street = waypoint.GetStreetAddress();
    // The street is cut at its first line feed only: "a\nb\nc" gives the lines "a" and "b\nc".
    // Without a line feed, substr(0, npos) takes the whole text and the second part is empty.
    const std::size_t feed = street.find(L'\n');
    for (const std::wstring& line :
         {street.substr(0, feed), feed == std::wstring::npos ? std::wstring() : street.substr(feed + 1)}) {
        if (!line.empty()) {
            address.StreetAddress().push_back(Held(line));
            hasAddress = true;
        }
    }
    // The setter is called only for a text that is not empty, and the flag is raised in the same
    // step, so the two cannot get out of step when a field is added.
    const auto setText = [&hasAddress](const std::wstring& text, auto&& setter) {
        if (!text.empty()) {
            setter(Held(text));
            hasAddress = true;
        }
    };
    setText(waypoint.GetCity(), [&address](const std::wstring& t) { address.City(t); });
    setText(waypoint.GetState(), [&address](const std::wstring& t) { address.State(t); });
    setText(waypoint.GetCountry(), [&address](const std::wstring& t) { address.Country(t); });
    setText(waypoint.GetPostalCode(), [&address](const std::wstring& t) { address.PostalCode(t); });
    if (hasAddress) {
        extension.Address(address);
    }
    for (const wdb::PhoneNumber_t& number : waypoint.GetPhoneNumbers()) {
        // The number is the element's own text and the category is set beside it, only when the
        // record holds one; the import relies on the same split.
        gpxx3::PhoneNumber_t phone(Held(number.number));
        if (number.category.IsSet()) {
            phone.Category(Held(number.category.Get()));
        }
        extension.PhoneNumber().push_back(phone);
    }
    return extension;
}

// Coordinates of a log position get the seven decimals of every coordinate
// the program writes.
std::wstring DegreesText(double degrees) {
    // The classic locale gives "." as the separator and no digit grouping whatever the global
    // locale is, and fixed notation rules out exponents: 47.5 becomes "47.5000000" and 0.00001
    // becomes "0.0000100". ReadNumber in the import expects the same separator.
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(7) << degrees;
    return out.str();
}

// The counterpart of ToGeocacheData; a field added to one has to be added to the other. An
// optional text that is not set writes no element, while one that is set but empty writes an empty
// element, so the difference survives a round trip.
gpxgc10::cache MakeCache(const wdb::GeocacheData_t& data) {
    gpxgc10::cache cache;
    const auto optional = [](const glo::Optional_t<std::wstring>& text, auto&& setter) {
        if (text.IsSet()) {
            setter(Held(text.Get()));
        }
    };
    optional(data.name, [&cache](const std::wstring& t) { cache.name(t); });
    optional(data.placedBy, [&cache](const std::wstring& t) { cache.placed_by(t); });
    // In an owner pair the first text is the identifier and the second the element's text. Finders
    // below are ordered the same way, but the pairs of a log's texts are the other way round: text
    // first, then the encoded flag. Both halves are strings, so a mix-up would compile.
    for (const wdb::TextPair_t& owner : data.owners) {
        gpxgc10::owner element(Held(owner.second));
        element.id(Held(owner.first));
        cache.owner().push_back(element);
    }
    optional(data.type, [&cache](const std::wstring& t) { cache.type(t); });
    optional(data.container, [&cache](const std::wstring& t) { cache.container(t); });
    optional(data.difficulty, [&cache](const std::wstring& t) { cache.difficulty(t); });
    optional(data.terrain, [&cache](const std::wstring& t) { cache.terrain(t); });
    optional(data.country, [&cache](const std::wstring& t) { cache.country(t); });
    optional(data.state, [&cache](const std::wstring& t) { cache.state(t); });
    for (const wdb::FlaggedText_t& text : data.shortDescriptions) {
        gpxgc10::short_description element(Held(text.first));
        // The import compares this value in lower case, so the capital letter does no harm there.
        element.html(text.second ? L"True" : L"False");
        cache.short_description().push_back(element);
    }
    for (const wdb::FlaggedText_t& text : data.longDescriptions) {
        gpxgc10::long_description element(Held(text.first));
        element.html(text.second ? L"True" : L"False");
        cache.long_description().push_back(element);
    }
    optional(data.encodedHints, [&cache](const std::wstring& t) { cache.encoded_hints(t); });
    // Each group becomes its own "logs" element, even one without entries, as the import makes one
    // group from each such element. The travel bugs below are grouped in the same way.
    for (const auto& group : data.logs) {
        gpxgc10::logs logs;
        for (const wdb::GeocacheLog_t& entry : group) {
            gpxgc10::log log;
            optional(entry.date, [&log](const std::wstring& t) { log.date(t); });
            optional(entry.type, [&log](const std::wstring& t) { log.type(t); });
            for (const wdb::TextPair_t& finder : entry.finders) {
                gpxgc10::finder element(Held(finder.second));
                element.id(Held(finder.first));
                log.finder().push_back(element);
            }
            for (const wdb::TextPair_t& text : entry.texts) {
                gpxgc10::text element(Held(text.first));
                element.encoded(Held(text.second));
                log.text().push_back(element);
            }
            for (const geo::Position_t& position : entry.positions) {
                gpxgc10::log_wpt point;
                // The binding holds the coordinates of a log position as text, unlike those of a
                // waypoint or an autoroute point, so the formatting has to happen here.
                point.lat(DegreesText(LatitudeDegrees(position)));
                point.lon(DegreesText(LongitudeDegrees(position)));
                log.log_wpt().push_back(point);
            }
            optional(entry.identifier, [&log](const std::wstring& t) { log.id(t); });
            logs.log().push_back(log);
        }
        cache.logs().push_back(logs);
    }
    for (const auto& group : data.travelBugs) {
        gpxgc10::travelbugs bugs;
        for (const wdb::GeocacheTravelBug_t& bug : group) {
            gpxgc10::travelbug element;
            optional(bug.name, [&element](const std::wstring& t) { element.name(t); });
            element.id(Held(bug.identifier));
            element.ref(Held(bug.reference));
            bugs.travelbug().push_back(element);
        }
        cache.travelbugs().push_back(bugs);
    }
    // These three are plain texts in the record, not optional ones, and are written even when
    // empty. An attribute that was missing in an imported file therefore comes out as an empty
    // one.
    cache.id(Held(data.identifier));
    cache.available(Held(data.available));
    cache.archived(Held(data.archived));
    return cache;
}

// The waypoint extension is appended first and the cache, if there is one, behind it. The import
// finds each by namespace and name, so it does not depend on this order.
gpx11::wptType MakeWpt(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    gpx11::wptType wpt = MakePlainWpt(key, waypoint);
    gpx11::extensionsType extensions;
    AppendExtension(extensions, ToExtensionDocument(MakeWaypointExtension(waypoint)));
    if (waypoint.GetGeocache().IsSet()) {
        AppendExtension(extensions, ToExtensionDocument(MakeCache(waypoint.GetGeocache().Get())));
    }
    wpt.extensions(extensions);
    return wpt;
}

// Finds the waypoint by the name in the key alone and copies the stored key and record into the
// holder. The result refers into the holder, so it is valid only while the holder lives and is not
// assigned again. A route item whose waypoint is not in the database fails the assertion.
const KeyedWaypoint_t& StoredWaypoint(const wdb::Database_t& database, const wdb::WaypointId_t& key,
                                      std::vector<KeyedWaypoint_t>& holder) {
    const auto found = database.FindWaypoint(key.GetName());
    GLO_ASSERT(found != database.GetWaypoints().end());
    holder.assign(1, KeyedWaypoint_t(found->first, found->second));
    return holder.front();
}

// A route point with the autoroute items that follow it. A route that starts
// with an autoroute item writes that item as a route point without subclass,
// so that it comes back as an ordinary one.
gpx11::wptType MakeRtept(const wdb::Route_t& route, wdb::Route_t::Points_t::const_iterator point,
                         const wdb::Database_t& database, bool withSubclass) {
    // Must live as long as "stored", which refers into it; the loop below uses a holder of its own
    // for each item for that reason.
    std::vector<KeyedWaypoint_t> holder;
    const KeyedWaypoint_t& stored = StoredWaypoint(database, point->GetKey(), holder);
    gpx11::wptType rtept = MakePlainWpt(stored.first, stored.second);
    gpxx3::RoutePointExtension_t extension;
    // Left out only for an autoroute item at the start of the route, the one case in which MakeRte
    // passes false.
    if (withSubclass) {
        extension.Subclass(MakeSubclass(stored));
    }
    // Takes the autoroute items up to the next ordinary point or the end of the route. MakeRte
    // passes over the same items, so none is written twice: a route A, x, y, B gives a route point
    // A holding x and y, and then a route point B.
    for (auto item = std::next(point); item != route.GetPoints().end() && wdb::IsSkippedRouteItem(item->GetKey());
         ++item) {
        std::vector<KeyedWaypoint_t> itemHolder;
        const KeyedWaypoint_t& waypoint = StoredWaypoint(database, item->GetKey(), itemHolder);
        const geo::Position_t& position = waypoint.second.GetPosition();
        gpxx3::AutoroutePoint_t rpt(LatitudeDegrees(position), LongitudeDegrees(position));
        // The subclass marks this point as an item of the route. The shape points below go without
        // one, and that is how the import tells the two kinds apart.
        rpt.Subclass(MakeSubclass(waypoint));
        extension.rpt().push_back(rpt);
        const wdb::Path_t::Positions_t& shape = item->GetPath().GetPoints();
        if (shape.size() >= 3) {
            // The first and last positions of the path are left out and only those between them
            // are written: of p0, p1, p2, p3 the points p1 and p2 follow the item.
            for (std::size_t i = 1; i + 1 < shape.size(); ++i) {
                extension.rpt().push_back(gpxx3::AutoroutePoint_t(LatitudeDegrees(shape[i]), LongitudeDegrees(shape[i])));
            }
        }
    }
    gpx11::extensionsType extensions;
    AppendExtension(extensions, ToExtensionDocument(extension));
    rtept.extensions(extensions);
    return rtept;
}

gpx11::rteType MakeRte(const wdb::RouteId_t& key, const wdb::Route_t& route, const wdb::Database_t& database) {
    gpx11::rteType rte;
    rte.name(key.GetName());
    if (!route.GetDescription().empty()) {
        // The import turns the line feeds of a description back into CR LF for the record.
        rte.desc(impl::FileLineEnds(route.GetDescription()));
    }
    AppendLinks(route.GetLinks(), rte.link());
    const auto begin = route.GetPoints().begin();
    for (auto point = begin; point != route.GetPoints().end(); ++point) {
        const bool skipped = wdb::IsSkippedRouteItem(point->GetKey());
        // The first item is written whatever its kind, because a later item needs a route point
        // before it to be stored in. With x, y, B, where x and y are autoroute items, x becomes a
        // route point without subclass, y goes into its extension and B follows.
        if (point == begin || !skipped) {
            rte.rtept().push_back(MakeRtept(route, point, database, !skipped));
        }
    }
    // The name is written even when it was made automatically. This flag tells the import to
    // ignore it and start from an empty route identifier.
    gpxx3::RouteExtension_t extension(key.IsAutoName());
    // A colour outside the table is written as Magenta, which is also what the import takes for a
    // route colour name it does not know.
    const auto color = ColorTable().FindFirst(route.GetColor());
    extension.DisplayColor(gpxx3::DisplayColor_t(color != ColorTable().end() ? color->second : L"Magenta"));
    gpx11::extensionsType extensions;
    AppendExtension(extensions, ToExtensionDocument(extension));
    rte.extensions(extensions);
    return rte;
}

// A track's name, links and extension, without its points.
gpx11::trkType MakeTrkHead(const wdb::TrackId_t& key, const wdb::Track_t& track) {
    // Both ways of writing begin here: MakeTrk adds the points to the result, while
    // WriteDatabase11 streams them behind it.
    gpx11::trkType trk;
    trk.name(key.GetName());
    AppendLinks(track.GetLinks(), trk.link());
    gpxx3::TrackExtension_t extension;
    const auto color = ColorTable().FindFirst(track.GetColor());
    // Tracks fall back to White where routes fall back to Magenta; the import uses the same pair
    // of fallbacks.
    extension.DisplayColor(gpxx3::DisplayColor_t(color != ColorTable().end() ? color->second : L"White"));
    gpx11::extensionsType extensions;
    AppendExtension(extensions, ToExtensionDocument(extension));
    trk.extensions(extensions);
    return trk;
}

// Builds the whole track as objects, for the document held in memory. WriteDatabase11 writes the
// same points without them, so a change to what a point carries has to be made in both places.
gpx11::trkType MakeTrk(const wdb::TrackId_t& key, const wdb::Track_t& track) {
    gpx11::trkType trk = MakeTrkHead(key, track);
    gpx11::trksegType segment;
    for (const wdb::Trackpoint_t& point : track) {
        gpx11::wptType trkpt = impl::ExportedPoint<gpx11::wptType>(point.GetPosition(), point.GetTime());
        const DomDocumentPtr_t document = ToExtensionDocument(MakeTrackPointExtension(point));
        // When there is nothing to write for the point, the extensions element is left out
        // altogether instead of being written empty.
        if (document) {
            gpx11::extensionsType pointExtensions;
            AppendExtension(pointExtensions, document);
            trkpt.extensions(pointExtensions);
        }
        segment.trkpt().push_back(trkpt);
    }
    trk.trkseg().push_back(segment);
    return trk;
}

gpx11::metadataType MakeMetadata(const wdb::Database_t& database) {
    gpx11::metadataType metadata;
    gpx11::linkType link(win::maker::WebAddress);
    link.text(win::maker::CompanyName);
    metadata.link().push_back(link);
    // The time can differ between two exports of the same database, so a comparison of outputs has
    // to leave it out.
    metadata.time(ToXmlDateTime(glo::Time_t()));
    // A database without items has no bounds to write.
    if (const auto bounds = impl::ExportedBounds<gpx11::boundsType>(database)) {
        metadata.bounds(*bounds);
    }
    return metadata;
}

}  // namespace gpxex::export11

namespace gpxex {

// The root is filled apart and moved into m_root as the last step, so an exception or a cancelled
// export leaves the earlier root in place. The metadata may be set after the items because this is
// an object tree; the streaming writer below has to put it first.
void Document11_t::Export(const wdb::Database_t& database, const thr::CancelRequested_t* cancel) {
    auto root = std::make_unique<gpx11::gpxType>(impl::CreatorText());
    impl::ExportItems(database, cancel, *root, export11::MakeWpt, export11::MakeRte, export11::MakeTrk);
    root->metadata(export11::MakeMetadata(database));
    m_root = std::move(root);
}

namespace impl {

// Makes, writes and drops one item at a time, so the whole document is never held as objects. The
// calls on the stream must follow the order of the file: Begin, Metadata, the items, End. If an
// item throws, End is not reached and the output stays incomplete.
void WriteDatabase11(std::ostream& out, const wdb::Database_t& database, const thr::CancelRequested_t* cancel) {
    Gpx11Stream_t stream(out);
    stream.Begin(CreatorText(), Gpx11Namespace, Gpx11SchemaLocation);
    stream.Metadata(export11::MakeMetadata(database));
    ForEachExportedItem(
        database, cancel,
        [&](const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
            stream.Waypoint(export11::MakeWpt(key, waypoint));
        },
        [&](const wdb::RouteId_t& key, const wdb::Route_t& route) {
            stream.Route(export11::MakeRte(key, route, database));
        },
        [&](const wdb::TrackId_t& key, const wdb::Track_t& track) {
            // The points of a track skip the binding's objects and are handed over as plain
            // values, one by one. They have to come between TrackBegin and TrackEnd, which enclose
            // them.
            stream.TrackBegin(export11::MakeTrkHead(key, track));
            for (const wdb::Trackpoint_t& point : track) {
                const geo::Position_t& position = point.GetPosition();
                PlainTrackPoint_t plain;
                plain.latitude = LatitudeDegrees(position);
                plain.longitude = LongitudeDegrees(position);
                plain.elevation = Writable(position.GetAltitude());
                // Declared outside the condition because plain.time only points at it: the value
                // must still exist when TrackPoint is called. A point without a time leaves the
                // pointer as it was constructed.
                std::optional<XmlDateTime_t> time;
                if (point.GetTime().IsSet()) {
                    time.emplace(ToXmlDateTime(point.GetTime().Get()));
                    plain.time = &*time;
                }
                plain.temperature = Writable(point.GetTemperature());
                plain.depth = Writable(point.GetDepth());
                stream.TrackPoint(plain);
            }
            stream.TrackEnd();
        });
    stream.End();
}

}  // namespace impl

}  // namespace gpxex
