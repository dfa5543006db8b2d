// unity: alone (file-local names that another source of its target defines too)
// The Pocket PC transfer worker on the simulated handheld: the map set image
// in 5120-byte writes to the chosen location, user waypoints, category names
// and tracks in chunks, refusals counted and told instead of success, the
// receive with its split tracks and its empty result, a cancel during the
// image write and during the waypoints, an unplugged handheld and a chunk
// that does not come back. The map set build is a stand-in; everything below
// the worker is the real library over the simulation. Then the progress
// worker's tables.
#include "DVXMAP_MapImagePhaseChange.h"
#include "DVX_PocketPDRecords.h"
#include "DVX_PpdProgressThread.h"
#include "DVX_PpdXferThread.h"
#include "DVX_WorkerFixture.h"
#include "GLO_Exception.h"
#include "IOD_Waypoint.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "PPD_RemoteApi.h"
#include "WDB_Database.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using dvx::test::Text;

// Forwards every call to the simulated handheld; notes the calls and the
// sizes of the stream writes, and lets a test act in the middle of them.
class Wiretap_t : public ppd::RemoteApiIntf_t {
public:
    // Puts itself in place of the simulated handheld as the library's remote API; the destructor
    // puts the inner one back. The inner object has to outlive the tap.
    explicit Wiretap_t(ppd::RemoteApiIntf_t& inner) : m_inner(inner) { ppd::SetRemoteApi(this); }
    ~Wiretap_t() override { ppd::SetRemoteApi(&m_inner); }

    ppd::HResult_t InitEx(ppd::RapiInit_t& init) override { return m_inner.InitEx(init); }
    ppd::HResult_t Uninit() override { return m_inner.Uninit(); }
    std::uint32_t GetLastError() override { return m_inner.GetLastError(); }
    ppd::HResult_t Invoke(const std::string& library, const std::string& function, std::vector<std::uint8_t> input,
                          std::vector<std::uint8_t>& reply) override {
        // The hook runs before the call is forwarded, so a cancel made in it does not keep this
        // very call from reaching the handheld.
        if (onInvoke) {
            onInvoke(function);
        }
        return m_inner.Invoke(library, function, std::move(input), reply);
    }
    ppd::HResult_t InvokeStream(const std::string& library, const std::string& function,
                                std::vector<std::uint8_t> input,
                                std::unique_ptr<ppd::RapiStreamIntf_t>& stream) override {
        const ppd::HResult_t result = m_inner.InvokeStream(library, function, std::move(input), stream);
        // Only a stream that was really opened is wrapped. After a failure the pointer stays null
        // and the caller sees the inner result unchanged.
        if (stream) {
            stream = std::make_unique<Stream_t>(std::move(stream), *this);
        }
        return result;
    }

    // Byte count of each stream write in order, over all streams opened through this tap.
    std::vector<std::uint32_t> writes;
    std::function<void(const std::string&)> onInvoke;
    std::function<void()> onWrite;

private:
    // Owns the real stream and keeps a reference to the tap, so it must not be used once the tap
    // is gone.
    class Stream_t : public ppd::RapiStreamIntf_t {
    public:
        Stream_t(std::unique_ptr<ppd::RapiStreamIntf_t> inner, Wiretap_t& tap)
            : m_inner(std::move(inner)), m_tap(tap) {}
        ppd::HResult_t Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t* written) override {
            // The size asked for is noted before the write, so a write that fails is counted as
            // well.
            m_tap.writes.push_back(count);
            const ppd::HResult_t result = m_inner->Write(bytes, count, written);
            // This hook runs after the bytes have gone through, unlike onInvoke, so a cancel made
            // here always follows at least one finished write.
            if (m_tap.onWrite) {
                m_tap.onWrite();
            }
            return result;
        }
        // Passed on so that the simulated handheld can count releases, which the cancel test
        // relies on.
        void Release() override { m_inner->Release(); }

    private:
        std::unique_ptr<ppd::RapiStreamIntf_t> m_inner;
        Wiretap_t& m_tap;
    };

    ppd::RemoteApiIntf_t& m_inner;
};

wdb::Trackpoint_t Point(int i) { return wdb::Trackpoint_t(geo::Position_t(i * 1000, -i * 1000)); }

// A file that does not exist reads as an empty string, so a comparison with the expected content
// fails instead of throwing.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DvxPpdXferThread : public dvx::test::WorkerFixture {
protected:
    DvxPpdXferThread() {
        // The build function is a static hook and this one captures the fixture, so the destructor
        // clears it. It notes the arguments the worker chose and writes the prepared image to the
        // requested path.
        dvx::GpsXferThread_t::SetMapImageBuild(
            [this](tui::MessageBoxIntf_t&, thr::Progress_t&, const win::Event_t&,
                   dvx::MapImagePhaseChangeIntf_t& phases, const std::wstring& path, const wdb::Database_t&,
                   const std::wstring& unit, const glo::Optional_t<std::uint64_t>& capacity, bool elevation, bool) {
                buildUnit = unit;
                buildCapacity = capacity.Get();
                buildElevation = elevation;
                // Announces the image phase before the file is written, in the place where a map
                // set build would do so.
                phases.BeginImagePhase();
                std::ofstream(fs::path(path), std::ios::binary | std::ios::trunc) << image;
            });
        // 12345 is no multiple of 5120, so the last write is a short one, and the varying bytes
        // let the test compare content and not just length.
        for (int i = 0; i < 12345; ++i) {
            image.push_back(static_cast<char>(i * 7));
        }
    }
    ~DvxPpdXferThread() override { dvx::GpsXferThread_t::SetMapImageBuild({}); }

    // Builds a new request for each transfer, with direction 0 for sending and 1 for receiving,
    // while the database is shared. A receive therefore shows its result in the same database that
    // a send reads from.
    void Transfer(int direction, const dvx::DataTypes_t& types) {
        auto request = std::make_shared<dvx::PpdXferRequest_t>();
        request->database = database;
        request->types = types;
        request->direction = direction;
        request->imagePath = (handheld.GetFolder().parent_path() / "image").wstring();
        // Copied at this point, so ChooseLocation has to be called before Transfer; otherwise the
        // request carries no location.
        request->location = location;
        Run(&dvx::PpdXferThread_t::Entry, request);
    }
    // The first location of kind 1, as the settings pane gives it.
    void ChooseLocation() {
        // Fields are parted by tabs. The two sizes add up to the 13000000 bytes that the map set
        // build is later offered as capacity.
        handheld.WriteFile("locations", "1\t3000000\t10000000\tStorage Card\t\\Storage Card\n");
        std::vector<ppd::TrovaStorageLocation_t> all;
        ppd::CreateDevice()->GetStorageLocations(all, 1);
        // A failed ASSERT leaves only this helper and not the calling test, which would then go on
        // without a location.
        ASSERT_EQ(all.size(), 1u);
        location = all[0];
    }
    // Called from the tap's hooks, so the cancel arrives in the middle of a call to the handheld.
    void Stop() { worker->Stop(0); }
    // Success needs both signs, the completion shown and the dialog not closed; the call log
    // covers every transfer of the test.
    bool Completed() const { return Called(L"ShowComplete") && !Called(L"Close"); }
    std::vector<std::string> Traced(const std::string& function) const {
        std::vector<std::string> lines;
        for (const std::string& line : handheld.ReadTrace()) {
            // The tabs on both sides make the match exact: PutTrack does not also count
            // PutTrackPoints, nor GetWaypoint the GetWaypointCount calls.
            if (line.find("\t" + function + "\t") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::size_t Files(const char* folder) const {
        const fs::path path = handheld.GetFolder() / folder;
        // A folder that was never created counts as zero files, since a directory iterator on it
        // would throw.
        return fs::exists(path) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {})) : 0;
    }

    // Declared before the tap, which refers to it: members are destroyed in reverse order, so the
    // tap restores the inner API while the handheld still exists.
    pdasim::ScopedPocketPc_t handheld{110};
    Wiretap_t tap{handheld.Device()};
    std::shared_ptr<wdb::Database_t> database = std::make_shared<wdb::Database_t>(L"WPT", 10);
    glo::Optional_t<ppd::TrovaStorageLocation_t> location;
    std::string image;
    std::wstring buildUnit;
    std::uint64_t buildCapacity = 0;
    bool buildElevation = false;
};

TEST_F(DvxPpdXferThread, NoTypesCloseTheDialogOnceTheDeviceIsRead) {
    // With no types there is nothing to transfer, so the only dialog call is Close and no
    // completion is shown.
    Transfer(0, {});
    EXPECT_EQ(Calls(), std::vector<std::wstring>{L"Close"});
    EXPECT_FALSE(Traced("GetUnitInfo").empty());  // the product data was read
    EXPECT_TRUE(Messages().empty());
}

TEST_F(DvxPpdXferThread, SendsTheMapSetInPiecesToTheChosenLocation) {
    handheld.WriteFile("capabilities", "A100 A914 D110");
    ChooseLocation();
    Transfer(0, {0});
    // Stops here if the transfer failed and prints how many reports and messages there were, as
    // the later checks would say little.
    ASSERT_TRUE(Completed()) << reports->Get().size() << Messages().size();
    EXPECT_EQ(Calls().front(), L"SetTitle Sending To Trova Pocket");
    EXPECT_TRUE(Called(L"SetItemText 5882 " + Text(5712)));
    EXPECT_EQ(buildUnit, L"Trova Pocket");
    EXPECT_EQ(buildCapacity, 13000000u);  // free plus the map set it replaces
    EXPECT_TRUE(buildElevation);
    // 12345 bytes in pieces of 5120 are two full writes and a rest of 2105.
    EXPECT_EQ(tap.writes, (std::vector<std::uint32_t>{5120, 5120, 2105}));
    // The pieces put together have to equal the image byte for byte, under the name of the chosen
    // location.
    EXPECT_EQ(ReadFile(handheld.GetFolder() / "maps" / "Storage Card"), image);
}

TEST_F(DvxPpdXferThread, SendsUserWaypointsTheCategoryNamesAndTracksInChunks) {
    database->InsertWaypoint(wdb::WaypointId_t(L"HOME"), iod::DefaultWaypointRecord());
    wdb::WaypointId_t airport(L"EDDF");
    airport.SetType(wdb::WaypointType_t::Airport);
    database->InsertWaypoint(airport, iod::DefaultWaypointRecord());
    wdb::Track_t walk;
    for (int i = 0; i < 1234; ++i) {
        walk.AppendTrackpoint(Point(i));
    }
    database->InsertTrack(wdb::TrackId_t(L"Walk"), walk);

    Transfer(0, {1, 4});
    ASSERT_TRUE(Completed());
    EXPECT_TRUE(buildUnit.empty());  // no map set asked for
    // Two waypoints are in the database, but the airport is not a user waypoint, so one file is
    // written.
    EXPECT_EQ(Files("waypoints"), 1u);
    EXPECT_TRUE(fs::exists(handheld.GetFolder() / "categories"));
    const std::string track = ReadFile(handheld.GetFolder() / "tracks" / "0000.trk");
    // A track file is the 60-byte description followed by 24 bytes for each point, here 29676
    // bytes.
    ASSERT_EQ(track.size(), 60u + 1234u * 24u);
    // The new-segment flag (byte 20 of a point) on the first point only.
    EXPECT_EQ(track[60 + 20], 1);
    EXPECT_EQ(track[60 + 24 + 20], 0);
    // Point 500 opens the second chunk. Its flag has to stay 0, or the handheld would start a new
    // segment at each chunk border.
    EXPECT_EQ(track[60 + 500 * 24 + 20], 0);
    const auto chunks = Traced("PutTrackPoints");
    ASSERT_EQ(chunks.size(), 3u);
    // The request's count, little-endian after the handle: 500, 500, 234.
    EXPECT_EQ(chunks[0].substr(chunks[0].find('\t', chunks[0].find('\t') + 1) + 1 + 8, 8), "f4010000");
    // Skips two tab-parted fields, then the eight hex digits of the four-byte handle, and reads
    // the next eight: ea000000 is 0xea, or 234.
    EXPECT_EQ(chunks[2].substr(chunks[2].find('\t', chunks[2].find('\t') + 1) + 1 + 8, 8), "ea000000");
}

TEST_F(DvxPpdXferThread, RefusedDataIsCountedAndToldInsteadOfSuccess) {
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
        database->InsertWaypoint(wdb::WaypointId_t(name), iod::DefaultWaypointRecord());
    }
    wdb::Track_t one;
    one.AppendTrackpoint(Point(1));
    database->InsertTrack(wdb::TrackId_t(L"T1"), one);
    database->InsertTrack(wdb::TrackId_t(L"T2"), one);
    // Both faults stay on for the whole transfer, so each attempt to send a waypoint or a track is
    // refused.
    handheld.SetFault("PutWaypoint", "refuse");
    handheld.SetFault("PutTrack", "refuse");

    Transfer(0, {1, 4});
    EXPECT_EQ(Traced("PutWaypoint").size(), 1u);             // the loop ends at the refusal
    EXPECT_EQ(Traced("PutWaypointCategories").size(), 1u);   // but the names are still sent
    EXPECT_EQ(Traced("PutTrack").size(), 2u);                // and every track tried
    ASSERT_EQ(box.GetAsked().size(), 1u);
    // All three waypoints count as not sent although only the first was tried. The points of the
    // two refused tracks are not counted on their own, hence zero.
    EXPECT_EQ(box.GetAsked()[0].text,
              L"Not everything was sent to the Trova Pocket: it refused some of the data.\n\nWaypoints not sent: "
              L"3\nTracks not sent: 2\nTrack points not sent: 0\nCategory names not sent: 0");
    EXPECT_EQ(box.GetAsked()[0].type, 0x30u);
    EXPECT_TRUE(Called(L"Close"));
    // The success text must not appear anywhere in the log, as a partial transfer may not look
    // like a finished one.
    EXPECT_FALSE(Called(L"SetItemText 5882 " + Text(5712)));
}

TEST_F(DvxPpdXferThread, RefusedCategoryNamesAreToldOnlyByAHandheldThatTakesThem) {
    database->InsertWaypoint(wdb::WaypointId_t(L"HOME"), iod::DefaultWaypointRecord());
    // The names go out in one call, so a refusal loses all 16 at once, while the waypoint itself
    // still arrives.
    handheld.SetFault("PutWaypointCategories", "refuse");
    Transfer(0, {1});
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], L"Not everything was sent to the Trova Pocket: it refused some of the data.\n\nWaypoints "
                             L"not sent: 0\nTracks not sent: 0\nTrack points not sent: 0\nCategory names not sent: 16");

    // Interface 1.00 has no category names: nothing to refuse.
    handheld.WriteFile("version", "100");
    // The log keeps the calls of the first transfer, so the search for ShowComplete starts behind
    // them.
    const std::size_t before = Calls().size();
    // The refusal fault is still set, so the absence of a second message comes from the interface
    // version alone.
    Transfer(0, {1});
    EXPECT_EQ(Messages().size(), 1u);
    const std::vector<std::wstring> calls = Calls();
    EXPECT_NE(std::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), L"ShowComplete"),
              calls.end());
}

TEST_F(DvxPpdXferThread, ReceivesSplitTracksAndKeepsWaypointsOfOneName) {
    ppd::TrovaWaypointD110_t record;
    record.FromDatabase(wdb::WaypointId_t(L"DUP"), iod::DefaultWaypointRecord());
    const auto& bytes = record.Bytes();
    const std::string body(bytes.begin(), bytes.end());
    // The same record is stored twice, which gives two waypoints of one name; both have to survive
    // the receive.
    handheld.WriteFile("waypoints/0000.rec", body);
    handheld.WriteFile("waypoints/0001.rec", body);
    // The description says zero points, but that does not limit the receive: all 600 points in the
    // file are expected.
    const ppd::TrackDescription_t description =
        dvx::EncodeTrackDescription(wdb::TrackId_t(L"Track"), wdb::Track_t(), 0);
    std::string track(description.begin(), description.end());
    for (int i = 0; i < 600; ++i) {
        // The second flag sits at point 550, inside the second chunk. The split gives 550 and 50
        // points, so it follows the flags and not the chunk border at 500.
        const ppd::TrackPointRecord_t point = dvx::EncodeTrackPoint(Point(i), i == 0 || i == 550);
        track.append(point.begin(), point.end());
    }
    handheld.WriteFile("tracks/0000.trk", track);
    // Present before the receive to show that old content is replaced and not merged.
    database->InsertWaypoint(wdb::WaypointId_t(L"OLD"), iod::DefaultWaypointRecord());

    Transfer(1, {1, 4});
    ASSERT_TRUE(Completed());
    EXPECT_EQ(Calls().front(), L"SetTitle Receiving From Trova Pocket");
    EXPECT_TRUE(Called(L"SetItemText 5882 " + Text(5713)));
    EXPECT_FALSE(database->HasWaypoint(L"OLD"));  // emptied first
    EXPECT_EQ(database->GetWaypoints().size(), 2u);
    const auto& tracks = database->GetTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks.find(wdb::TrackId_t(L"Track"))->second.GetPointCount(), 550u);
    EXPECT_EQ(tracks.find(wdb::TrackId_t(L"Track 001"))->second.GetPointCount(), 50u);
    EXPECT_EQ(Traced("GetTrackPoints").size(), 2u);  // 500 and 100
}

TEST_F(DvxPpdXferThread, AReceiveThatGetsNothingNamesWhatWasAskedFor) {
    // Each row asks for other data types, and the text has to list just those, with the commas and
    // the final word that the number of items needs.
    struct Case_t {
        dvx::DataTypes_t types;
        const wchar_t* text;
    };
    const Case_t cases[] = {
        {{1}, L"The selected device has no waypoints on it."},
        {{1, 3, 4}, L"The selected device has no waypoints, routes, or tracks on it."},
    };
    for (const Case_t& c : cases) {
        // Messages add up over the rows, so each row checks for one more than before it.
        const std::size_t asked = box.GetAsked().size();
        Transfer(1, c.types);
        ASSERT_EQ(box.GetAsked().size(), asked + 1);
        EXPECT_EQ(box.GetAsked().back().text, c.text);
        EXPECT_EQ(box.GetAsked().back().type, 0x30u);
    }
    EXPECT_TRUE(Called(L"Close"));
    EXPECT_FALSE(Called(L"ShowComplete"));
}

// Records the handheld gives back cut short are counted and told, never as a
// device without data; the whole ones are kept and the receive completes
// with them. When nothing came whole, the receive ends after telling so.
TEST_F(DvxPpdXferThread, RecordsCutShortAreToldAndTheWholeOnesKept) {
    ppd::TrovaWaypointD110_t record;
    record.FromDatabase(wdb::WaypointId_t(L"W"), iod::DefaultWaypointRecord());
    const std::string body(record.Bytes().begin(), record.Bytes().end());
    const ppd::TrackDescription_t description = dvx::EncodeTrackDescription(wdb::TrackId_t(L"T"), wdb::Track_t(), 0);
    const ppd::TrackPointRecord_t point = dvx::EncodeTrackPoint(Point(1), true);
    handheld.WriteFile("waypoints/0000.rec", body);
    handheld.WriteFile("waypoints/0001.rec", body);
    // A complete track of one point, so whatever is lost in a round is lost through the fault and
    // not through the file.
    handheld.WriteFile("tracks/0000.trk", std::string(description.begin(), description.end()) +
                                              std::string(point.begin(), point.end()));
    const auto count = [this](const std::wstring& call) {
        // Works on one copy of the log, because begin and end taken from two separate calls would
        // belong to different containers.
        const auto calls = Calls();
        return std::count(calls.begin(), calls.end(), call);
    };
    const struct {
        const char* function;
        const wchar_t* counts;
        std::size_t waypoints;
        std::size_t tracks;
    } cases[] = {
        {"GetWaypoint", L"Waypoints not received: 2\nTracks not received: 0\n", 0, 1},
        {"GetTrackDescription", L"Waypoints not received: 0\nTracks not received: 1\n", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // Cuts the answers of this one function short while the other kind of record still arrives
        // whole. The fault is cleared at the end of the round so that the next row has only its
        // own.
        handheld.SetFault(c.function, "short");
        const std::size_t asked = box.GetAsked().size();
        const auto completed = count(L"ShowComplete");
        Transfer(1, {1, 4});
        ASSERT_EQ(box.GetAsked().size(), asked + 1);
        const std::wstring told = box.GetAsked().back().text;
        EXPECT_EQ(told.rfind(L"Not everything was received from the Trova Pocket", 0), 0u) << told;
        EXPECT_NE(told.find(c.counts), std::wstring::npos) << told;
        // The database is shared by the rounds, but a receive empties it first, so these are the
        // numbers of this round alone.
        EXPECT_EQ(database->GetWaypoints().size(), c.waypoints);
        EXPECT_EQ(database->GetTracks().size(), c.tracks);
        // Something was kept, so the loss is told and the transfer still ends as completed.
        EXPECT_EQ(count(L"ShowComplete"), completed + 1);
        handheld.SetFault(c.function, "");
    }
    // Only the waypoints asked for, all cut short: no "no waypoints", and
    // no completion.
    handheld.SetFault("GetWaypoint", "short");
    // Earlier rounds have already shown completions, so the check is that their number does not
    // rise.
    const auto completed = count(L"ShowComplete");
    Transfer(1, {1});
    EXPECT_NE(box.GetAsked().back().text.find(L"Waypoints not received: 2"), std::wstring::npos);
    EXPECT_EQ(count(L"ShowComplete"), completed);
    EXPECT_TRUE(Called(L"Close"));
}

TEST_F(DvxPpdXferThread, ACancelDuringTheImageWriteReleasesTheStreamAndRestartsTheLink) {
    ChooseLocation();
    // Holds the link open before the count is read, so that the one further start seen at the end
    // comes from the cancel and not from a first use.
    const ppd::ConnectionGuard_t held(ppd::Connection_t::Instance());
    const int inits = handheld.Device().GetInitCount();
    // The cancel lands right after the first piece, so one write is seen where the whole image
    // would take three.
    tap.onWrite = [this] { Stop(); };
    Transfer(0, {0});
    EXPECT_EQ(tap.writes.size(), 1u);
    // Exactly one release: the stream must be given back after a cancel, and not twice.
    EXPECT_EQ(handheld.Device().GetReleaseCount(), 1);
    EXPECT_FALSE(fs::exists(handheld.GetFolder() / "maps" / "Storage Card"));  // not kept half-written
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(Called(L"ShowComplete"));
    // The restart happens at the next use of the link, so a second guard is taken to bring it
    // about before the count is compared.
    const ppd::ConnectionGuard_t again(ppd::Connection_t::Instance());
    EXPECT_EQ(handheld.Device().GetInitCount(), inits + 1);
}

TEST_F(DvxPpdXferThread, ACancelDuringTheWaypointsEndsQuietly) {
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
        database->InsertWaypoint(wdb::WaypointId_t(name), iod::DefaultWaypointRecord());
    }
    // The hook cancels just before the first PutWaypoint is forwarded. That call still goes
    // through, which leaves one file, and neither the other waypoints nor the names follow.
    tap.onInvoke = [this](const std::string& function) {
        if (function == "PutWaypoint") {
            Stop();
        }
    };
    Transfer(0, {1, 4});
    EXPECT_EQ(Files("waypoints"), 1u);
    EXPECT_TRUE(Traced("PutWaypointCategories").empty());
    // A cancel is the user's wish, so it leaves no message, no report and no completion.
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(Called(L"ShowComplete"));
}

TEST_F(DvxPpdXferThread, TheLibrarysFailuresAreToldAndCloseTheDialog) {
    // A row breaks the handheld in one way, through a fault or another version number, and says
    // how the message begins and whether the link is expected to start anew.
    struct Case_t {
        const char* what;
        std::string file;  // "faults" or "version"
        std::string key;
        std::string answer;
        std::wstring text;  // the message starts so
        bool reinitialised;
    };
    const Case_t cases[] = {
        {"unplugged", "faults", "init", "0x80004005",
         L"Can not find the Pocket PC.\nPlease be sure the device is in its cradle or connected to the PC.", false},
        {"another interface version", "version", "", "105",
         L"The Trova Pocket is not compatible with this version of ", false},
        {"a call fails", "faults", "GetWaypointCount", "fail:0x80004005:31",
         L"A communications error has occurred with the Trova Pocket.\n", true},
        {"a chunk of points does not come back", "faults", "GetTrackPoints", "short",
         L"A communications error has occurred with the Trova Pocket.\n", true},
    };
    const ppd::TrackDescription_t description =
        dvx::EncodeTrackDescription(wdb::TrackId_t(L"T"), wdb::Track_t(), 0);
    std::string track(description.begin(), description.end());
    // Three points are enough to make the receive ask for a chunk, which the last row needs in
    // order to fail there.
    for (int i = 0; i < 3; ++i) {
        const ppd::TrackPointRecord_t point = dvx::EncodeTrackPoint(Point(i), i == 0);
        track.append(point.begin(), point.end());
    }
    handheld.WriteFile("tracks/0000.trk", track);
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // The link held elsewhere, as the device kind holds it: a failed
        // transfer has it started afresh at its next use.
        std::unique_ptr<ppd::ConnectionGuard_t> held;
        // Only rows whose link came up and then broke hold a guard; for the other two no restart
        // is checked.
        if (c.reinitialised) {
            held = std::make_unique<ppd::ConnectionGuard_t>(ppd::Connection_t::Instance());
        }
        // Read after the guard is taken, so its own start of the link is not counted as the
        // restart.
        const int inits = handheld.Device().GetInitCount();
        if (c.file == "faults") {
            handheld.SetFault(c.key, c.answer);
        } else {
            handheld.WriteFile("version", c.answer);
        }
        const std::size_t asked = box.GetAsked().size();
        const auto before = Calls();
        // Close calls of earlier rows stay in the log, so the row expects exactly one more.
        const auto closes = static_cast<std::size_t>(std::count(before.begin(), before.end(), L"Close"));
        Transfer(1, {1, 4});
        // Undone before the checks, so the handheld answers again when the second guard is taken
        // below and the next row starts from version 110.
        handheld.SetFault(c.key, "");
        handheld.WriteFile("version", "110");
        ASSERT_EQ(box.GetAsked().size(), asked + 1);
        EXPECT_EQ(box.GetAsked().back().text.rfind(c.text, 0), 0u) << box.GetAsked().back().text.size();
        EXPECT_EQ(box.GetAsked().back().type, 0x10u);
        const auto calls = Calls();
        EXPECT_EQ(static_cast<std::size_t>(std::count(calls.begin(), calls.end(), L"Close")), closes + 1);
        if (held) {
            const ppd::ConnectionGuard_t again(ppd::Connection_t::Instance());
            EXPECT_EQ(handheld.Device().GetInitCount(), inits + 1);
        }
    }
    // Checked after all rows: these failures are told to the user as messages and must not also
    // appear as reports.
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(Called(L"ShowComplete"));
}

// ------------------------------------------------------------ progress worker

class DvxPpdProgress : public ::testing::Test {
protected:
    DvxPpdProgress() { win::SetResourceModule(nullptr); }
    // Copies the log and returns what was added after the mark, a length taken earlier from the
    // same dialog. The log only grows, so the mark stays within it.
    std::vector<std::wstring> Since(std::size_t mark) const {
        const auto all = dialog.GetCalls();
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    }
    dvx::GpsProgress_t progress{0, ioa::Phase_t::Initializing};
    tui::test::RecordingProgressDlg_t dialog;
    win::Event_t stop{true, false};
};

// The texts are the GPS worker's table (its tests go through it); here the
// directions: send for 0, receive for 1 and for erase.
TEST_F(DvxPpdProgress, PhaseTextsSendForDirectionZeroReceiveForTheOthers) {
    // Each row lists the text numbers for directions 0, 1 and 2, and the direction is used as the
    // index. Initializing reads the same in all three.
    const std::pair<ioa::Phase_t, std::vector<std::uint32_t>> cases[] = {
        {ioa::Phase_t::Initializing, {5714, 5714, 5714}},
        {ioa::Phase_t::WaypointCategories, {5778, 5779, 5779}},
        {ioa::Phase_t::Tracks, {5722, 5723, 5723}},
        {ioa::Phase_t::UserDataTransfer, {5718, 5719, 5719}},
    };
    for (const auto& [phase, texts] : cases) {
        progress.SetPhase(phase, 0);
        for (const int direction : {0, 1, 2}) {
            const std::size_t mark = dialog.GetCalls().size();
            dvx::PpdProgressThread_t(progress, dialog, direction).ShowPhase();
            EXPECT_EQ(Since(mark), std::vector<std::wstring>{L"SetItemText 5881 " + Text(texts[direction])});
        }
    }
    // Complete has no phase text here, so this call adds nothing; the total of 12 below is four
    // phases times three directions.
    progress.SetPhase(ioa::Phase_t::Complete, 0);
    dvx::PpdProgressThread_t(progress, dialog, 0).ShowPhase();
    for (const auto phase : {ioa::Phase_t::Finishing, ioa::Phase_t::Finishing2, ioa::Phase_t::Finishing3,
                             ioa::Phase_t::RegionDelay}) {
        progress.SetPhase(phase, 0);
        // Phases without a text for this worker are a programming error and throw before the
        // dialog is touched.
        EXPECT_THROW(dvx::PpdProgressThread_t(progress, dialog, 2).ShowPhase(), glo::Assert_t);
    }
    EXPECT_EQ(dialog.GetCalls().size(), 12u);  // nothing for phase 14
}

TEST_F(DvxPpdProgress, PercentagesAtTheirEdges) {
    // One object serves the whole test, because it is the repeated updates on the same worker that
    // make the longer note appear.
    dvx::PpdProgressThread_t thread(progress, dialog, 0);
    // No range, and phase 4 has no note of its own here.
    progress.SetPhase(ioa::Phase_t::UserData, 0);
    // The range is 0 here, and the result has to be 0% rather than a division by zero.
    thread.ShowPercentage();
    EXPECT_EQ(Since(0), (std::vector<std::wstring>{L"SetPosition 0", L"SetItemText 5883 0% complete"}));
    progress.SetPhase(ioa::Phase_t::Tracks, 1000);
    // 4 of 1000 is 0.4 percent and shows as 0; 5 of 1000 is 0.5 percent and shows as 1, so halves
    // are rounded up.
    progress.SetPosition(4);
    std::size_t mark = dialog.GetCalls().size();
    thread.ShowPercentage();
    EXPECT_EQ(Since(mark), (std::vector<std::wstring>{L"SetPosition 0", L"SetItemText 5883 0% complete"}));
    progress.SetPosition(5);
    mark = dialog.GetCalls().size();
    for (int i = 0; i < 7; ++i) {
        thread.ShowPercentage();
    }
    const auto calls = Since(mark);
    EXPECT_EQ(calls.front(), L"SetPosition 1");
    // Each update makes two dialog calls, so the text of update n in this loop is at index 2n - 1:
    // 11 for the sixth and 13 for the seventh, which is the first checked to carry more after the
    // percentage.
    EXPECT_EQ(calls[11], L"SetItemText 5883 1% complete");  // the sixth update
    EXPECT_NE(calls[13].find(L"1% complete, "), std::wstring::npos);  // the seventh
}

TEST_F(DvxPpdProgress, CompletionByDirectionAtOnceOnTheLastPhase) {
    const std::pair<int, std::vector<std::wstring>> cases[] = {
        {0, {L"SetTitle Transfer Complete", L"SetItemText 5882 The data was successfully sent."}},
        {1, {L"SetTitle Transfer Complete", L"SetItemText 5882 The data was successfully received."}},
        {2, {L"SetTitle Erase Complete", L"SetItemText 5882 The data was successfully erased."}},
    };
    for (const auto& [direction, texts] : cases) {
        // Each direction gets its own progress, since the object ends the round in the Complete
        // phase.
        dvx::GpsProgress_t own{0, ioa::Phase_t::Initializing};
        const std::size_t mark = dialog.GetCalls().size();
        // Two changes before the wait: the later phase's text alone.
        own.SetPhase(ioa::Phase_t::Waypoints, 0);
        own.SetPhase(ioa::Phase_t::Tracks, 0);
        // Run blocks until the last phase, so it needs its own thread. Direction is copied by an
        // explicit capture because C++17 does not let a lambda capture a structured binding
        // directly.
        std::thread loop([&, direction = direction] { dvx::PpdProgressThread_t(own, dialog, direction).Run(stop); });
        // Waits until the first phase text and percentage are shown; setting Complete earlier
        // could skip them. The limit of 5000 rounds keeps a worker that shows nothing from hanging
        // the test.
        for (int i = 0; i < 5000 && Since(mark).size() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The last phase wakes the wait at once.
        const auto ended = std::chrono::steady_clock::now();
        own.SetPhase(ioa::Phase_t::Complete, 0);
        loop.join();
        // The bound shows that the phase change itself ends the wait, and that the worker does not
        // sleep on first.
        EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(900));
        const auto calls = Since(mark);
        // Three opening and six closing calls are the least. More may lie between them, so the two
        // groups are compared from the front and from the back.
        ASSERT_GE(calls.size(), 9u);
        EXPECT_EQ(std::vector<std::wstring>(calls.begin(), calls.begin() + 3),
                  (std::vector<std::wstring>{L"SetItemText 5881 " + Text(direction == 0 ? 5722 : 5723),
                                             L"SetPosition 0", L"SetItemText 5883 0% complete"}));
        EXPECT_EQ(std::vector<std::wstring>(calls.end() - 6, calls.end()),
                  (std::vector<std::wstring>{L"SetItemText 5881 ", texts[0], texts[1], L"SetItemText 5883 ",
                                             L"ShowComplete", L"HideProgressBar"}));
    }
    // Complete is set beforehand, so Run gets straight to its closing texts on this thread, where
    // direction 3 has none and throws.
    progress.SetPhase(ioa::Phase_t::Complete, 0);
    EXPECT_THROW(dvx::PpdProgressThread_t(progress, dialog, 3).Run(stop), glo::Assert_t);
}

TEST_F(DvxPpdProgress, AStopWhileWaitingLeavesTheDialogAlone) {
    // Set before Run starts, so the worker has to leave by exception without a single dialog call,
    // not even a first phase text.
    stop.Set();
    EXPECT_THROW(dvx::PpdProgressThread_t(progress, dialog, 1).Run(stop), glo::Terminate_t);
    EXPECT_TRUE(dialog.GetCalls().empty());
}

}  // namespace
