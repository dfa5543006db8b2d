#include "WDB_TestSupport.h"

#include "GLO_String.h"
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
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment_t);

std::string NameOf(const wdb::Key_t& key) {
    const std::wstring description = key.Describe();
    const std::size_t colon = description.find(L": ");
    return glo::WideToNarrow(description.substr(colon + 2), glo::Utf8CodePage);
}

}  // namespace

namespace wdb::test {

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
    std::int32_t at = static_cast<std::int32_t>(database.GetWaypoints().size()) * 1000;
    for (const WaypointId_t& key : keys) {
        database.InsertWaypoint(key, MakeWaypoint(at, at));
        at += 1000;
    }
}

void RecordingJournal_t::Add(const char* what, const Key_t& key) { lines.push_back(std::string(what) + " " + NameOf(key)); }

void RecordingJournal_t::Add(const char* what, const Key_t& oldKey, const Key_t& newKey) {
    lines.push_back(std::string(what) + " " + NameOf(oldKey) + " > " + NameOf(newKey));
}

void RecordingListener_t::Add(const char* what, const Key_t& key) {
    lines.push_back(std::string(what) + " " + NameOf(key));
}

void RecordingListener_t::Add(const char* what, const Key_t& oldKey, const Key_t& newKey) {
    lines.push_back(std::string(what) + " " + NameOf(oldKey) + " > " + NameOf(newKey));
}

std::vector<std::string> RecordingListener_t::Changes() const {
    std::vector<std::string> changes;
    for (const std::string& line : lines) {
        if (line != "Started" && line.rfind("Completed", 0) != 0) {
            changes.push_back(line);
        }
    }
    return changes;
}

}  // namespace wdb::test
