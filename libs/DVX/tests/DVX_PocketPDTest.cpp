/*
 * Drives the PocketPD device object through sends, receives, map capacity and failures against an
 * in-memory handheld. The fixture installs a device factory whose devices all read and write one
 * Handheld_t, so a test fills that struct, calls Send or Receive, and then looks at what the
 * struct, the recording dialog and the recording message box hold. Outcomes are told apart by
 * three signs: the exception thrown, the messages asked, and whether the dialog was closed.
 * Storage locations must be in the struct before the settings pane is created, since the map tests
 * rely on the pane to pick one up.
 */
#include "DVX_CapabilitiesFinder.h"
#include "DVX_Exception.h"
#include "DVX_PocketPD.h"
#include "DVX_PocketPDRecords.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "IOA_Protocols.h"
#include "IOD_Waypoint.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "TUI_TestApplication.h"
#include "WDB_Database.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"
#include "WIN_Encoding.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A waypoint record of the fake handheld: its identifier only.
class FakeWaypoint_t : public ppd::TrovaWaypoint_t {
public:
    explicit FakeWaypoint_t(std::string name = std::string()) : name(std::move(name)) {}
    // Keeps the key's name in the user's ANSI code page and drops the rest of the waypoint, so the
    // tests can compare sent records as plain strings.
    void FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t&) override {
        name = glo::WideToNarrow(key.GetName(), win::UserAnsiCodePage());
    }
    // Leaves both output arguments untouched; the returned identifier is all that a receive learns
    // from this record.
    std::string ToDatabase(wdb::WaypointId_t&, wdb::Waypoint_t&) const override { return name; }
    std::string name;
};

// What the handheld holds and what it was sent; shared by every device the
// factory makes, as the PDA program is one.
struct Handheld_t {
    std::vector<ppd::TrovaStorageLocation_t> locations;
    std::vector<std::string> waypoints;
    // Sixteen empty names. An empty entry means that the handheld has nothing to say about that
    // category, and the caller's own name stays.
    std::vector<std::wstring> categories = std::vector<std::wstring>(16);
    struct Track_t {
        ppd::TrackDescription_t description{};
        std::vector<ppd::TrackPointRecord_t> points;
    };
    std::vector<Track_t> tracks;
    std::vector<std::uint8_t> cbx;

    // The sent members are filled by the Put calls of the device, in call order, and nothing
    // clears them between two sends of one test.
    std::vector<std::string> sentWaypoints;
    std::vector<std::wstring> sentCategories;
    std::vector<ppd::TrackDescription_t> sentTracks;
    std::vector<std::vector<ppd::TrackPointRecord_t>> sentChunks;
    std::uint32_t apiVersion = 110;
    bool takesCategories = true;
    // Compared with the number of waypoints accepted so far, so 1 accepts the first and refuses
    // the second. SIZE_MAX is never reached, which means no refusal.
    std::size_t refuseWaypointAt = SIZE_MAX;
    // Handed out for every track sent. A test sets it to ppd::RefusedTrack to have tracks refused,
    // as PutTrack itself still returns true.
    std::uint32_t trackHandle = 7;
    bool pointsAnswer = true;
    bool damagedWaypoints = false;  // no waypoint record comes back whole
    bool damagedTracks = false;     // no track description comes back whole
    bool abandoned = false;
    // Runs at the start of each PutWaypoint, before the refusal check and the recording, so a test
    // can act while a waypoint is under way.
    std::function<void()> onWaypoint;
};

// Holds no transfer state of its own, only a reference to the Handheld_t, which therefore has to
// outlive each device the factory makes.
class FakeHandheld_t : public ppd::Device_t {
public:
    explicit FakeHandheld_t(Handheld_t& h) : m_h(h) {}
    std::uint32_t GetApiVersion() override { return m_h.apiVersion; }
    // The optional is never given a value, which is how the tests get a device without a protocol
    // list.
    const glo::Optional_t<ioa::Protocols_t>& GetProtocols() override { return m_protocols; }
    std::uint32_t GetUnitId() override { return 0x1234; }
    void GetStorageLocations(std::vector<ppd::TrovaStorageLocation_t>& locations, std::uint8_t) override {
        locations = m_h.locations;
    }
    // Appends to the sink instead of replacing its content.
    void GetLocationCbx(const ppd::TrovaStorageLocation_t&, std::vector<std::uint8_t>& sink) override {
        sink.insert(sink.end(), m_h.cbx.begin(), m_h.cbx.end());
    }
    std::unique_ptr<ppd::TrovaWaypoint_t> NewWaypoint() override { return std::make_unique<FakeWaypoint_t>(); }
    std::uint32_t GetWaypointCount() override { return static_cast<std::uint32_t>(m_h.waypoints.size()); }
    std::unique_ptr<ppd::TrovaWaypoint_t> GetWaypoint(std::uint32_t index) override {
        // A null pointer stands for a record that did not come back whole; the count still
        // includes it, so the receiver can tell how many it lost.
        if (m_h.damagedWaypoints) {
            return nullptr;
        }
        return std::make_unique<FakeWaypoint_t>(m_h.waypoints.at(index));
    }
    bool PutWaypoint(const ppd::TrovaWaypoint_t& waypoint) override {
        if (m_h.onWaypoint) {
            m_h.onWaypoint();
        }
        if (m_h.sentWaypoints.size() == m_h.refuseWaypointAt) {
            return false;
        }
        // The cast holds because NewWaypoint and GetWaypoint of this class create nothing but
        // FakeWaypoint_t.
        m_h.sentWaypoints.push_back(static_cast<const FakeWaypoint_t&>(waypoint).name);
        return true;
    }
    void GetWaypointCategories(std::vector<std::wstring>& names) override {
        // The caller has to size the vector to 16 beforehand; this call only overwrites entries
        // and never grows it.
        EXPECT_EQ(names.size(), 16u);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!m_h.categories[i].empty()) {
                names[i] = m_h.categories[i];
            }
        }
    }
    bool PutWaypointCategories(const std::vector<std::wstring>& names) override {
        // The names are recorded even when the answer is a refusal, so a test can see that they
        // were offered.
        m_h.sentCategories = names;
        return m_h.takesCategories;
    }
    std::uint32_t GetTrackCount() override { return static_cast<std::uint32_t>(m_h.tracks.size()); }
    std::unique_ptr<ppd::TrackDescription_t> GetTrackDescription(std::uint32_t index) override {
        if (m_h.damagedTracks) {
            return nullptr;
        }
        return std::make_unique<ppd::TrackDescription_t>(m_h.tracks.at(index).description);
    }
    bool GetTrackPoints(const ppd::TrackPointRequest_t& request, std::vector<ppd::TrackPointRecord_t>& points) override {
        // Checks the caller's side of the bargain: the buffer is already sized to the request, and
        // one request asks for at most 500 points.
        EXPECT_EQ(points.size(), request.count);
        EXPECT_LE(request.count, 500u);
        if (!m_h.pointsAnswer) {
            return false;
        }
        const auto& all = m_h.tracks.at(request.track).points;
        // Copies exactly the range asked for, so a test has to give a track as many points as its
        // description announces.
        std::copy(all.begin() + request.first, all.begin() + request.first + request.count, points.begin());
        return true;
    }
    bool PutTrack(const ppd::TrackDescription_t& description, std::uint32_t& handle) override {
        m_h.sentTracks.push_back(description);
        // Acceptance is told through the handle, not through the return value.
        handle = m_h.trackHandle;
        return true;
    }
    bool PutTrackPoints(std::uint32_t, const std::vector<ppd::TrackPointRecord_t>& points) override {
        m_h.sentChunks.push_back(points);
        return true;
    }
    void AbandonWriteStream() override { m_h.abandoned = true; }

private:
    Handheld_t& m_h;
    glo::Optional_t<ioa::Protocols_t> m_protocols;
};

// Each index gives a different position, so comparing one record shows which point ended up in
// which place.
wdb::Trackpoint_t Point(int i) { return wdb::Trackpoint_t(geo::Position_t(i * 1000, -i * 1000)); }

ppd::TrackPointRecord_t PointRecord(int i, bool newTrack) { return dvx::EncodeTrackPoint(Point(i), newTrack); }

class PocketPDTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }
    void SetUp() override {
        ppd::Connection_t::Instance().SetName(L"Trova PDA");
        // The factory captures the fixture, so TearDown removes it before m_handheld goes away. It
        // is installed before the device object is made.
        ppd::SetDeviceFactory([this] { return std::make_unique<FakeHandheld_t>(m_handheld); });
        m_device = std::make_unique<dvx::PocketPD_t>(dvx::CapabilitiesFinderList_t::Get());
    }
    void TearDown() override { ppd::SetDeviceFactory(nullptr); }

    glo::AutoPtr_t<wdb::Database_t> ReceiveTypes(const dvx::DataTypes_t& types) {
        return m_device->Receive(types, m_dialog, m_messages, m_abort);
    }
    bool Closed() const {
        // Takes one copy of the log, so that both iterators passed to find belong to the same
        // container.
        const auto calls = m_dialog.GetCalls();
        return std::find(calls.begin(), calls.end(), L"Close") != calls.end();
    }

    Handheld_t m_handheld;
    std::unique_ptr<dvx::PocketPD_t> m_device;
    tui::test::RecordingProgressDlg_t m_dialog;
    tui::test::RecordingMessageBox_t m_messages;
    win::Event_t m_abort{true, false};
    wdb::Database_t m_data{L"WPT", 10};
};

TEST_F(PocketPDTest, WithoutAProtocolListTheTypesAreTheFixedSet) {
    EXPECT_EQ(m_device->GetDataTypes(), (dvx::DataTypes_t{0, 2, 4, 5, 6, 8, 9, 10, 23}));
    EXPECT_EQ(m_device->GetName(), L"Trova PDA");
    EXPECT_EQ(m_device->GetUnitId(), 0x1234u);
    EXPECT_TRUE(m_device->HasSettings({5}));
    EXPECT_FALSE(m_device->HasSettings({4, 23}));
}

TEST_F(PocketPDTest, SendingMovesUserWaypointsTheCategoryNamesAndTracksInChunks) {
    m_data.InsertWaypoint(wdb::WaypointId_t(L"HOME"), iod::DefaultWaypointRecord());
    // An airport is not a user waypoint, so only HOME may reach the handheld although both are in
    // the database.
    wdb::WaypointId_t airport(L"EDDF");
    airport.SetType(wdb::WaypointType_t::Airport);
    m_data.InsertWaypoint(airport, iod::DefaultWaypointRecord());
    wdb::Track_t long_;
    // 1234 points need three chunks of at most 500: 500, 500 and 234.
    for (int i = 0; i < 1234; ++i) {
        long_.AppendTrackpoint(Point(i));
    }
    m_data.InsertTrack(wdb::TrackId_t(L"Long"), long_);
    // A track without points is still announced to the handheld, which is why two descriptions and
    // a fourth chunk are expected.
    m_data.InsertTrack(wdb::TrackId_t(L"None"), wdb::Track_t());

    m_device->Send(m_data, {1, 4}, m_dialog, m_messages, m_abort);
    EXPECT_EQ(m_handheld.sentWaypoints, std::vector<std::string>{"HOME"});
    EXPECT_EQ(m_handheld.sentCategories.size(), 16u);
    ASSERT_EQ(m_handheld.sentTracks.size(), 2u);
    EXPECT_EQ(dvx::GetTrackPointCount(m_handheld.sentTracks[0]), 1234u);
    ASSERT_EQ(m_handheld.sentChunks.size(), 4u);
    EXPECT_EQ(m_handheld.sentChunks[0].size(), 500u);
    EXPECT_EQ(m_handheld.sentChunks[1].size(), 500u);
    EXPECT_EQ(m_handheld.sentChunks[2].size(), 234u);
    EXPECT_TRUE(m_handheld.sentChunks[3].empty());  // the empty track's one chunk
    EXPECT_EQ(m_handheld.sentChunks[0][0], PointRecord(0, true));
    // The new-track flag belongs to the first point of the track, not to the first point of each
    // chunk, so point 500 goes out without it.
    EXPECT_EQ(m_handheld.sentChunks[1][0], PointRecord(500, false));
    EXPECT_EQ(m_handheld.sentChunks[2][233], PointRecord(1233, false));
    EXPECT_TRUE(m_messages.GetAsked().empty());
    EXPECT_FALSE(Closed());
}

TEST_F(PocketPDTest, ADatabaseWithoutUserWaypointsStillSendsTheCategoryNames) {
    m_device->Send(m_data, {1}, m_dialog, m_messages, m_abort);
    EXPECT_TRUE(m_handheld.sentWaypoints.empty());
    EXPECT_EQ(m_handheld.sentCategories.size(), 16u);
}

TEST_F(PocketPDTest, RefusedDataEndsInAPartialTransferMessageNotSuccess) {
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
        m_data.InsertWaypoint(wdb::WaypointId_t(name), iod::DefaultWaypointRecord());
    }
    m_data.InsertTrack(wdb::TrackId_t(L"T"), wdb::Track_t());
    // A is accepted, which brings the accepted count to 1, so B is refused and C is never offered.
    m_handheld.refuseWaypointAt = 1;
    m_handheld.trackHandle = ppd::RefusedTrack;
    // The exception arrives after the message has been shown and the dialog closed; it ends the
    // transfer thread rather than carrying the error text.
    EXPECT_THROW(m_device->Send(m_data, {1, 4}, m_dialog, m_messages, m_abort), glo::ExitThread_t);
    EXPECT_EQ(m_handheld.sentWaypoints, std::vector<std::string>{"A"});  // the rest not sent
    EXPECT_EQ(m_handheld.sentCategories.size(), 16u);                    // but names and tracks were
    EXPECT_EQ(m_handheld.sentTracks.size(), 1u);
    // A refused track gets no points, not even the single empty chunk that an accepted empty track
    // would get.
    EXPECT_TRUE(m_handheld.sentChunks.empty());
    ASSERT_EQ(m_messages.GetAsked().size(), 1u);
    EXPECT_EQ(m_messages.GetAsked()[0].text, L"Not everything was transferred: the Trova PDA refused some of the data.");
    EXPECT_TRUE(Closed());
}

// Interface 1.00 answers false to the category names without asking the
// handheld: no refusal.
TEST_F(PocketPDTest, RefusedCategoryNamesAreToldOnlyByAHandheldThatTakesThem) {
    m_data.InsertWaypoint(wdb::WaypointId_t(L"HOME"), iod::DefaultWaypointRecord());
    m_handheld.takesCategories = false;
    const struct {
        std::uint32_t version;
        bool told;
    } cases[] = {{110, true}, {100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        m_handheld.apiVersion = c.version;
        // Each case has its own message box and dialog, so the message count starts at zero and
        // the second case cannot inherit the first one's refusal.
        tui::test::RecordingMessageBox_t messages;
        tui::test::RecordingProgressDlg_t dialog;
        if (c.told) {
            EXPECT_THROW(m_device->Send(m_data, {1}, dialog, messages, m_abort), glo::ExitThread_t);
            ASSERT_EQ(messages.GetAsked().size(), 1u);
            EXPECT_EQ(messages.GetAsked()[0].text,
                      L"Not everything was transferred: the Trova PDA refused some of the data.");
        } else {
            EXPECT_NO_THROW(m_device->Send(m_data, {1}, dialog, messages, m_abort));
            EXPECT_TRUE(messages.GetAsked().empty());
        }
    }
}

TEST_F(PocketPDTest, TheAbortEventEndsASendQuietly) {
    for (const wchar_t* name : {L"A", L"B"}) {
        m_data.InsertWaypoint(wdb::WaypointId_t(name), iod::DefaultWaypointRecord());
    }
    // The event is set inside the first PutWaypoint, which still records A. The send notices it
    // before B, so one waypoint was sent.
    m_handheld.onWaypoint = [this] { m_abort.Set(); };
    EXPECT_NO_THROW(m_device->Send(m_data, {1}, m_dialog, m_messages, m_abort));
    EXPECT_EQ(m_handheld.sentWaypoints.size(), 1u);
    // A cancelled send has to tell the device to give up its write stream, even though it shows no
    // message and throws nothing.
    EXPECT_TRUE(m_handheld.abandoned);
    EXPECT_TRUE(m_messages.GetAsked().empty());
    EXPECT_FALSE(Closed());
}

TEST_F(PocketPDTest, ReceivedTracksSplitAtNewTrackFlagsAndEmptyOnesAreSkipped) {
    Handheld_t::Track_t split;
    wdb::Track_t shape;
    split.description = dvx::EncodeTrackDescription(wdb::TrackId_t(L"Walk"), shape, 600);
    for (int i = 0; i < 600; ++i) {
        // Flags at 0, 99 and 249 cut 600 points into 0 to 98, 99 to 248 and 249 to 599, that is
        // 99, 150 and 351 points.
        split.points.push_back(PointRecord(i, i == 0 || i == 99 || i == 249));
    }
    Handheld_t::Track_t empty;
    empty.description = dvx::EncodeTrackDescription(wdb::TrackId_t(L"Empty"), shape, 0);
    // The second track announces no points and must leave no entry, so three tracks are expected
    // and not four.
    m_handheld.tracks = {split, empty};
    m_handheld.waypoints = {"DUP", "DUP"};

    glo::AutoPtr_t<wdb::Database_t> data = ReceiveTypes({1, 4});
    ASSERT_NE(data.GetUnchecked(), nullptr);
    const auto& tracks = data->GetTracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks.find(wdb::TrackId_t(L"Walk"))->second.GetPointCount(), 99u);
    // The first piece keeps the plain name; later pieces get a space and a three-digit number
    // starting at 001.
    EXPECT_EQ(tracks.find(wdb::TrackId_t(L"Walk 001"))->second.GetPointCount(), 150u);
    EXPECT_EQ(tracks.find(wdb::TrackId_t(L"Walk 002"))->second.GetPointCount(), 351u);
    // The second waypoint of one name is renamed, not dropped.
    EXPECT_EQ(data->GetWaypoints().size(), 2u);
    EXPECT_TRUE(data->HasWaypoint(L"DUP"));
    EXPECT_TRUE(m_messages.GetAsked().empty());
}

TEST_F(PocketPDTest, AReceiveThatGetsNothingNamesWhatItLacked) {
    // Neither waypoints nor tracks are on the handheld, so there is no database to return and the
    // receive ends by exception.
    EXPECT_THROW(ReceiveTypes({1, 4}), glo::ExitThread_t);
    ASSERT_EQ(m_messages.GetAsked().size(), 1u);
    EXPECT_EQ(m_messages.GetAsked()[0].text, L"The selected device has no waypoints or tracks on it.");
    EXPECT_TRUE(Closed());
}

TEST_F(PocketPDTest, PointsTheHandheldDoesNotGiveAreReportedAndTheRestKept) {
    Handheld_t::Track_t track;
    track.description = dvx::EncodeTrackDescription(wdb::TrackId_t(L"T"), wdb::Track_t(), 2);
    track.points = {PointRecord(1, true), PointRecord(2, false)};
    m_handheld.tracks = {track};
    m_handheld.waypoints = {"W"};
    // The track description still arrives whole and only its points fail. The waypoint is enough
    // to return a database, so the loss is a message and not an exception.
    m_handheld.pointsAnswer = false;
    glo::AutoPtr_t<wdb::Database_t> data = ReceiveTypes({1, 4});
    ASSERT_NE(data.GetUnchecked(), nullptr);
    EXPECT_EQ(data->GetWaypoints().size(), 1u);
    ASSERT_EQ(m_messages.GetAsked().size(), 1u);
    EXPECT_NE(m_messages.GetAsked()[0].text.find(L"Not everything"), std::wstring::npos);
}

// Records that do not come back whole are counted and told: never a device
// without waypoints, never a success; what came whole is kept.
TEST_F(PocketPDTest, RecordsThatDoNotComeBackWholeAreCountedAndTold) {
    Handheld_t::Track_t track;
    track.description = dvx::EncodeTrackDescription(wdb::TrackId_t(L"T"), wdb::Track_t(), 1);
    track.points = {PointRecord(1, true)};
    struct Case_t {
        const char* name;
        bool waypoints;  // damaged
        bool tracks;
        std::size_t kept;  // waypoints and tracks that came whole
        const wchar_t* counts;
    };
    const Case_t cases[] = {
        {"every waypoint", true, false, 1, L"Waypoints not received: 2\nTracks not received: 0\n"},
        {"every track", false, true, 2, L"Waypoints not received: 0\nTracks not received: 1\n"},
        {"everything", true, true, 0, L"Waypoints not received: 2\nTracks not received: 1\n"},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a case depends on is set again in each round, because the handheld is shared
        // by all three.
        m_handheld.waypoints = {"A", "B"};
        m_handheld.tracks = {track};
        m_handheld.damagedWaypoints = c.waypoints;
        m_handheld.damagedTracks = c.tracks;
        // The message box keeps its messages from earlier rounds, so each round checks for exactly
        // one more than this count.
        const std::size_t asked = m_messages.GetAsked().size();
        glo::AutoPtr_t<wdb::Database_t> data;
        // With nothing kept the receive throws after its message; in the other rounds it returns a
        // database holding what came whole, one track or two waypoints.
        if (c.kept == 0) {
            EXPECT_THROW(ReceiveTypes({1, 4}), glo::ExitThread_t);
        } else {
            data = ReceiveTypes({1, 4});
            ASSERT_NE(data.GetUnchecked(), nullptr);
            EXPECT_EQ(data->GetWaypoints().size() + data->GetTracks().size(), c.kept);
        }
        ASSERT_EQ(m_messages.GetAsked().size(), asked + 1);
        const std::wstring told = m_messages.GetAsked().back().text;
        // rfind with position 0 tests for a prefix: it gives 0 only if the message starts with
        // this text.
        EXPECT_EQ(told.rfind(L"Not everything was received from the Trova PDA", 0), 0u) << told;
        EXPECT_NE(told.find(c.counts), std::wstring::npos) << told;
    }
}

TEST_F(PocketPDTest, MapsNeedAStorageLocationAndTheCapacityCountsTheImageThere) {
    // The capacity has a value only when a pane exists and has a location: first there is no pane,
    // then a pane that found no location.
    EXPECT_FALSE(m_device->GetMapCapacity().IsSet());  // no pane
    m_device->CreateSettingsPane({0}, nullptr);
    EXPECT_TRUE(m_device->IsSettingsPaneEmpty());
    EXPECT_FALSE(m_device->GetMapCapacity().IsSet());
    // Asking for maps without a location gives its own exception, not the one that ends the
    // thread, and it stops the whole send although waypoints were asked for too.
    EXPECT_THROW(m_device->Send(m_data, {0, 1}, m_dialog, m_messages, m_abort), dvx::IncompleteTransfer_t);
    ASSERT_EQ(m_messages.GetAsked().size(), 1u);
    EXPECT_EQ(m_messages.GetAsked()[0].text, L"Your Trova PDA has no map storage locations.");
    // Without maps asked for, no location is needed.
    EXPECT_NO_THROW(m_device->Send(m_data, {1}, m_dialog, m_messages, m_abort));

    m_handheld.locations = {ppd::TrovaStorageLocation_t(0, 1, 3000000, 10000000, L"Storage Card")};
    // A new device object is used because the pane of m_device was created while the list was
    // still empty.
    auto other = std::make_unique<dvx::PocketPD_t>(dvx::CapabilitiesFinderList_t::Get());
    other->CreateSettingsPane({0}, nullptr);
    // The two sizes of the location are added: 3000000 and 10000000 give 13000000.
    EXPECT_EQ(other->GetMapCapacity().Get(), 13000000u);
}

TEST_F(PocketPDTest, AHandheldThatCannotBeReachedIsShownAndEndsTheThread) {
    // Replaces the fixture's factory after m_device was made, so the failure shows up when Send
    // tries to reach the handheld.
    ppd::SetDeviceFactory([]() -> std::unique_ptr<ppd::Device_t> {
        throw ppd::InitializationError_t(__FILE__, __LINE__, L"Pocket PC");
    });
    EXPECT_THROW(m_device->Send(m_data, {1}, m_dialog, m_messages, m_abort), glo::ExitThread_t);
    ASSERT_EQ(m_messages.GetAsked().size(), 1u);
    EXPECT_EQ(m_messages.GetAsked()[0].text,
              L"Can not find the Pocket PC.\nPlease be sure the device is in its cradle or connected to the PC.");
    EXPECT_EQ(m_messages.GetAsked()[0].type, 0x10u);
    EXPECT_TRUE(Closed());
}

TEST_F(PocketPDTest, MapsComeFromTheLocationsUserDataFile) {
    std::ifstream seed(SKYFERRY_CBX_SEEDS "/set", std::ios::binary);
    m_handheld.cbx.assign(std::istreambuf_iterator<char>(seed), std::istreambuf_iterator<char>());
    // A seed file that cannot be opened reads as empty; stopping here keeps that apart from a
    // failure of the receive itself.
    ASSERT_FALSE(m_handheld.cbx.empty());
    m_handheld.locations = {ppd::TrovaStorageLocation_t(0, 1, 0, 1000, L"Main Memory")};
    // Has to come after the locations are set, as the receive reads maps from the location that
    // the pane offers.
    m_device->CreateSettingsPane({0}, nullptr);
    glo::AutoPtr_t<wdb::Database_t> data = ReceiveTypes({0});
    ASSERT_NE(data.GetUnchecked(), nullptr);
    EXPECT_FALSE(data->GetMaps().empty());
    EXPECT_TRUE(m_messages.GetAsked().empty());
}

}  // namespace
