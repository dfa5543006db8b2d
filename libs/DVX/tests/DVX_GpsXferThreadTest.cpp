// The GPS transfer worker against the simulated unit, on USB (its device
// file) and on a serial port (a pseudo-terminal): what it transfers and
// refuses, the map region checks, the map upload with the serial rate steps
// seen by stty, the empty receive, and the failures told to the user. The map
// set build is a stand-in that writes a pattern; the links, the unit and the
// queueing of records are real.
#include "DEVSIM_ScopedFolder.h"
#include "DVXMAP_CbxFile.h"
#include "DVX_GpsTransfers.h"
#include "DVX_GpsXferThread.h"
#include "DVXMAP_MapImagePhaseChange.h"
#include "DVX_WorkerFixture.h"
#include "GLO_Exception.h"
#include "GPSSIM_Entry.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_UnitHolder.h"
#include "GPSSIM_Units.h"
#include "IOD_Channel.h"
#include "IOD_Waypoint.h"
#include "SPO_PortHolder.h"
#include "THR_Progress.h"
#include "WIN_StopWatch.h"
#include "WDB_Database.h"
#include "pc/DVX_GpsXferDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using dvx::test::Text;

class DvxGpsXferThread : public dvx::test::WorkerFixture {
protected:
    DvxGpsXferThread() {
        // The serial tests: what stty says whenever the status line changes
        // (the worker waits for the call, so the port is as it left it).
        dialog.onItemText = [this](std::uint32_t id, const std::wstring&) {
            if (id != 5882 || sttyPort.empty()) {
                return;
            }
            if (const std::string speed = PortSpeed(); !speed.empty()) {
                speeds.push_back(speed);
            }
        };
        Plug();
        dvx::GpsXferThread_t::SetMapImageBuild(
            [this](tui::MessageBoxIntf_t&, thr::Progress_t&, const win::Event_t& stop,
                   dvx::MapImagePhaseChangeIntf_t& phases, const std::wstring& path, const wdb::Database_t&,
                   const std::wstring& unit, const glo::Optional_t<std::uint64_t>& capacity, bool, bool fillDisk) {
                built = true;
                if (buildFails) {
                    throw glo::Exception_t(__FILE__, __LINE__, L"build broke");
                }
                buildUnit = unit;
                buildCapacity = capacity.Get();
                buildFill = fillDisk;
                phases.BeginIndexPhase();
                phases.BeginTrafficPhase();
                phases.BeginImagePhase();
                std::ofstream(fs::path(path), std::ios::binary) << Image();
                stopEvent = &const_cast<win::Event_t&>(stop);
                if (cancelAfterBuild) {
                    const_cast<win::Event_t&>(stop).Set();  // the user's Cancel
                }
            });
    }
    ~DvxGpsXferThread() override { dvx::GpsXferThread_t::SetMapImageBuild({}); }

    void Plug(const std::function<void(gpssim::UnitEntry_t&)>& edit = {}) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.regionInfo = gpssim::RegionInfo_t{3, 10, 1u << 20, 0};
        if (edit) {
            edit(entry);
        }
        gpssim::CreateUnit("unit", entry, true);
    }
    std::string Image() const { return std::string(imageSize, 'I') + "end"; }
    void AddWaypoint(const std::wstring& name) {
        wdb::Waypoint_t record = iod::DefaultWaypointRecord();
        record.SetPosition(geo::Position_t(0x10000000, 0x08000000));
        database.InsertWaypoint(wdb::WaypointId_t(name), record);
    }
    void AddMaps(int count) {
        for (int i = 1; i <= count; ++i) {
            database.InsertMap(wdb::Map_t(static_cast<std::uint32_t>(i), L"Map", 0x00070001, L"Coast", L""));
        }
    }
    void Transfer(int direction, const dvx::DataTypes_t& kinds, bool serial = false, std::uint32_t rate = 38400) {
        auto job = std::make_shared<dvx::GpsXferJob_t>();
        job->direction = direction;
        // The fixture outlives the worker, which Run waits for.
        job->database = std::shared_ptr<wdb::Database_t>(std::shared_ptr<void>(), &database);
        job->kinds = kinds;
        job->tempPath = (folder.GetPath() / "tmpimage").wstring();
        if (serial) {
            job->portName = std::wstring(port->GetPortPath().begin(), port->GetPortPath().end());
            job->baudRate = rate;
        } else {
            job->devicePath = L"\\\\.\\unit";
        }
        Run(&dvx::GpsXferThreadProc, job);
    }
    std::vector<std::wstring> Got() const { return dialog.GetCalls(); }
    bool Has(const std::wstring& call) const {
        const auto calls = Got();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    long Count(const std::wstring& call) const {
        const auto calls = Got();
        return std::count(calls.begin(), calls.end(), call);
    }
    // The dialog's calls and the reports, for a failure's message.
    std::string Dump() const {
        std::string out;
        for (const auto& call : Got()) {
            out += std::string(call.begin(), call.end()) + "\n";
        }
        for (const auto& report : reports->Get()) {
            out += "report: " + std::string(report.message.begin(), report.message.end()) + "\n";
        }
        return out;
    }
    // The last transfer completed: ShowComplete and no Close since the
    // previous one's end.
    bool Completed() const {
        const auto calls = Got();
        const auto last = std::find(calls.rbegin(), calls.rend(), L"ShowComplete");
        return last != calls.rend() && std::find(calls.rbegin(), last, L"Close") == last &&
               calls.back() == L"HideProgressBar";
    }
    std::string Region(std::int16_t id) const {
        std::ifstream in(gpssim::RegionPath(gpssim::EntryPath("unit"), id), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    devsim::ScopedDeviceFolder_t folder;
    // What stty says of the port's rate; empty when it cannot tell.
    std::string PortSpeed() const {
        const std::string command = "stty -F " + sttyPort + " speed 2>/dev/null";
        std::string speed;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[32] = {};
            if (std::fgets(line, sizeof line, pipe) != nullptr) {
                speed = std::string(line).substr(0, std::string(line).find('\n'));
            }
            ::pclose(pipe);
        }
        return speed;
    }

    std::string sttyPort;
    std::vector<std::string> speeds;
    std::unique_ptr<gpssim::SerialUnit_t> port;
    wdb::Database_t database{L"WPT", 10};
    std::size_t imageSize = 5000;
    bool built = false;
    std::wstring buildUnit;
    std::uint64_t buildCapacity = 0;
    bool buildFill = true;
    bool buildFails = false;
    bool cancelAfterBuild = false;
    win::Event_t* stopEvent = nullptr;  // the worker's, once the build ran
};

TEST_F(DvxGpsXferThread, WaypointsAndAMapSetGoToAUsbUnit) {
    AddWaypoint(L"HOME");
    AddWaypoint(L"WORK");
    AddMaps(2);
    Transfer(0, {0, 1});
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(reports->Get().empty());
    ASSERT_TRUE(Completed());
    EXPECT_EQ(Got().front(), L"SetTitle Sending To GPS Unit 100 Software Version 3.30");
    EXPECT_TRUE(Has(L"SetItemText 5882 The data was successfully sent."));
    EXPECT_EQ(Region(3), Image());
    EXPECT_EQ(buildUnit, L"GPS Unit 100 Software Version 3.30");
    EXPECT_EQ(buildCapacity, 1u << 20);
    EXPECT_FALSE(buildFill);
    const auto records = gpssim::GetRecords("unit", 7);
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->count, 2u);
}

TEST_F(DvxGpsXferThread, UnsupportedKindsAreListedAndNothingLeftEndsTheDialog) {
    // A unit with waypoints only: maps, proximity waypoints (never sent),
    // routes and tracks are listed; waypoints go.
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 A100 D110 A400 D110"; });
    AddWaypoint(L"HOME");
    Transfer(0, {0, 1, 2, 3, 4});
    ASSERT_EQ(Messages().size(), 1u);
    const std::wstring expected =
        Text(5733) + L"1" + Text(5734) + L"2" + Text(5736) + L"3" + Text(5737) + L"4" + Text(5738);
    EXPECT_EQ(Messages()[0].rfind(expected, 0), 0u);
    EXPECT_TRUE(Completed());

    // Nothing left: the dialog closes without progress.
    Transfer(0, {3, 4});
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Got().back(), L"Close");
    EXPECT_EQ(Count(L"ShowComplete"), 1);

    // Receiving proximity waypoints from a unit without A400: no line for them.
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 A100 D110"; });
    Transfer(1, {2});
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Got().back(), L"Close");
}

TEST_F(DvxGpsXferThread, MapRegionChecksAndTheItemLimit) {
    struct Case_t {
        const char* what;
        std::uint8_t status;
        int direction;
        std::vector<std::uint32_t> answers;
        std::wstring message;
        bool proceeds;
    };
    const Case_t cases[] = {
        {"no map transfer", 2, 0, {}, Text(5743), false},
        {"no memory", 3, 0, {}, Text(5744), false},
        {"pre-programmed, No", 4, 0, {tui::IdNo}, dvx::test::Text(5742).substr(0, 20), false},
        {"pre-programmed, Yes", 4, 0, {tui::IdYes}, dvx::test::Text(5742).substr(0, 20), true},
    };
    AddMaps(1);
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        Plug([&](gpssim::UnitEntry_t& e) { e.regionInfo = gpssim::RegionInfo_t{3, 10, 1u << 20, c.status}; });
        for (const std::uint32_t answer : c.answers) {
            box.AddAnswer(answer);
        }
        built = false;
        const std::size_t asked = box.GetAsked().size();
        Transfer(c.direction, {0});
        const auto all = box.GetAsked();
        ASSERT_EQ(all.size(), asked + 1);
        EXPECT_EQ(all.back().text.rfind(c.message, 0), 0u);
        EXPECT_EQ(built, c.proceeds);
        EXPECT_EQ(Got().back(), c.proceeds ? L"HideProgressBar" : L"Close");
    }
    // 12 maps for 10 items: the difference, before any build.
    database.Clear();
    AddMaps(12);
    Plug();
    built = false;
    Transfer(0, {0});
    EXPECT_EQ(Messages().back(), L"The map set contains 2 too many items to fit in the GPS.");
    EXPECT_FALSE(built);
}

TEST_F(DvxGpsXferThread, AReceiveEmptiesTheDatabaseAndTellsWhatWasNotThere) {
    AddWaypoint(L"OLD");
    Transfer(1, {1, 3});
    EXPECT_TRUE(database.GetWaypoints().empty());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], L"The selected device has no waypoints or routes on it.");
    EXPECT_EQ(Got().back(), L"Close");

    // Proximity waypoints alone have no word of their own: a sentence of their own.
    Transfer(1, {2});
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1], L"The selected device has nothing to receive.");

    // The map list comes back through CHARTBAY.CBX, waypoints after it.
    wdb::Database_t maps(L"WPT", 10);
    maps.InsertMap(wdb::Map_t(1, L"One", 0x00070001, L"Coast", L""));
    const fs::path cbx = folder.GetPath() / "sent.cbx";
    dvx::WriteCbxFile(maps, cbx.wstring());
    gpssim::PutFile("unit", cbx, "CHARTBAY.CBX");
    Transfer(1, {0, 1});
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(Completed()) << Dump();
    EXPECT_EQ(database.GetMaps().size(), 1u);
    EXPECT_TRUE(Has(L"SetItemText 5882 The data was successfully received."));
}

// A D152 waypoint (an older unit's), written by hand: little-endian fields,
// blank-padded texts, a user waypoint (class 4) unless told.
gpssim::Frame_t D152(const std::string& name, std::int32_t latitude, std::uint8_t type = 4) {
    std::vector<std::uint8_t> bytes(name.begin(), name.end());
    bytes.resize(6, ' ');
    for (const std::uint32_t value : {static_cast<std::uint32_t>(latitude), 0u, 0u}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    bytes.resize(bytes.size() + 40, ' ');  // comment
    bytes.resize(bytes.size() + 4, 0);     // proximity
    bytes.resize(bytes.size() + 56, ' ');  // facility, city, state
    bytes.resize(bytes.size() + 2, 0);     // altitude
    bytes.resize(bytes.size() + 2, ' ');   // country
    bytes.push_back(0);
    bytes.push_back(type);
    return gpssim::Frame_t{35, bytes};
}

// What the unit holds but cannot all come is told: records beyond the count
// it announced end the receive; a locked waypoint, a damaged map list and
// an invalid waypoint are named or counted.
TEST_F(DvxGpsXferThread, WhatCannotComeFromTheUnitIsTold) {
    constexpr std::int32_t Ten = 119304647;
    wdb::Database_t maps(L"WPT", 10);
    maps.InsertMap(wdb::Map_t(1, L"One", 0x00070001, L"Coast", L""));
    maps.UpdateVolume(wdb::Volume_t{L"Set", false});
    const fs::path cbx = folder.GetPath() / "cut.cbx";
    dvx::WriteCbxFile(maps, cbx.wstring());
    fs::resize_file(cbx, fs::file_size(cbx) - 3);  // cut inside its last record
    // A list of one map, cut inside it: no map comes whole.
    wdb::Database_t oneMap(L"WPT", 10);
    oneMap.InsertMap(wdb::Map_t(1, L"One", 0x00070001, L"Coast", L""));
    const fs::path noMap = folder.GetPath() / "nomap.cbx";
    dvx::WriteCbxFile(oneMap, noMap.wstring());
    fs::resize_file(noMap, 20);
    struct Case_t {
        const char* what;
        gpssim::Records_t waypoints;
        dvx::DataTypes_t kinds;
        std::wstring told;
        bool completes;
        std::size_t maps;
        std::size_t received;
        fs::path list;
    };
    const std::wstring invalid = dvx::test::Text(8427);
    const Case_t cases[] = {
        {"one more than announced", {1, {D152("ONE", Ten), D152("TWO", Ten)}}, {1},
         L"The GPS sent more waypoints than it announced.\nThe transfer was stopped rather than leave some of them out.",
         false, 0, 0, {}},
        {"a locked waypoint", {2, {D152("HOME", Ten), D152("LOCKED", Ten, 5)}}, {1},
         L"Locked waypoints cannot be received from the GPS: 1 of them were left out.", true, 0, 1, {}},
        {"a damaged map list", {1, {D152("HOME", Ten)}}, {0, 1},
         L"The map list on the GPS is damaged.\nOnly the maps that could be read from it are listed.", true, 1, 1, {}},
        // Told once: the unit has maps, so it is not also told to have none.
        {"a damaged map list without one whole map", {0, {}}, {0},
         L"The map list on the GPS is damaged.\nNo map could be read from it.", false, 0, 0, noMap},
        {"a waypoint off the earth", {2, {D152("GOOD", Ten), D152("BAD", -0x7FFFFFFF)}}, {1},
         invalid.substr(0, invalid.find(L"%1$@")) + L"BAD" + invalid.substr(invalid.find(L"%1$@") + 4), false, 0, 0,
         {}},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 A100 D152 A900"; });
        gpssim::PutRecords("unit", 7, c.waypoints);
        gpssim::PutFile("unit", c.list.empty() ? cbx : c.list, "CHARTBAY.CBX");
        const std::size_t asked = Messages().size();
        Transfer(1, c.kinds);
        const std::vector<std::wstring> told = Messages();
        EXPECT_EQ(told.size(), asked + 1) << Dump();
        EXPECT_EQ(told.size() > asked ? told.back() : std::wstring(), c.told);
        EXPECT_EQ(Completed(), c.completes) << Dump();
        EXPECT_EQ(Got().back(), c.completes ? L"HideProgressBar" : L"Close");
        if (c.completes) {
            EXPECT_EQ(database.GetMaps().size(), c.maps);
            EXPECT_EQ(database.GetWaypoints().size(), c.received);
        }
        EXPECT_TRUE(reports->Get().empty());
    }
}

// Routes whose links tie their points cannot pass a locked waypoint over: the
// receive ends there, handing nothing over, and the user is told which
// waypoint it was rather than given the fatal-error report.
TEST_F(DvxGpsXferThread, ALockedWaypointEndingALinkedRouteIsTold) {
    constexpr std::int32_t Ten = 119304647;
    const auto z = [](const std::string& text) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    };
    // D210 link of the default class (3): class, subclass, then its empty identifier.
    std::vector<std::uint8_t> link = {3, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    link.resize(link.size() + 8, 0xFF);
    link.push_back(0);
    // A route's waypoints travel as route waypoint records (id 30).
    const auto routePoint = [](gpssim::Frame_t frame) {
        frame.id = 30;
        return frame;
    };
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 A100 D152 A201 D202 D152 D210"; });
    gpssim::PutRecords("unit", 4,
                       {4, {gpssim::Frame_t{29, z("LAKE")}, routePoint(D152("HOME", Ten)), gpssim::Frame_t{98, link},
                            routePoint(D152("LOCKED", Ten, 5))}});
    Transfer(1, {dvx::GpsRoutes});
    EXPECT_EQ(Messages(), std::vector<std::wstring>{
                              L"A route on the GPS holds the locked waypoint \"LOCKED\", which cannot be received, so "
                              L"nothing was received.\n\nTo fix this, remove the waypoint from the route on your GPS and "
                              L"perform the transfer again."})
        << Dump();
    EXPECT_FALSE(Completed()) << Dump();
    EXPECT_EQ(Got().back(), L"Close");
    EXPECT_TRUE(reports->Get().empty());
}

// A receive over a serial line whose unit loses every third or fourth ACK.
TEST_F(DvxGpsXferThread, ASerialReceiveComesWholeWhenTheUnitsAcksGetLost) {
    constexpr std::int32_t Ten = 119304647;
    for (const std::uint32_t every : {3u, 4u}) {
        SCOPED_TRACE(every);
        Plug([every](gpssim::UnitEntry_t& e) {
            e.protocols = "P000 L001 A010 A100 D152 A101 D120";
            e.faults.lostAckEvery = every;
        });
        gpssim::PutRecords("unit", 7, {3, {D152("ONE", Ten), D152("TWO", 2 * Ten), D152("THREE", 3 * Ten)}});
        port = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
        Transfer(1, {1}, true);
        EXPECT_TRUE(Messages().empty()) << Dump();
        ASSERT_TRUE(Completed()) << Dump();
        EXPECT_TRUE(Has(L"SetItemText 5882 The data was successfully received."));
        EXPECT_EQ(database.GetWaypoints().size(), 3u);
        EXPECT_GT(port->GetCounters().acksLost, 0u);
    }
}

TEST_F(DvxGpsXferThread, UnitFailuresAreToldAndCloseTheDialog) {
    AddMaps(1);
    Plug([](gpssim::UnitEntry_t& e) {
        e.regionInfo = gpssim::RegionInfo_t{3, 10, 1u << 20, 0};
        e.faults.dataAbortAfter = 2;
    });
    // Long enough for the unit's status to be read while data still goes
    // out: the look after each packet does not wait, and on a busy machine
    // the status of the third may only be seen several packets later.
    imageSize = 400000;
    Transfer(0, {0});
    ASSERT_FALSE(Messages().empty()) << Dump();
    EXPECT_EQ(Messages().back(), Text(5788));
    EXPECT_EQ(Got().back(), L"Close");

    // A unit that cannot program the region refuses its start.
    Plug([](gpssim::UnitEntry_t& e) {
        e.regionInfo = gpssim::RegionInfo_t{3, 10, 1u << 20, 0};
        e.faults.regionStatus = 1;
    });
    Transfer(0, {0});
    ASSERT_FALSE(Messages().empty()) << Dump();
    EXPECT_EQ(Messages().back(), Text(5789));
    EXPECT_EQ(Got().back(), L"Close");

    // Not one of the transfer's own errors: a fatal report, then Close.
    Plug();
    buildFails = true;
    const std::size_t told = Messages().size();
    Transfer(0, {0});
    EXPECT_EQ(Messages().size(), told);
    ASSERT_EQ(reports->Get().size(), 1u);
    EXPECT_EQ(reports->Get()[0].message, L"build broke");
    EXPECT_EQ(Got().back(), L"Close");

    // A unit that went away.
    ASSERT_TRUE(gpssim::RemoveUnit("unit"));
    Transfer(0, {1});
    ASSERT_FALSE(Messages().empty()) << Dump();
    EXPECT_EQ(Messages().back(), Text(5793));
    EXPECT_EQ(Got().back(), L"Close");
    EXPECT_EQ(reports->Get().size(), 1u);  // the build's only
}

TEST_F(DvxGpsXferThread, ACancelDuringASendEndsWithoutAWord) {
    AddMaps(1);
    AddWaypoint(L"HOME");
    cancelAfterBuild = true;
    Transfer(0, {0, 1});
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(reports->Get().empty());
    EXPECT_FALSE(Has(L"Close"));
    EXPECT_FALSE(Has(L"ShowComplete"));
    EXPECT_FALSE(gpssim::GetRecords("unit", 7).has_value());
}

TEST_F(DvxGpsXferThread, TheSerialMapUploadRunsAtTheChosenRateAndEndsAt9600) {
    Plug([](gpssim::UnitEntry_t& e) {
        e.protocols = "P000 L001 A001 A010 T001 A100 D110 A900";
        e.regionInfo = gpssim::RegionInfo_t{3, 10, 1u << 20, 0};
    });
    port = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
    sttyPort = port->GetPortPath();
    AddMaps(1);
    AddWaypoint(L"HOME");
    // The line as the port's owner left it, put back at every close.
    const std::string found = PortSpeed();
    Transfer(0, {0, 1}, true, 38400);
    EXPECT_TRUE(Messages().empty());
    ASSERT_TRUE(Completed());
    EXPECT_FALSE(buildFill);  // never padded to the unit's memory
    EXPECT_EQ(Region(3), Image());
    std::vector<std::wstring> status;
    for (const auto& call : Got()) {
        if (call.rfind(L"SetItemText 5882 ", 0) == 0) {
            status.push_back(call.substr(17));
        }
    }
    EXPECT_EQ(status, (std::vector<std::wstring>{L"Serial port baud rate is 9600", L"Negotiating baud rate...",
                                                 L"Serial port baud rate is 38400", L"Serial port baud rate is 9600",
                                                 L"The data was successfully sent."}));
    EXPECT_EQ(speeds, (std::vector<std::string>{"9600", "9600", "38400", "9600", found}));
    EXPECT_EQ(port->GetRate(), 9600u);

    // With 9600 chosen there is nothing to negotiate; the upload runs at
    // 9600 and the unit is proved there again afterwards.
    speeds.clear();
    Transfer(0, {0}, true, 9600);
    ASSERT_TRUE(Completed()) << Dump();
    EXPECT_EQ(Count(L"SetItemText 5882 Negotiating baud rate..."), 1);  // the first upload's
    // While the port is ours, 9600; once it is closed, as it was found.
    ASSERT_FALSE(speeds.empty());
    EXPECT_EQ(speeds.back(), found);
    for (std::size_t i = 0; i + 1 < speeds.size(); ++i) {
        EXPECT_EQ(speeds[i], "9600") << ::testing::PrintToString(speeds);
    }
}

// A port another program holds: nothing is written to it, and the user is
// told whose it is rather than that the unit does not answer.
TEST_F(DvxGpsXferThread, ASerialPortAnotherProgramHoldsIsToldSo) {
    port = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
    const spotest::PortHolder_t holder(port->GetPortPath(), spotest::PortHolder_t::WithFlock);
    AddWaypoint(L"HOME");
    Transfer(0, {1}, true, 9600);
    ASSERT_FALSE(Messages().empty()) << Dump();
    const std::string path = port->GetPortPath();
    EXPECT_EQ(Messages().back(), L"The serial port " + std::wstring(path.begin(), path.end()) +
                                     L" is in use by another program.");
    EXPECT_EQ(Got().back(), L"Close");
    EXPECT_EQ(port->GetCounters().framesIn, 0u);
}

// A USB unit another program has open: nothing goes to it, and the user is
// told that it is in use rather than that it does not answer.
TEST_F(DvxGpsXferThread, AUsbUnitAnotherProgramHoldsIsToldSo) {
    gpssim::OtherProgramHolding_t other(L"\\\\.\\unit");
    ASSERT_TRUE(other.IsHolding());
    AddWaypoint(L"HOME");
    Transfer(0, {1});
    ASSERT_FALSE(Messages().empty()) << Dump();
    EXPECT_EQ(Messages().back(), L"The GPS unit is in use by another program.");
    EXPECT_EQ(Got().back(), L"Close");
    EXPECT_FALSE(gpssim::GetRecords("unit", 7).has_value());
}

TEST_F(DvxGpsXferThread, AFailedSerialMapUploadLeavesTheUnitAt9600ForTheNextOne) {
    const auto plug = [this](const std::function<void(gpssim::UnitEntry_t&)>& edit) {
        Plug([&](gpssim::UnitEntry_t& e) {
            e.protocols = "P000 L001 A001 A010 T001 A100 D110 A900";
            if (edit) {
                edit(e);
            }
        });
    };
    enum How_t { Told, StopWhileNegotiating, Pulled };
    struct Case_t {
        const char* what;
        std::function<void(gpssim::UnitEntry_t&)> edit;
        How_t how;
        std::wstring told;  // the last message, none for a Stop
    };
    const Case_t cases[] = {
        {"the unit aborts", [](gpssim::UnitEntry_t& e) { e.faults.dataAbortAfter = 3; }, Told, Text(5788)},
        // The unit takes the rate, its answer is lost, and the user stops
        // while the worker waits for it.
        {"a Stop while negotiating", [](gpssim::UnitEntry_t& e) { e.faults.silent = {49}; }, StopWhileNegotiating,
         L""},
        // The cable goes in mid-data and is put back: the unit kept 115200.
        {"a pull", [](gpssim::UnitEntry_t& e) { e.faults.unplugAfter = 12; }, Pulled, Text(5793)},
    };
    AddMaps(1);
    imageSize = 20000;
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        plug(c.edit);
        port = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
        std::thread stopper;
        if (c.how == StopWhileNegotiating) {
            stopper = std::thread([&] {
                while (port->GetRate() == 9600) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                plug(nullptr);
                stopEvent->Set();
            });
        }
        const std::size_t told = Messages().size();
        const win::StopWatch_t watch;
        Transfer(0, {0}, true, 115200);
        if (stopper.joinable()) {
            stopper.join();
        }
        EXPECT_FALSE(Completed());
        if (c.told.empty()) {
            EXPECT_EQ(Messages().size(), told);
        } else {
            ASSERT_EQ(Messages().size(), told + 1) << Dump();
            EXPECT_EQ(Messages().back(), c.told);
        }
        plug(nullptr);
        if (c.how == Pulled) {
            port->PlugBackIn();
            ASSERT_EQ(port->GetRate(), 115200u);
        } else {
            EXPECT_LT(watch.GetElapsed(), 5000u);  // not a wait for the unit's own fallback
            EXPECT_EQ(port->GetRate(), 9600u);
        }
        // The user's next try goes through, and ends with the unit at 9600.
        Transfer(0, {0}, true, 115200);
        EXPECT_TRUE(Completed()) << Dump();
        EXPECT_TRUE(Region(3) == Image());
        EXPECT_EQ(port->GetRate(), 9600u);
    }
}

}  // namespace
