/*
 * Builds small records for the database tests and turns what a database holds, or what it reports,
 * into text lines that a test can compare as plain vectors. Two namespace-scope constants do their
 * work before main: one pins the locale, the other registers an environment that sets the resource
 * module ahead of the first test. Snapshot reads a whole database, while the recording journal and
 * listener append to their own lines as notifications arrive. Both recorders take key names from
 * NameOf, so their lines show names in the same form.
 */
#include "WDB_TestSupport.h"

#include "GLO_String.h"
#include "WDB_Actions.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Mixed case and the name order follow the user's locale: the tests pin it
// before anything reads it.
[[maybe_unused]] const bool kLocalePinned = ::setenv("LC_ALL", "en_US.UTF-8", 1) == 0;

// The automatic route names come from the program's own message texts.
class Environment_t : public ::testing::Environment {
public:
    // A fatal failure here makes GoogleTest skip the tests, so none of them runs without the
    // message texts.
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

// GoogleTest takes ownership of the environment, hence a new without a delete. It has to be
// registered before RUN_ALL_TESTS, which a namespace-scope initializer ensures.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment_t);

// Cuts the key's description after its first ": ", so "X: A" gives "A", and a name that itself
// holds ": " stays whole. The description must contain that separator, because the result of find
// is used unchecked.
std::string NameOf(const wdb::Key_t& key) {
    const std::wstring description = key.Describe();
    const std::size_t colon = description.find(L": ");
    return glo::WideToNarrow(description.substr(colon + 2), glo::Utf8CodePage);
}

}  // namespace

namespace wdb::test {

// Only the position varies, so two waypoints made here can be told apart by nothing but where they
// lie.
Waypoint_t MakeWaypoint(std::int32_t latitude, std::int32_t longitude) {
    return Waypoint_t(geo::Position_t(latitude, longitude), L"", glo::Optional_t<double>(), DisplaySymbolAndName,
                      ColorDefault, SymbolFlagBlue, L"", L"", L"", 0, glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
}

WaypointId_t Key(const std::wstring& name, WaypointType_t::Type_t type) {
    WaypointId_t key(name);
    key.SetType(type);
    return key;
}

Route_t MakeRoute(const std::vector<WaypointId_t>& points) {
    Route_t route(false);
    for (const WaypointId_t& key : points) {
        route.AppendPoint(RoutePoint_t(key, Path_t()), Path_t());
    }
    return route;
}

void AddWaypoints(Database_t& database, const std::vector<WaypointId_t>& keys) {
    // Counting on from the waypoints already stored keeps positions distinct over several calls:
    // with two stored, the next one goes to 2000,2000. Erasing between calls lowers the count and
    // can repeat a position.
    std::int32_t at = static_cast<std::int32_t>(database.GetWaypoints().size()) * 1000;
    for (const WaypointId_t& key : keys) {
        database.InsertWaypoint(key, MakeWaypoint(at, at));
        at += 1000;
    }
}

// Each line starts with a letter for the kind of record. Within a kind the lines follow the
// database's own iteration order, so comparing two snapshots compares that order too.
std::vector<std::string> Snapshot(const Database_t& database) {
    const auto narrow = [](const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); };
    std::vector<std::string> lines;
    for (const auto& [key, waypoint] : database.GetWaypoints()) {
        // The class and number fields are written beside the name so that waypoints with equal
        // names but different keys give different lines. The quotes make an empty or blank comment
        // visible.
        std::string line = "W " + narrow(key.GetName()) + " class " + std::to_string(key.GetType()) + " B " +
                           std::to_string(key.GetSubclassB()) + " last " + std::to_string(key.GetLastNumber()) +
                           " at " + std::to_string(waypoint.GetPosition().GetLatitude()) + "," +
                           std::to_string(waypoint.GetPosition().GetLongitude()) + " '" +
                           narrow(waypoint.GetComment()) + "'";
        lines.push_back(line);
    }
    for (const auto& [key, route] : database.GetRoutes()) {
        std::string line = "R " + narrow(key.GetName()) + (key.IsAutoName() ? " auto:" : ":");
        for (const RoutePoint_t& point : route.GetPoints()) {
            // Only the point's name is written, so a route point that changes its class alone
            // leaves this line as it was.
            line += " " + narrow(point.GetKey().GetName());
        }
        lines.push_back(line);
    }
    for (const auto& [key, track] : database.GetTracks()) {
        lines.push_back("T " + narrow(key.GetName()) + " " + std::to_string(track.GetPointCount()));
    }
    for (const Route0Entry_t& entry : database.GetRoute0List()) {
        lines.push_back("0 " + narrow(entry.GetRoute().GetName()) + (entry.IsAlsoStored() ? " stored" : ""));
    }
    for (const Map_t& map : database.GetMaps()) {
        lines.push_back("L " + std::to_string(map.GetProductNumber()) + "/" + std::to_string(map.GetRegionNumber()) +
                        " " + narrow(map.GetName()));
    }
    for (const Volume_t& volume : database.GetVolumes()) {
        lines.push_back("V '" + narrow(volume.name) + "'" + (volume.autoName ? " auto" : ""));
    }
    return lines;
}

// Finds the concrete action by trying one dynamic_cast after another, once the two transaction
// marks have been ruled out through the base interface.
std::string DescribeAction(const jrnl::Action_t& action) {
    const auto one = [](const char* what, const Key_t& key) { return std::string(what) + " " + NameOf(key); };
    const auto two = [](const char* what, const Key_t& oldKey, const Key_t& newKey) {
        return std::string(what) + " " + NameOf(oldKey) + " > " + NameOf(newKey);
    };
    if (action.IsStartTransaction()) {
        return "Start";
    }
    if (action.IsTransactionComplete()) {
        return "Complete";
    }
    if (const auto* a = dynamic_cast<const WptInsert_t*>(&action)) return one("WptInsert", a->GetKey());
    if (const auto* a = dynamic_cast<const WptErase_t*>(&action)) return one("WptErase", a->GetKey());
    if (const auto* a = dynamic_cast<const WptUpdate_t*>(&action)) return one("WptUpdate", a->GetKey());
    if (const auto* a = dynamic_cast<const WptChangeKey_t*>(&action)) {
        return two("WptChangeKey", a->GetOldKey(), a->GetNewKey());
    }
    if (const auto* a = dynamic_cast<const RteInsert_t*>(&action)) return one("RteInsert", a->GetKey());
    if (const auto* a = dynamic_cast<const RteErase_t*>(&action)) return one("RteErase", a->GetKey());
    if (const auto* a = dynamic_cast<const RteChangeKey_t*>(&action)) {
        return two("RteChangeKey", a->GetOldKey(), a->GetNewKey());
    }
    // The insertion is written without a name, unlike the erasure below, which names the route of
    // its entry.
    if (dynamic_cast<const Rt0Insert_t*>(&action) != nullptr) return "Rt0Insert";
    if (const auto* a = dynamic_cast<const Rt0Erase_t*>(&action)) return one("Rt0Erase", a->GetEntry().GetRoute());
    if (const auto* a = dynamic_cast<const TrkInsert_t*>(&action)) return one("TrkInsert", a->GetKey());
    if (const auto* a = dynamic_cast<const TrkErase_t*>(&action)) return one("TrkErase", a->GetKey());
    if (const auto* a = dynamic_cast<const MapInsert_t*>(&action)) return one("MapInsert", a->GetMap());
    if (const auto* a = dynamic_cast<const MapErase_t*>(&action)) return one("MapErase", a->GetMap());
    if (const auto* a = dynamic_cast<const VolUpdate_t*>(&action)) {
        return "VolUpdate " + glo::WideToNarrow(a->GetVolume().name, glo::Utf8CodePage);
    }
    // An action of a type not listed above still yields a line, so it shows up as a difference in
    // the expected list.
    return "?";
}

void RecordingJournal_t::JournalChanged(jrnl::Journal_t& journal) {
    // The notification does not say what changed, so growth is taken to mean an append. One line
    // is written per notification, for the newest action only.
    if (journal.GetSize() > m_size) {
        lines.push_back(DescribeAction(*journal.GetActions().back()));
    }
    // The size is stored after shrinking too. If the journal went from 3 actions to 0 and this
    // still held 3, the next append would compare 1 with 3 and go unrecorded.
    m_size = journal.GetSize();
}

void RecordingListener_t::Add(const char* what, const Key_t& key) {
    lines.push_back(std::string(what) + " " + NameOf(key));
}

// Uses the same "old > new" form as DescribeAction, with the listener's event name in front.
void RecordingListener_t::Add(const char* what, const Key_t& oldKey, const Key_t& newKey) {
    lines.push_back(std::string(what) + " " + NameOf(oldKey) + " > " + NameOf(newKey));
}

void RecordingListener_t::VolumeUpdated(const Volume_t& volume) {
    // The name is read from the volume directly, without the description that NameOf cuts apart.
    lines.push_back("VolumeUpdated " + glo::WideToNarrow(volume.name, glo::Utf8CodePage));
}

std::vector<std::string> RecordingListener_t::Changes() const {
    std::vector<std::string> changes;
    for (const std::string& line : lines) {
        // "Completed" is followed by the bits, as in "Completed 5", so it is matched as a prefix:
        // rfind with position 0 looks only at the start of the line. The recorded lines themselves
        // stay untouched.
        if (line != "Started" && line.rfind("Completed", 0) != 0) {
            changes.push_back(line);
        }
    }
    return changes;
}

}  // namespace wdb::test
