// GPX 1.1 into the database: the standard elements, the maker's extensions
// (version 2 before version 3) and the geocache description, route points
// and autoroute points as map points.

#include "GPXEX_Document11.h"

#include "GPXEX_Geocache.h"
#include "GPXEX_Namespaces.h"
#include "impl/GPXEX_FileFailure.h"
#include "impl/GPXEX_ImportSteps.h"
#include "impl/GPXEX_TakenPoint.h"
#include "impl/GPXEX_Vocabulary.h"

#include "WDB_WaypointCategoryNames.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gpxex::import11 {

using KeyedWaypoint_t = Document_t::KeyedWaypoint_t;
using Content_t = gpx11::extensionsType::any_sequence;

// Gives one path for each link element, in file order; the reverse of AppendLinks in the export.
wdb::Waypoint_t::Links_t ToLinks(const gpx11::wptType::link_sequence& links, int codePage) {
    wdb::Waypoint_t::Links_t result;
    for (const gpx11::linkType& link : links) {
        result.push_back(xml::UriToPath(Document_t::LinkUri_t(link.href()), codePage));
    }
    return result;
}

// One template for versions 2 and 3 of the extension, which share these elements. A measured value
// that is absent leaves the waypoint's own untouched.
template <typename Extension_t>
void ReadCommonWaypointExtension(const Extension_t& extension, wdb::Waypoint_t& waypoint) {
    if (extension.Proximity().present()) {
        waypoint.SetProximityDistance(ToOptionalDouble(*extension.Proximity()));
    }
    if (extension.Temperature().present()) {
        waypoint.SetTemperature(ToOptionalDouble(*extension.Temperature()));
    }
    if (extension.Depth().present()) {
        waypoint.SetDepth(ToOptionalDouble(*extension.Depth()));
    }
    // Unlike the values above, the display mode is reset when the extension does not name one, so
    // an extension without it means symbol and name.
    waypoint.SetDisplayMode(wdb::DisplaySymbolAndName);
    if (extension.DisplayMode().present()) {
        waypoint.SetDisplayMode(FromDisplayModeToken(*extension.DisplayMode()));
    }
    if (extension.Categories().present()) {
        const std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
        // Found categories are added to the bits already set. With matches for names[0] and
        // names[2] the bits 1 and 4 are added, giving 5 from 0. A name not in the list is ignored,
        // and of two equal names the lower bit wins.
        std::uint32_t bits = waypoint.GetCategories();
        for (const auto& category : extension.Categories()->Category()) {
            for (std::size_t i = 0; i < names.size() && i < 16; ++i) {
                if (wdb::KeyNameEqual(category, names[i])) {
                    bits |= 1u << i;
                    break;
                }
            }
        }
        waypoint.SetCategories(bits);
    }
}

void ReadAddressAndPhones(const gpxx3::WaypointExtension_t& extension, wdb::Waypoint_t& waypoint) {
    if (extension.Address().present()) {
        const gpxx3::Address_t& address = *extension.Address();
        std::wstring street;
        // A flag is used instead of a test for an empty street, because the first line may itself
        // be empty: the lines "" and "b" must give "\nb", not "b".
        bool first = true;
        for (const auto& line : address.StreetAddress()) {
            street += first ? std::wstring() : std::wstring(L"\n");
            street += line;
            first = false;
        }
        waypoint.SetStreetAddress(street);
        if (address.City().present()) {
            waypoint.SetCity(*address.City());
        }
        if (address.State().present()) {
            waypoint.SetState(*address.State());
        }
        if (address.Country().present()) {
            waypoint.SetCountry(*address.Country());
        }
        if (address.PostalCode().present()) {
            waypoint.SetPostalCode(*address.PostalCode());
        }
    }
    // The phone numbers are replaced even when the extension has none, whereas an absent address
    // leaves the fields of the waypoint as they are.
    wdb::Waypoint_t::PhoneNumbers_t phones;
    for (const gpxx3::PhoneNumber_t& phone : extension.PhoneNumber()) {
        wdb::PhoneNumber_t number{phone, {}};
        if (phone.Category().present()) {
            number.category = std::wstring(*phone.Category());
        }
        phones.push_back(number);
    }
    waypoint.SetPhoneNumbers(phones);
}

void ReadWaypointExtensions(KeyedWaypoint_t& record, const gpx11::wptType& point) {
    if (!point.extensions().present()) {
        return;
    }
    const Content_t& content = point.extensions()->any();
    // The geocache description is looked for on its own, whichever version of the waypoint
    // extension stands beside it.
    if (const auto cache = FindExtension<gpxgc10::cache>(content, GeocacheNamespace, GeocacheCacheName)) {
        ToGeocacheData(record.second, *cache);
    }
    // When both versions are present only version 2 is read. Address and phone numbers are taken
    // from version 3 alone, so they are read only when there is no version 2 extension.
    if (const auto v2 =
            FindExtension<gpxx2::WaypointExtension_t>(content, GpxExtensionsV2Namespace, WaypointExtensionName)) {
        ReadCommonWaypointExtension(*v2, record.second);
    } else if (const auto v3 = FindExtension<gpxx3::WaypointExtension_t>(content, GpxExtensionsV3Namespace,
                                                                          WaypointExtensionName)) {
        ReadCommonWaypointExtension(*v3, record.second);
        ReadAddressAndPhones(*v3, record.second);
    }
}

// Used for waypoints and for route points. The extensions are read last, so their values replace
// what the standard elements have set, such as the display mode.
KeyedWaypoint_t MakeWaypoint(wdb::Database_t& database, const gpx11::wptType& point, int codePage) {
    KeyedWaypoint_t record = impl::ImportedWaypoint(database, point);
    if (!point.link().empty()) {
        record.second.SetLinks(ToLinks(point.link(), codePage));
    }
    ReadWaypointExtensions(record, point);
    return record;
}

// The result is null when the point has no such extension; ImportRoute tests for that before it
// reads the autoroute points.
std::unique_ptr<gpxx3::RoutePointExtension_t> RoutePointExtensionOf(const gpx11::wptType& point) {
    if (!point.extensions().present()) {
        return nullptr;
    }
    return FindExtension<gpxx3::RoutePointExtension_t>(point.extensions()->any(), GpxExtensionsV3Namespace,
                                                       RoutePointExtensionName);
}

// The map identity of the route point's subclass. A route cannot start with
// an autoroute point: such a first point stays an ordinary route point, as
// the export writes one.
void ReadRoutePointSubclass(const gpxx3::RoutePointExtension_t* extension, bool first, KeyedWaypoint_t& record) {
    if (extension == nullptr || !extension->Subclass().present()) {
        return;
    }
    // Whether the subclass names an autoroute point is known only after reading it, so it is read
    // into a copy. If it does and the point is the first, the copy is dropped and the record keeps
    // its ordinary identity.
    KeyedWaypoint_t read = record;
    ReadSubclass(*extension->Subclass(), read);
    if (!first || !wdb::IsSkippedRouteItem(read.first)) {
        record = read;
    }
}

// The automatically inserted points after a route point: each one with a
// subclass becomes a map point reached through the shape points before it.
void ImportAutoroutePoints(wdb::Database_t& database, const gpxx3::RoutePointExtension_t& extension,
                           wdb::Route_t& route) {
    // Collects the points without subclass until one with a subclass ends the leg. For s1, s2, X
    // the leg runs from the route's last point to X through s1 and s2, and the list starts empty
    // again for the next leg.
    wdb::Path_t::Positions_t shape;
    for (const gpxx3::AutoroutePoint_t& rpt : extension.rpt()) {
        const geo::Position_t position =
            impl::DegreesPosition(static_cast<double>(rpt.lat()), static_cast<double>(rpt.lon()));
        if (!rpt.Subclass().present()) {
            shape.push_back(position);
            continue;
        }
        // The record gets a name of its own and the position before the subclass is read, so that
        // ReadSubclass works on a complete record.
        KeyedWaypoint_t record = NewWaypointRecord();
        database.CreateWaypointName(record.first);
        record.second.SetPosition(position);
        ReadSubclass(*rpt.Subclass(), record);
        // Set after ReadSubclass, so that the type is a map point whatever the subclass made of
        // it.
        record.first.SetType(wdb::WaypointType_t::MapPoint);
        record.second.SetDisplayMode(wdb::DisplaySymbolOnly);
        // Merged before the leg is made, because the leg is built from the database and the keys
        // of its two ends. The calls to back() need a route that already has a point, which is why
        // ImportRoute appends the route point first.
        Document_t::MergeWaypoint(database, record);
        const wdb::Path_t leg(std::as_const(route).GetPoints().back().GetKey(), record.first, database, shape);
        route.AppendPoint(wdb::RoutePoint_t(record.first, wdb::Path_t()), leg);
        shape.clear();
    }
}

wdb::RouteId_t MakeRouteId(const gpx11::rteType& rte) {
    bool autoNamed = false;
    if (rte.extensions().present()) {
        const Content_t& content = rte.extensions()->any();
        if (const auto v2 =
                FindExtension<gpxx2::RouteExtension_t>(content, GpxExtensionsV2Namespace, RouteExtensionName)) {
            autoNamed = v2->IsAutoNamed();
        } else if (const auto v3 = FindExtension<gpxx3::RouteExtension_t>(content, GpxExtensionsV3Namespace,
                                                                           RouteExtensionName)) {
            autoNamed = v3->IsAutoNamed();
        }
    }
    // A route without a name, or with one marked as automatic, gets an empty identifier. Otherwise
    // white space at the end is cut, so "Trip  " becomes "Trip", and the name is marked as not
    // automatic.
    if (!rte.name().present() || autoNamed) {
        return wdb::RouteId_t();
    }
    return wdb::RouteId_t(glo::TrimRight(*rte.name()), false);
}

// The colour of a version 3 display colour element, or the fallback for a
// name outside the table.
template <typename Extension_t>
void ReadDisplayColor(const gpx11::extensionsType::any_sequence& content, const std::wstring& name,
                      wdb::Color_t fallback, wdb::Color_t& color) {
    // There are three outcomes: without the element the colour stays as the caller passed it, a
    // known name gives its colour, and an unknown name gives the fallback.
    const auto v3 = FindExtension<Extension_t>(content, GpxExtensionsV3Namespace, name);
    if (v3 && v3->DisplayColor().present()) {
        const auto found = ColorTable().FindRight(std::wstring(*v3->DisplayColor()));
        color = found != ColorTable().end() ? found->first : fallback;
    }
}

void ImportRoute(wdb::Database_t& database, const gpx11::rteType& rte, int codePage) {
    wdb::Route_t route(false);
    impl::RouteAppender_t appender(database, route);
    impl::ForEachWholePoint<impl::PendingRoute_t<gpx11::rteType>>(rte, [&](const gpx11::wptType& point) {
        // Read once and used on both sides of the append: the subclass decides the identity of the
        // route point before it goes in, and the autoroute points can only follow it.
        const auto extension = RoutePointExtensionOf(point);
        KeyedWaypoint_t record = MakeWaypoint(database, point, codePage);
        // The route is still empty at this moment only for its first point, which is how that
        // point is recognised.
        ReadRoutePointSubclass(extension.get(), std::as_const(route).GetPoints().empty(), record);
        appender.Append(record);
        if (extension) {
            ImportAutoroutePoints(database, *extension, route);
            // The autoroute points went into the route past the appender, so it has to forget its
            // last point before the next one is appended.
            appender.Forget();
        }
    });
    // A route without points is not stored, and its name, links and colour are ignored.
    if (route.GetPoints().empty()) {
        return;
    }
    if (rte.desc().present()) {
        route.SetDescription(xml::LfToCrLf(*rte.desc()));
    }
    route.SetLinks(ToLinks(rte.link(), codePage));
    if (rte.extensions().present()) {
        // Starts from the route's own colour, so that it remains when the file names none.
        wdb::Color_t color = route.GetColor();
        ReadDisplayColor<gpxx3::RouteExtension_t>(rte.extensions()->any(), RouteExtensionName, wdb::ColorMagenta,
                                                  color);
        route.SetColor(color);
    }
    // The last step, as the route is moved away and must not be used afterwards.
    impl::StoreRoute(database, MakeRouteId(rte), std::move(route));
}

wdb::Trackpoint_t MakeTrackpoint(const gpx11::wptType& point) {
    // A point the factory took comes with the values; another is read here.
    const auto* taken = dynamic_cast<const impl::TakenTrackPoint_t*>(&point);
    // The cast is done on a pointer, so a point of the ordinary kind gives null and no exception.
    const impl::TrackPointValues_t values = taken != nullptr ? taken->GetValues() : impl::ReadTrackPointValues(point);
    // Depth comes before temperature here. Both are optional numbers, so swapping them would
    // compile without a warning.
    return wdb::Trackpoint_t(impl::ImportedPosition(point), impl::ImportedTime(point), values.depth,
                             values.temperature);
}

// One the factory kept in short form comes with the values of its
// extensions.
wdb::Trackpoint_t MakeTrackpoint(const impl::CompactPoint_t& point) {
    // Only converts the optional type; ImportTrack reaches this overload or the one above through
    // its generic lambda, by the kind of point it is given.
    const auto optional = [](const std::optional<double>& value) {
        return value ? glo::Optional_t<double>(*value) : glo::Optional_t<double>();
    };
    return wdb::Trackpoint_t(impl::ImportedPosition(point), impl::ImportedTime(point), optional(point.Depth()),
                             optional(point.Temperature()));
}

void ImportTrack(wdb::Database_t& database, const gpx11::trkType& trk, int codePage) {
    wdb::Track_t track;
    // The points of all segments are joined into one track in file order: segments of 3 and 2
    // points give a track of 5, and the gap between them is not kept.
    for (const gpx11::trksegType& segment : trk.trkseg()) {
        impl::ForEachTrackPoint(segment, [&](const auto& point) { track.AppendTrackpoint(MakeTrackpoint(point)); });
    }
    // A track without points is not stored, just as a route without points is not.
    if (track.GetPointCount() == 0) {
        return;
    }
    track.SetLinks(ToLinks(trk.link(), codePage));
    if (trk.extensions().present()) {
        wdb::Color_t color = track.GetColor();
        ReadDisplayColor<gpxx3::TrackExtension_t>(trk.extensions()->any(), TrackExtensionName, wdb::ColorWhite,
                                                  color);
        track.SetColor(color);
    }
    impl::StoreTrack(database, trk, std::move(track));
}

}  // namespace gpxex::import11

namespace gpxex {

namespace impl {

// Both values stay unset when the point has no extensions. Version 2 is preferred as a whole: if
// it is present without a depth, the depth of a version 3 extension beside it is not used.
TrackPointValues_t ReadTrackPointValues(const gpx11::wptType& point) {
    TrackPointValues_t values;
    if (!point.extensions().present()) {
        return values;
    }
    const import11::Content_t& content = point.extensions()->any();
    const auto take = [&values](const auto& extension) {
        if (extension.Temperature().present()) {
            values.temperature = ToOptionalDouble(*extension.Temperature());
        }
        if (extension.Depth().present()) {
            values.depth = ToOptionalDouble(*extension.Depth());
        }
    };
    if (const auto v2 =
            FindExtension<gpxx2::TrackPointExtension_t>(content, GpxExtensionsV2Namespace, TrackPointExtensionName)) {
        take(*v2);
    } else if (const auto v3 = FindExtension<gpxx3::TrackPointExtension_t>(content, GpxExtensionsV3Namespace,
                                                                            TrackPointExtensionName)) {
        take(*v3);
    }
    return values;
}

}  // namespace impl

void Document11_t::ToDatabase(wdb::Database_t& database) const {
    GLO_ASSERT(m_root);
    impl::ForFile([&] {
        // Points made whole for the import share one document.
        const impl::WildcardScope_t scope;
        // Waypoints go in before routes, so that the route points meet the file's own waypoints in
        // the database. Each item is added as soon as it is converted, which is why the caller's
        // transaction has to undo a partial import.
        impl::ForEachWholePoint<impl::PendingRoot_t<gpx11::gpxType>>(*m_root, [&](const gpx11::wptType& point) {
            MergeWaypoint(database, import11::MakeWaypoint(database, point, GetCodePage()));
        });
        for (const gpx11::rteType& rte : m_root->rte()) {
            import11::ImportRoute(database, rte, GetCodePage());
        }
        for (const gpx11::trkType& trk : m_root->trk()) {
            import11::ImportTrack(database, trk, GetCodePage());
        }
    });
}

}  // namespace gpxex
