/*
 * Converts between a GPX 1.0 tree and the waypoint database. On import, points become keyed
 * waypoints that are merged on their own or appended to a route, while track points go straight
 * into a track. On export, the Make functions build the elements that ExportItems gathers under a
 * new root. The document's state is one owned root, which must be set before GetRoot, Write or
 * ToDatabase is called.
 */
#include "GPXEX_Document10.h"

#include "GPXEX_Geocache.h"
#include "GPXEX_Gpx10.h"
#include "GPXEX_Namespaces.h"
#include "GPXEX_Symbol.h"
#include "GPXEX_Time.h"
#include "impl/GPXEX_ExportSteps.h"
#include "impl/GPXEX_FileFailure.h"
#include "impl/GPXEX_ImportSteps.h"
#include "impl/GPXEX_ReadVersion.h"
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

namespace doc10 {

using KeyedWaypoint_t = Document_t::KeyedWaypoint_t;

// Links of GPX 1.0 are URIs; the file's encoding plays no part.
constexpr int kLinkCodePage = 65001;

// Gives no entry for an absent url and exactly one for a present one, so callers can pass the
// result to SetLinks without a check of their own.
template <typename Url_t>
std::vector<std::wstring> LinksOf(const Url_t& url) {
    if (!url.present()) {
        return {};
    }
    return {xml::UriToPath(Document_t::LinkUri_t(*url), kLinkCodePage)};
}

KeyedWaypoint_t MakeWaypoint(wdb::Database_t& database, const gpx10::Wpt_t& point) {
    KeyedWaypoint_t record = impl::ImportedWaypoint(database, point);
    // Without a url SetLinks is not called, so the record keeps what ImportedWaypoint gave it.
    if (point.url().present()) {
        record.second.SetLinks(LinksOf(point.url()));
    }
    if (const auto cache = FindExtension<gpxgc10::cache>(point.any(), GeocacheNamespace, GeocacheCacheName)) {
        ToGeocacheData(record.second, *cache);
    }
    return record;
}

void ImportRoute(wdb::Database_t& database, const gpx10::Rte_t& rte) {
    wdb::Route_t route(false);
    impl::RouteAppender_t appender(database, route);
    impl::ForEachWholePoint<impl::PendingRoute_t<gpx10::Rte_t>>(rte, [&](const gpx10::Wpt_t& point) {
        KeyedWaypoint_t record = MakeWaypoint(database, point);
        appender.Append(record);
    });
    // A route that gained no points is dropped here, name and description included, before
    // anything is stored.
    if (route.GetPoints().empty()) {
        return;
    }
    // A route without a name keeps this default key, and StoreRoute receives it as it is.
    wdb::RouteId_t key;
    if (rte.name().present()) {
        key = wdb::RouteId_t(glo::TrimRight(*rte.name()), false);
    }
    if (rte.desc().present()) {
        route.SetDescription(xml::LfToCrLf(*rte.desc()));
    }
    route.SetLinks(LinksOf(rte.url()));
    impl::StoreRoute(database, key, std::move(route));
}

// Joins the segments into one point list: segments of 3 and 2 points become one track of 5, and
// the break between them is not kept.
void ImportTrack(wdb::Database_t& database, const gpx10::Trk_t& trk) {
    wdb::Track_t track;
    for (const gpx10::TrackSeg_t& segment : trk.trkseg()) {
        impl::ForEachTrackPoint(segment, [&](const auto& point) {
            track.AppendTrackpoint(wdb::Trackpoint_t(impl::ImportedPosition(point), impl::ImportedTime(point)));
        });
    }
    // Counted over the whole track, so an empty segment beside a filled one does no harm.
    if (track.GetPointCount() == 0) {
        return;
    }
    track.SetLinks(LinksOf(trk.url()));
    impl::StoreTrack(database, trk, std::move(track));
}

// The element takes a single url, so of three links only the first is considered. If it yields no
// URI, the element stays without a url and the later links are not tried.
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
    gpx10::Wpt_t wpt = impl::ExportedWaypoint<gpx10::Wpt_t>(key, waypoint);
    SetFirstLink(waypoint.GetLinks(), wpt);
    return wpt;
}

gpx10::Rte_t MakeRte(const wdb::RouteId_t& key, const wdb::Route_t& route, const wdb::Database_t& database) {
    gpx10::Rte_t rte;
    rte.name(key.GetName());
    if (!route.GetDescription().empty()) {
        rte.desc(impl::FileLineEnds(route.GetDescription()));
    }
    SetFirstLink(route.GetLinks(), rte);
    for (const wdb::RoutePoint_t& point : route.GetPoints()) {
        // A route point supplies only a key, so the full waypoint is looked up by name and must
        // exist in the database. A waypoint visited twice is written out twice.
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
        segment.trkpt().push_back(impl::ExportedPoint<gpx10::TrackPoint_t>(point.GetPosition(), point.GetTime()));
    }
    // push_back stores a copy of the segment, so it has to follow the loop; points added
    // afterwards would not reach the track.
    trk.trkseg().push_back(segment);
    return trk;
}

}  // namespace doc10

Document10_t::Document10_t(const gpx10::Gpx_t& root) : m_root(std::make_unique<gpx10::Gpx_t>(root)) {}

Document10_t::Document10_t(std::unique_ptr<gpx10::Gpx_t> root) : m_root(std::move(root)) {}

// Defaulted here because the header only forward-declares the root type, and unique_ptr needs the
// complete type to delete it.
Document10_t::~Document10_t() = default;

bool Document10_t::IsEmpty() const { return !m_root; }

const gpx10::Gpx_t& Document10_t::GetRoot() const {
    GLO_ASSERT(m_root);
    // Possible in a const method because unique_ptr does not pass its constness on to the root.
    impl::CompletePoints(*m_root);
    return *m_root;
}

void Document10_t::Read(const xml::IStream_t& stream) {
    int codePage = 65001;
    m_root = impl::ReadVersionRoot<gpx10::Gpx_t>(
        stream, Gpx10Schemas(Gpx10SchemaResource), [](const xml::OptXercesString_t& ns) { return IsGpx10Namespace(ns); },
        [](const xercesc::DOMDocument& document) { return gpx10::gpx(document); }, codePage);
    // Reached only when reading succeeded; if ReadVersionRoot throws, the previous root and code
    // page both stay.
    SetCodePage(codePage);
}

void Document10_t::Write(std::ostream& out) const {
    const gpx10::Gpx_t& root = GetRoot();
    xml_schema::namespace_infomap map;
    // The empty prefix makes this the default namespace, so GPX elements are written without a
    // prefix.
    map[L""].name = Gpx10Namespace;
    map[L""].schema = Gpx10SchemaLocation;
    gpx10::gpx(out, root, map, L"UTF-8");
}

void Document10_t::FromDatabase(const wdb::Database_t& database) {
    auto root = std::make_unique<gpx10::Gpx_t>(impl::CreatorText());
    impl::ExportItems(database, nullptr, *root, doc10::MakeWpt, doc10::MakeRte, doc10::MakeTrk);
    root->url(xml_schema::uri(win::maker::WebAddress));
    root->urlname(win::maker::CompanyName);
    root->time(ToXmlDateTime(glo::Time_t()));
    // A database without items has no bounds to write.
    if (const auto bounds = impl::ExportedBounds<gpx10::boundsType>(database)) {
        root->bounds(*bounds);
    }
    // The new root is built aside and moved in last, so an exception during the export leaves the
    // old one in place.
    m_root = std::move(root);
}

void Document10_t::ToDatabase(wdb::Database_t& database) const {
    GLO_ASSERT(m_root);
    impl::ForFile([&] {
        // Points made whole for the import share one document.
        const impl::WildcardScope_t scope;
        impl::ForEachWholePoint<impl::PendingRoot_t<gpx10::Gpx_t>>(*m_root, [&](const gpx10::Wpt_t& point) {
            MergeWaypoint(database, doc10::MakeWaypoint(database, point));
        });
        // Routes follow the waypoints, so their points meet a database that already holds the
        // file's own waypoints.
        for (const gpx10::Rte_t& rte : m_root->rte()) {
            doc10::ImportRoute(database, rte);
        }
        for (const gpx10::Trk_t& trk : m_root->trk()) {
            doc10::ImportTrack(database, trk);
        }
    });
}

}  // namespace gpxex
