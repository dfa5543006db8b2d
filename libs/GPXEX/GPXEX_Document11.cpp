#include "GPXEX_Document11.h"

#include "GPXEX_Namespaces.h"
#include "GPXEX_Symbol.h"
#include "GPXEX_Time.h"
#include "GPXEX_Geocache.h"
#include "impl/GPXEX_Vocabulary.h"

#include "GLO_String.h"
#include "THR_CancelRequested.h"
#include "WDB_Database.h"
#include "WDB_WaypointCategoryNames.h"
#include "WIN_MakerTexts.h"
#include "WIN_Utilities.h"
#include "XML_IStream.h"
#include "XML_Reader.h"
#include "XML_Uri.h"

#include <cstddef>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace gpxex {

namespace {

using KeyedWaypoint_t = Document_t::KeyedWaypoint_t;
using Content_t = gpx11::extensionsType::any_sequence;

// ------------------------------------------------------------------ import

geo::Position_t ToPosition(double latitude, double longitude) {
    geo::Position_t position;
    position.SetLatitudeDegrees(latitude);
    position.SetLongitudeDegrees(longitude);
    return position;
}

geo::Position_t PositionOf(const gpx11::wptType& point) {
    geo::Position_t position =
        ToPosition(static_cast<double>(point.lat()), static_cast<double>(point.lon()));
    if (point.ele().present()) {
        position.AssignAltitude(*point.ele());
    }
    return position;
}

wdb::Waypoint_t::Links_t ToLinks(const gpx11::wptType::link_sequence& links, int codePage) {
    wdb::Waypoint_t::Links_t result;
    for (const gpx11::linkType& link : links) {
        result.push_back(xml::UriToPath(Document_t::LinkUri_t(link.href()), codePage));
    }
    return result;
}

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
    waypoint.SetDisplayMode(wdb::DisplaySymbolAndName);
    if (extension.DisplayMode().present()) {
        waypoint.SetDisplayMode(FromDisplayModeToken(*extension.DisplayMode()));
    }
    if (extension.Categories().present()) {
        const std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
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
    if (const auto cache = FindExtension<gpxgc10::cache>(content, GeocacheNamespace, GeocacheCacheName)) {
        ToGeocacheData(record.second, *cache);
    }
    if (const auto v2 =
            FindExtension<gpxx2::WaypointExtension_t>(content, GpxExtensionsV2Namespace, WaypointExtensionName)) {
        ReadCommonWaypointExtension(*v2, record.second);
    } else if (const auto v3 = FindExtension<gpxx3::WaypointExtension_t>(content, GpxExtensionsV3Namespace,
                                                                          WaypointExtensionName)) {
        ReadCommonWaypointExtension(*v3, record.second);
        ReadAddressAndPhones(*v3, record.second);
    }
}

KeyedWaypoint_t MakeWaypoint(wdb::Database_t& database, const gpx11::wptType& point, int codePage) {
    KeyedWaypoint_t record = NewWaypointRecord();
    if (point.name().present()) {
        record.first.SetName(glo::TrimRight(*point.name()));
    } else {
        database.CreateWaypointName(record.first);
    }
    record.second.SetPosition(PositionOf(point));
    // An empty comment still wins over the description.
    if (point.cmt().present()) {
        record.second.SetComment(xml::LfToCrLf(*point.cmt()));
    } else if (point.desc().present()) {
        record.second.SetComment(xml::LfToCrLf(*point.desc()));
    }
    if (point.sym().present()) {
        record.second.SetSymbol(Document_t::NameToSymbol(*point.sym()));
    }
    if (point.time().present()) {
        record.second.SetTime(FromXmlDateTime(*point.time()));
    }
    if (!point.link().empty()) {
        record.second.SetLinks(ToLinks(point.link(), codePage));
    }
    ReadWaypointExtensions(record, point);
    return record;
}

std::unique_ptr<gpxx3::RoutePointExtension_t> RoutePointExtensionOf(const gpx11::wptType& point) {
    if (!point.extensions().present()) {
        return nullptr;
    }
    return FindExtension<gpxx3::RoutePointExtension_t>(point.extensions()->any(), GpxExtensionsV3Namespace,
                                                       RoutePointExtensionName);
}

wdb::WaypointId_t ImportRoutePoint(wdb::Database_t& database, const gpx11::wptType& point,
                                   const gpxx3::RoutePointExtension_t* extension, int codePage) {
    KeyedWaypoint_t record = MakeWaypoint(database, point, codePage);
    if (extension != nullptr && extension->Subclass().present()) {
        ReadSubclass(*extension->Subclass(), record);
    }
    record.first.SetType(wdb::WaypointType_t::MapPoint);
    Document_t::MergeWaypoint(database, record);
    if (record.first.GetType() == wdb::WaypointType_t::MapPoint) {
        record.second.SetDisplayMode(wdb::DisplaySymbolOnly);
        database.UpdateWaypoint(record.first, record.second);
    }
    return record.first;
}

// The automatically inserted points after a route point: each one with a
// subclass becomes a map point reached through the shape points before it.
void ImportAutoroutePoints(wdb::Database_t& database, const gpxx3::RoutePointExtension_t& extension,
                           wdb::Route_t& route) {
    wdb::Path_t::Positions_t shape;
    for (const gpxx3::AutoroutePoint_t& rpt : extension.rpt()) {
        const geo::Position_t position = ToPosition(static_cast<double>(rpt.lat()), static_cast<double>(rpt.lon()));
        if (!rpt.Subclass().present()) {
            shape.push_back(position);
            continue;
        }
        KeyedWaypoint_t record = NewWaypointRecord();
        database.CreateWaypointName(record.first);
        record.second.SetPosition(position);
        ReadSubclass(*rpt.Subclass(), record);
        record.first.SetType(wdb::WaypointType_t::MapPoint);
        record.second.SetDisplayMode(wdb::DisplaySymbolOnly);
        Document_t::MergeWaypoint(database, record);
        const wdb::Path_t leg(route.GetPoints().back().GetKey(), record.first, database, shape);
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
    if (!rte.name().present() || autoNamed) {
        return wdb::RouteId_t();
    }
    return wdb::RouteId_t(glo::TrimRight(*rte.name()), false);
}

void ImportRoute(wdb::Database_t& database, const gpx11::rteType& rte, int codePage) {
    wdb::Route_t route(false);
    for (const gpx11::wptType& point : rte.rtept()) {
        const auto extension = RoutePointExtensionOf(point);
        const wdb::WaypointId_t key = ImportRoutePoint(database, point, extension.get(), codePage);
        wdb::Path_t leg;
        if (!route.GetPoints().empty()) {
            leg = wdb::Path_t(route.GetPoints().back().GetKey(), key, database);
        }
        route.AppendPoint(wdb::RoutePoint_t(key, wdb::Path_t()), leg);
        if (extension) {
            ImportAutoroutePoints(database, *extension, route);
        }
    }
    if (route.GetPoints().empty()) {
        return;
    }
    if (rte.desc().present()) {
        route.SetDescription(xml::LfToCrLf(*rte.desc()));
    }
    route.SetLinks(ToLinks(rte.link(), codePage));
    wdb::RouteId_t key = MakeRouteId(rte);
    if (!key.IsAutoName() && database.HasRoute(key.GetName())) {
        database.MakeUniqueRouteId(key);
    }
    if (rte.extensions().present()) {
        const auto v3 = FindExtension<gpxx3::RouteExtension_t>(rte.extensions()->any(), GpxExtensionsV3Namespace,
                                                                RouteExtensionName);
        if (v3 && v3->DisplayColor().present()) {
            const auto found = ColorTable().FindRight(std::wstring(*v3->DisplayColor()));
            route.SetColor(found != ColorTable().end() ? found->first : wdb::ColorMagenta);
        }
    }
    database.InsertRoute(key, route);
}

wdb::Trackpoint_t MakeTrackpoint(const gpx11::wptType& point) {
    glo::Optional_t<glo::Time_t> time;
    if (point.time().present()) {
        time = FromXmlDateTime(*point.time());
    }
    glo::Optional_t<double> depth;
    glo::Optional_t<double> temperature;
    if (point.extensions().present()) {
        const Content_t& content = point.extensions()->any();
        const auto v3 = FindExtension<gpxx3::TrackPointExtension_t>(content, GpxExtensionsV3Namespace,
                                                                    TrackPointExtensionName);
        const auto v2 = FindExtension<gpxx2::TrackPointExtension_t>(content, GpxExtensionsV2Namespace,
                                                                    TrackPointExtensionName);
        const auto take = [&](const auto& extension) {
            if (extension.Temperature().present()) {
                temperature = ToOptionalDouble(*extension.Temperature());
            }
            if (extension.Depth().present()) {
                depth = ToOptionalDouble(*extension.Depth());
            }
        };
        if (v2) {
            take(*v2);
        } else if (v3) {
            take(*v3);
        }
    }
    return wdb::Trackpoint_t(PositionOf(point), time, depth, temperature);
}

const std::wstring& TrackBaseName() {
    static const std::wstring name = win::ResourceString_t(7576, __FILE__, __LINE__).GetText();
    return name;
}

void ImportTrack(wdb::Database_t& database, const gpx11::trkType& trk, int codePage) {
    wdb::Track_t track;
    for (const gpx11::trksegType& segment : trk.trkseg()) {
        for (const gpx11::wptType& point : segment.trkpt()) {
            track.AppendTrackpoint(MakeTrackpoint(point));
        }
    }
    if (track.GetPointCount() == 0) {
        return;
    }
    track.SetLinks(ToLinks(trk.link(), codePage));
    wdb::TrackId_t key;
    if (trk.name().present()) {
        key.SetName(glo::TrimRight(*trk.name()));
    } else {
        key = database.CreateTrackId(TrackBaseName());
    }
    if (database.HasTrack(key.GetName())) {
        database.MakeUniqueTrackId(key);
    }
    if (trk.extensions().present()) {
        const auto v3 = FindExtension<gpxx3::TrackExtension_t>(trk.extensions()->any(), GpxExtensionsV3Namespace,
                                                                TrackExtensionName);
        if (v3 && v3->DisplayColor().present()) {
            const auto found = ColorTable().FindRight(std::wstring(*v3->DisplayColor()));
            track.SetColor(found != ColorTable().end() ? found->first : wdb::ColorWhite);
        }
    }
    database.InsertTrack(key, track);
}

// ------------------------------------------------------------------ export

void AppendExtension(gpx11::extensionsType& extensions, const DomDocumentPtr_t& document) {
    if (document) {
        extensions.any().push_back(*document->getDocumentElement());
    }
}

template <typename Links_t>
void AppendLinks(const Links_t& links, gpx11::wptType::link_sequence& target) {
    for (const std::wstring& link : links) {
        const auto uri = Document_t::ToLinkUri(link);
        if (uri.IsSet()) {
            target.push_back(gpx11::linkType(uri.Get().Get()));
        }
    }
}

// Everything of a waypoint but its extensions.
gpx11::wptType MakePlainWpt(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    const geo::Position_t& position = waypoint.GetPosition();
    gpx11::wptType wpt(LatitudeDegrees(position), LongitudeDegrees(position));
    if (position.GetAltitude().IsSet()) {
        wpt.ele(position.GetAltitude().Get());
    }
    if (waypoint.GetTime().IsSet()) {
        wpt.time(ToXmlDateTime(waypoint.GetTime().Get()));
    }
    wpt.name(key.GetName());
    if (!waypoint.GetComment().empty()) {
        wpt.cmt(waypoint.GetComment());
        wpt.desc(waypoint.GetComment());
    }
    AppendLinks(waypoint.GetLinks(), wpt.link());
    wpt.sym(SymbolToName(waypoint.GetSymbol()));
    return wpt;
}

gpxx3::WaypointExtension_t MakeWaypointExtension(const wdb::Waypoint_t& waypoint) {
    gpxx3::WaypointExtension_t extension;
    if (waypoint.GetProximityDistance().IsSet()) {
        extension.Proximity(waypoint.GetProximityDistance().Get());
    }
    if (waypoint.GetTemperature().IsSet()) {
        extension.Temperature(waypoint.GetTemperature().Get());
    }
    if (waypoint.GetDepth().IsSet()) {
        extension.Depth(waypoint.GetDepth().Get());
    }
    extension.DisplayMode(ToDisplayModeToken(waypoint.GetDisplayMode()));
    if ((waypoint.GetCategories() & 0xFFFF) != 0) {
        const std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
        gpxx3::Categories_t categories;
        for (std::size_t i = 0; i < 16 && i < names.size(); ++i) {
            if ((waypoint.GetCategories() >> i) & 1u) {
                categories.Category().push_back(names[i]);
            }
        }
        extension.Categories(categories);
    }
    gpxx3::Address_t address;
    bool hasAddress = false;
    const std::wstring& street = waypoint.GetStreetAddress();
    const std::size_t feed = street.find(L'\n');
    for (const std::wstring& line :
         {street.substr(0, feed), feed == std::wstring::npos ? std::wstring() : street.substr(feed + 1)}) {
        if (!line.empty()) {
            address.StreetAddress().push_back(line);
            hasAddress = true;
        }
    }
    const auto setText = [&hasAddress](const std::wstring& text, auto&& setter) {
        if (!text.empty()) {
            setter(text);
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
        gpxx3::PhoneNumber_t phone(number.number);
        if (number.category.IsSet()) {
            phone.Category(number.category.Get());
        }
        extension.PhoneNumber().push_back(phone);
    }
    return extension;
}

// Coordinates of a log position get the seven decimals of every coordinate
// the program writes.
std::wstring DegreesText(double degrees) {
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(7) << degrees;
    return out.str();
}

gpxgc10::cache MakeCache(const wdb::GeocacheData_t& data) {
    gpxgc10::cache cache;
    const auto optional = [](const glo::Optional_t<std::wstring>& text, auto&& setter) {
        if (text.IsSet()) {
            setter(text.Get());
        }
    };
    optional(data.name, [&cache](const std::wstring& t) { cache.name(t); });
    optional(data.placedBy, [&cache](const std::wstring& t) { cache.placed_by(t); });
    for (const wdb::TextPair_t& owner : data.owners) {
        gpxgc10::owner element(owner.second);
        element.id(owner.first);
        cache.owner().push_back(element);
    }
    optional(data.type, [&cache](const std::wstring& t) { cache.type(t); });
    optional(data.container, [&cache](const std::wstring& t) { cache.container(t); });
    optional(data.difficulty, [&cache](const std::wstring& t) { cache.difficulty(t); });
    optional(data.terrain, [&cache](const std::wstring& t) { cache.terrain(t); });
    optional(data.country, [&cache](const std::wstring& t) { cache.country(t); });
    optional(data.state, [&cache](const std::wstring& t) { cache.state(t); });
    for (const wdb::FlaggedText_t& text : data.shortDescriptions) {
        gpxgc10::short_description element(text.first);
        element.html(text.second ? L"True" : L"False");
        cache.short_description().push_back(element);
    }
    for (const wdb::FlaggedText_t& text : data.longDescriptions) {
        gpxgc10::long_description element(text.first);
        element.html(text.second ? L"True" : L"False");
        cache.long_description().push_back(element);
    }
    optional(data.encodedHints, [&cache](const std::wstring& t) { cache.encoded_hints(t); });
    for (const auto& group : data.logs) {
        gpxgc10::logs logs;
        for (const wdb::GeocacheLog_t& entry : group) {
            gpxgc10::log log;
            optional(entry.date, [&log](const std::wstring& t) { log.date(t); });
            optional(entry.type, [&log](const std::wstring& t) { log.type(t); });
            for (const wdb::TextPair_t& finder : entry.finders) {
                gpxgc10::finder element(finder.second);
                element.id(finder.first);
                log.finder().push_back(element);
            }
            for (const wdb::TextPair_t& text : entry.texts) {
                gpxgc10::text element(text.first);
                element.encoded(text.second);
                log.text().push_back(element);
            }
            for (const geo::Position_t& position : entry.positions) {
                gpxgc10::log_wpt point;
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
            element.id(bug.identifier);
            element.ref(bug.reference);
            bugs.travelbug().push_back(element);
        }
        cache.travelbugs().push_back(bugs);
    }
    cache.id(data.identifier);
    cache.available(data.available);
    cache.archived(data.archived);
    return cache;
}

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
    std::vector<KeyedWaypoint_t> holder;
    const KeyedWaypoint_t& stored = StoredWaypoint(database, point->GetKey(), holder);
    gpx11::wptType rtept = MakePlainWpt(stored.first, stored.second);
    gpxx3::RoutePointExtension_t extension;
    if (withSubclass) {
        extension.Subclass(MakeSubclass(stored));
    }
    for (auto item = std::next(point); item != route.GetPoints().end() && wdb::IsSkippedRouteItem(item->GetKey());
         ++item) {
        std::vector<KeyedWaypoint_t> itemHolder;
        const KeyedWaypoint_t& waypoint = StoredWaypoint(database, item->GetKey(), itemHolder);
        const geo::Position_t& position = waypoint.second.GetPosition();
        gpxx3::AutoroutePoint_t rpt(LatitudeDegrees(position), LongitudeDegrees(position));
        rpt.Subclass(MakeSubclass(waypoint));
        extension.rpt().push_back(rpt);
        const wdb::Path_t::Positions_t& shape = item->GetPath().GetPoints();
        if (shape.size() >= 3) {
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
        rte.desc(route.GetDescription());
    }
    AppendLinks(route.GetLinks(), rte.link());
    const auto begin = route.GetPoints().begin();
    for (auto point = begin; point != route.GetPoints().end(); ++point) {
        const bool skipped = wdb::IsSkippedRouteItem(point->GetKey());
        if (point == begin || !skipped) {
            rte.rtept().push_back(MakeRtept(route, point, database, !skipped));
        }
    }
    gpxx3::RouteExtension_t extension(key.IsAutoName());
    const auto color = ColorTable().FindFirst(route.GetColor());
    extension.DisplayColor(gpxx3::DisplayColor_t(color != ColorTable().end() ? color->second : L"Magenta"));
    gpx11::extensionsType extensions;
    AppendExtension(extensions, ToExtensionDocument(extension));
    rte.extensions(extensions);
    return rte;
}

gpx11::trkType MakeTrk(const wdb::TrackId_t& key, const wdb::Track_t& track) {
    gpx11::trkType trk;
    trk.name(key.GetName());
    AppendLinks(track.GetLinks(), trk.link());
    gpxx3::TrackExtension_t extension;
    const auto color = ColorTable().FindFirst(track.GetColor());
    extension.DisplayColor(gpxx3::DisplayColor_t(color != ColorTable().end() ? color->second : L"White"));
    gpx11::extensionsType extensions;
    AppendExtension(extensions, ToExtensionDocument(extension));
    trk.extensions(extensions);
    gpx11::trksegType segment;
    for (const wdb::Trackpoint_t& point : track) {
        const geo::Position_t& position = point.GetPosition();
        gpx11::wptType trkpt(LatitudeDegrees(position), LongitudeDegrees(position));
        if (position.GetAltitude().IsSet()) {
            trkpt.ele(position.GetAltitude().Get());
        }
        if (point.GetTime().IsSet()) {
            trkpt.time(ToXmlDateTime(point.GetTime().Get()));
        }
        const DomDocumentPtr_t document = ToExtensionDocument(MakeTrackPointExtension(point));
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

bool Cancelled(const thr::CancelRequested_t* cancel) { return cancel != nullptr && cancel->IsCancelRequested(); }

}  // namespace

Document11_t::Document11_t() = default;

Document11_t::Document11_t(const gpx11::gpxType& root) : m_root(std::make_unique<gpx11::gpxType>(root)) {}

Document11_t::Document11_t(std::unique_ptr<gpx11::gpxType> root) : m_root(std::move(root)) {}

Document11_t::~Document11_t() = default;

bool Document11_t::IsEmpty() const { return !m_root; }

const gpx11::gpxType& Document11_t::GetRoot() const {
    GLO_ASSERT(m_root);
    return *m_root;
}

void Document11_t::Read(const xml::IStream_t& stream) {
    const xml::Reader_t reader(stream.GetInputSource(), Gpx11Schemas(Gpx11SchemaResource));
    const xml::OptXercesString_t ns = reader.GetRootElement().GetNamespaceURI();
    if (!ns.IsSet() || !IsGpx11Namespace(ns)) {
        throw InvalidGpxFile_t(__FILE__, __LINE__);
    }
    try {
        std::unique_ptr<gpx11::gpxType> root = gpx11::ReadGpx(*reader.GetDocument().Get());
        const glo::Optional_t<int> codePage = reader.GetCodePage();
        m_root = std::move(root);
        // An encoding the XML layer cannot name is read as UTF-8 would be.
        SetCodePage(codePage.IsSet() ? codePage.Get() : 65001);
    } catch (const xsd::cxx::tree::exception<wchar_t>&) {
        throw InvalidGpxFile_t(__FILE__, __LINE__);
    }
}

void Document11_t::Write(std::ostream& out) const {
    GLO_ASSERT(m_root);
    xml_schema::namespace_infomap map;
    map[L""].name = Gpx11Namespace;
    map[L""].schema = Gpx11SchemaLocation;
    gpx11::WriteGpx(out, *m_root, map, L"UTF-8");
}

void Document11_t::FromDatabase(const wdb::Database_t& database) { Export(database, nullptr); }

void Document11_t::FromDatabaseCancellable(const wdb::Database_t& database, const thr::CancelRequested_t& cancel) {
    Export(database, &cancel);
}

void Document11_t::Export(const wdb::Database_t& database, const thr::CancelRequested_t* cancel) {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    auto root = std::make_unique<gpx11::gpxType>(info.GetProductName() + L" " + info.GetVersionText());
    for (const auto& [key, waypoint] : database.GetWaypoints()) {
        if (Cancelled(cancel)) {
            break;
        }
        if (key.GetType() == wdb::WaypointType_t::User) {
            root->wpt().push_back(MakeWpt(key, waypoint));
        }
    }
    for (const auto& [key, route] : database.GetRoutes()) {
        if (Cancelled(cancel)) {
            break;
        }
        root->rte().push_back(MakeRte(key, route, database));
    }
    for (const auto& [key, track] : database.GetTracks()) {
        if (Cancelled(cancel)) {
            break;
        }
        root->trk().push_back(MakeTrk(key, track));
    }
    gpx11::metadataType metadata;
    gpx11::linkType link(win::maker::WebAddress);
    link.text(win::maker::CompanyName);
    metadata.link().push_back(link);
    metadata.time(ToXmlDateTime(glo::Time_t()));
    // A database without items has no bounds to write.
    const geo::Box_t bounds = database.GetBounds();
    if (!bounds.IsEmpty()) {
        metadata.bounds(gpx11::boundsType(LatitudeDegrees(bounds.GetSouthWest()), LongitudeDegrees(bounds.GetSouthWest()),
                                          LatitudeDegrees(bounds.GetNorthEast()), LongitudeDegrees(bounds.GetNorthEast())));
    }
    root->metadata(metadata);
    m_root = std::move(root);
}

void Document11_t::ToDatabase(wdb::Database_t& database) const {
    GLO_ASSERT(m_root);
    for (const gpx11::wptType& point : m_root->wpt()) {
        KeyedWaypoint_t record = MakeWaypoint(database, point, GetCodePage());
        MergeWaypoint(database, record);
    }
    for (const gpx11::rteType& rte : m_root->rte()) {
        ImportRoute(database, rte, GetCodePage());
    }
    for (const gpx11::trkType& trk : m_root->trk()) {
        ImportTrack(database, trk, GetCodePage());
    }
}

}  // namespace gpxex
