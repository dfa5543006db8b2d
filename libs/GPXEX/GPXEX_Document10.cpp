#include "GPXEX_Document10.h"

#include "GPXEX_Geocache.h"
#include "GPXEX_Gpx10.h"
#include "GPXEX_Namespaces.h"
#include "GPXEX_Symbol.h"
#include "GPXEX_Time.h"
#include "impl/GPXEX_Vocabulary.h"

#include "GLO_String.h"
#include "WDB_Database.h"
#include "WIN_MakerTexts.h"
#include "WIN_Utilities.h"
#include "XML_IStream.h"
#include "XML_Reader.h"
#include "XML_Uri.h"

#include <string>
#include <utility>

namespace gpxex {

namespace {

using KeyedWaypoint_t = Document_t::KeyedWaypoint_t;

// Links of GPX 1.0 are URIs; the file's encoding plays no part.
constexpr int kLinkCodePage = 65001;

template <typename Point_t>
geo::Position_t PositionOf(const Point_t& point) {
    geo::Position_t position;
    position.SetLatitudeDegrees(static_cast<double>(point.lat()));
    position.SetLongitudeDegrees(static_cast<double>(point.lon()));
    if (point.ele().present()) {
        position.AssignAltitude(*point.ele());
    }
    return position;
}

template <typename Url_t>
std::vector<std::wstring> LinksOf(const Url_t& url) {
    if (!url.present()) {
        return {};
    }
    return {xml::UriToPath(Document_t::LinkUri_t(*url), kLinkCodePage)};
}

KeyedWaypoint_t MakeWaypoint(wdb::Database_t& database, const gpx10::Wpt_t& point) {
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
    if (point.url().present()) {
        record.second.SetLinks(LinksOf(point.url()));
    }
    if (const auto cache = FindExtension<gpxgc10::cache>(point.any(), GeocacheNamespace, GeocacheCacheName)) {
        ToGeocacheData(record.second, *cache);
    }
    return record;
}

wdb::WaypointId_t ImportRoutePoint(wdb::Database_t& database, const gpx10::Wpt_t& point) {
    KeyedWaypoint_t record = MakeWaypoint(database, point);
    record.first.SetType(wdb::WaypointType_t::MapPoint);
    Document_t::MergeWaypoint(database, record);
    if (record.first.GetType() == wdb::WaypointType_t::MapPoint) {
        record.second.SetDisplayMode(wdb::DisplaySymbolOnly);
        database.UpdateWaypoint(record.first, record.second);
    }
    return record.first;
}

void ImportRoute(wdb::Database_t& database, const gpx10::Rte_t& rte) {
    wdb::Route_t route(false);
    for (const gpx10::Wpt_t& point : rte.rtept()) {
        const wdb::WaypointId_t key = ImportRoutePoint(database, point);
        wdb::Path_t leg;
        if (!route.GetPoints().empty()) {
            leg = wdb::Path_t(route.GetPoints().back().GetKey(), key, database);
        }
        route.AppendPoint(wdb::RoutePoint_t(key, wdb::Path_t()), leg);
    }
    if (route.GetPoints().empty()) {
        return;
    }
    wdb::RouteId_t key;
    if (rte.name().present()) {
        key = wdb::RouteId_t(glo::TrimRight(*rte.name()), false);
    }
    if (rte.desc().present()) {
        route.SetDescription(xml::LfToCrLf(*rte.desc()));
    }
    route.SetLinks(LinksOf(rte.url()));
    if (!key.IsAutoName() && database.HasRoute(key.GetName())) {
        database.MakeUniqueRouteId(key);
    }
    database.InsertRoute(key, route);
}

const std::wstring& TrackBaseName() {
    static const std::wstring name = win::ResourceString_t(7576, __FILE__, __LINE__).GetText();
    return name;
}

void ImportTrack(wdb::Database_t& database, const gpx10::Trk_t& trk) {
    wdb::Track_t track;
    for (const gpx10::TrackSeg_t& segment : trk.trkseg()) {
        for (const gpx10::TrackPoint_t& point : segment.trkpt()) {
            glo::Optional_t<glo::Time_t> time;
            if (point.time().present()) {
                time = FromXmlDateTime(*point.time());
            }
            track.AppendTrackpoint(wdb::Trackpoint_t(PositionOf(point), time));
        }
    }
    if (track.GetPointCount() == 0) {
        return;
    }
    track.SetLinks(LinksOf(trk.url()));
    wdb::TrackId_t key;
    if (trk.name().present()) {
        key.SetName(glo::TrimRight(*trk.name()));
    } else {
        key = database.CreateTrackId(TrackBaseName());
    }
    if (database.HasTrack(key.GetName())) {
        database.MakeUniqueTrackId(key);
    }
    database.InsertTrack(key, track);
}

template <typename Links_t, typename Target_t>
void SetFirstLink(const Links_t& links, Target_t& target) {
    if (links.empty()) {
        return;
    }
    const auto uri = Document_t::ToLinkUri(links.front());
    if (uri.IsSet()) {
        target.url(xml_schema::uri(uri.Get().Get()));
    }
}

gpx10::Wpt_t MakeWpt(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    const geo::Position_t& position = waypoint.GetPosition();
    gpx10::Wpt_t wpt(LatitudeDegrees(position), LongitudeDegrees(position));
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
    SetFirstLink(waypoint.GetLinks(), wpt);
    wpt.sym(SymbolToName(waypoint.GetSymbol()));
    return wpt;
}

gpx10::Rte_t MakeRte(const wdb::RouteId_t& key, const wdb::Route_t& route, const wdb::Database_t& database) {
    gpx10::Rte_t rte;
    rte.name(key.GetName());
    if (!route.GetDescription().empty()) {
        rte.desc(route.GetDescription());
    }
    SetFirstLink(route.GetLinks(), rte);
    for (const wdb::RoutePoint_t& point : route.GetPoints()) {
        const auto found = database.FindWaypoint(point.GetKey().GetName());
        GLO_ASSERT(found != database.GetWaypoints().end());
        rte.rtept().push_back(MakeWpt(found->first, found->second));
    }
    return rte;
}

gpx10::Trk_t MakeTrk(const wdb::TrackId_t& key, const wdb::Track_t& track) {
    gpx10::Trk_t trk;
    trk.name(key.GetName());
    SetFirstLink(track.GetLinks(), trk);
    gpx10::TrackSeg_t segment;
    for (const wdb::Trackpoint_t& point : track) {
        const geo::Position_t& position = point.GetPosition();
        gpx10::TrackPoint_t trkpt(LatitudeDegrees(position), LongitudeDegrees(position));
        if (position.GetAltitude().IsSet()) {
            trkpt.ele(position.GetAltitude().Get());
        }
        if (point.GetTime().IsSet()) {
            trkpt.time(ToXmlDateTime(point.GetTime().Get()));
        }
        segment.trkpt().push_back(trkpt);
    }
    trk.trkseg().push_back(segment);
    return trk;
}

}  // namespace

Document10_t::Document10_t(const gpx10::Gpx_t& root) : m_root(std::make_unique<gpx10::Gpx_t>(root)) {}

Document10_t::Document10_t(std::unique_ptr<gpx10::Gpx_t> root) : m_root(std::move(root)) {}

Document10_t::~Document10_t() = default;

bool Document10_t::IsEmpty() const { return !m_root; }

const gpx10::Gpx_t& Document10_t::GetRoot() const {
    GLO_ASSERT(m_root);
    return *m_root;
}

void Document10_t::Read(const xml::IStream_t& stream) {
    const xml::Reader_t reader(stream.GetInputSource(), Gpx10Schemas(Gpx10SchemaResource));
    const xml::OptXercesString_t ns = reader.GetRootElement().GetNamespaceURI();
    if (!ns.IsSet() || !IsGpx10Namespace(ns)) {
        throw InvalidGpxFile_t(__FILE__, __LINE__);
    }
    try {
        std::unique_ptr<gpx10::Gpx_t> root = gpx10::gpx(*reader.GetDocument().Get());
        const glo::Optional_t<int> codePage = reader.GetCodePage();
        m_root = std::move(root);
        // An encoding the XML layer cannot name is read as UTF-8 would be.
        SetCodePage(codePage.IsSet() ? codePage.Get() : 65001);
    } catch (const xsd::cxx::tree::exception<wchar_t>&) {
        throw InvalidGpxFile_t(__FILE__, __LINE__);
    }
}

void Document10_t::Write(std::ostream& out) const {
    GLO_ASSERT(m_root);
    xml_schema::namespace_infomap map;
    map[L""].name = Gpx10Namespace;
    map[L""].schema = Gpx10SchemaLocation;
    gpx10::gpx(out, *m_root, map, L"UTF-8");
}

void Document10_t::FromDatabase(const wdb::Database_t& database) {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    auto root = std::make_unique<gpx10::Gpx_t>(info.GetProductName() + L" " + info.GetVersionText());
    for (const auto& [key, waypoint] : database.GetWaypoints()) {
        if (key.GetType() == wdb::WaypointType_t::User) {
            root->wpt().push_back(MakeWpt(key, waypoint));
        }
    }
    for (const auto& [key, route] : database.GetRoutes()) {
        root->rte().push_back(MakeRte(key, route, database));
    }
    for (const auto& [key, track] : database.GetTracks()) {
        root->trk().push_back(MakeTrk(key, track));
    }
    root->url(xml_schema::uri(win::maker::WebAddress));
    root->urlname(win::maker::CompanyName);
    root->time(ToXmlDateTime(glo::Time_t()));
    // A database without items has no bounds to write.
    const geo::Box_t bounds = database.GetBounds();
    if (!bounds.IsEmpty()) {
        root->bounds(gpx10::boundsType(LatitudeDegrees(bounds.GetSouthWest()), LongitudeDegrees(bounds.GetSouthWest()),
                                       LatitudeDegrees(bounds.GetNorthEast()), LongitudeDegrees(bounds.GetNorthEast())));
    }
    m_root = std::move(root);
}

void Document10_t::ToDatabase(wdb::Database_t& database) const {
    GLO_ASSERT(m_root);
    for (const gpx10::Wpt_t& point : m_root->wpt()) {
        KeyedWaypoint_t record = MakeWaypoint(database, point);
        MergeWaypoint(database, record);
    }
    for (const gpx10::Rte_t& rte : m_root->rte()) {
        ImportRoute(database, rte);
    }
    for (const gpx10::Trk_t& trk : m_root->trk()) {
        ImportTrack(database, trk);
    }
}

}  // namespace gpxex
