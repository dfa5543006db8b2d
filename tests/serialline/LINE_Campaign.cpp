// The serial link on a noisy line, a seeded campaign. Each run puts a
// simulated unit behind a noisy line (frames lost, sent twice, held back
// and damaged in both directions, at chances drawn from the run's seed),
// runs one of the link's transfers as its users run it (waypoints or a
// track received or sent, a map region or an aviation database sent at a
// higher rate, a rate change), with the user's Stop at a moment drawn from
// the seed or none, brings unit and port back to 9600, calms the line and
// checks:
//   - a transfer told as done brought its data whole and once;
//   - a failed one was told as what it was: the Stop (only when there was
//     one) or a failure of the line, never the unit's abort, more records
//     than announced or anything else;
//   - the port is at 9600; the unit too when the return told so, and when
//     it told the unit out of reach, the next link's opening finds it.
//
//   serial_line_campaign [--first SEED] [--count N] [--jobs N] [--verbose]
//   serial_line_campaign --seed SEED [--verbose]      one run again
//
// Exit status 0 when every run held; 1 after naming each seed that did not,
// with the command that replays it; 2 for a wrong argument.
#include "BIN_MemStream.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "GPSSIM_LossyLine.h"
#include "GPSSIM_Records.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "IOA_AVDChannel.h"
#include "IOA_Channel.h"
#include "IOA_Exception.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOD_Waypoint.h"
#include "IOL_Exception.h"
#include "IOS_SerialLink.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;
using Clock_t = std::chrono::steady_clock;

constexpr std::uint16_t WaypointsCommand = 7;
constexpr std::uint16_t TracksCommand = 6;
// The transfers' own time-out for what they send.
constexpr std::uint32_t SendTimeout = 15000;

enum class Operation_t { ReceiveWaypoints, ReceiveTrack, SendWaypoints, SendTrack, Region, Database, RateChange };

const char* Name(Operation_t operation) {
    switch (operation) {
    case Operation_t::ReceiveWaypoints: return "receive waypoints";
    case Operation_t::ReceiveTrack: return "receive a track";
    case Operation_t::SendWaypoints: return "send waypoints";
    case Operation_t::SendTrack: return "send a track";
    case Operation_t::Region: return "send a map region";
    case Operation_t::Database: return "send an aviation database";
    case Operation_t::RateChange: return "change the rate";
    }
    return "?";
}

// Everything a run does, drawn from its seed.
struct Plan_t {
    std::uint64_t seed = 0;
    Operation_t operation = Operation_t::ReceiveWaypoints;
    gpssim::LineFaults_t faults;
    std::optional<std::chrono::milliseconds> stopAt;
    std::uint32_t rate = 9600;
    std::size_t items = 0;  // waypoints, track points, 128-byte blocks

    std::string Describe() const {
        std::string text = std::string(Name(operation)) + " (" + std::to_string(items) + ")";
        if (operation == Operation_t::Region || operation == Operation_t::Database ||
            operation == Operation_t::RateChange) {
            text += " at " + std::to_string(rate);
        }
        text += ", per mille lost " + std::to_string(faults.drop) + ", damaged " + std::to_string(faults.damage) +
                ", twice " + std::to_string(faults.repeat) + ", late " + std::to_string(faults.delay);
        text += stopAt ? ", Stop at " + std::to_string(stopAt->count()) + " ms" : ", no Stop";
        return text;
    }
};

Plan_t PlanOf(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto pick = [&random](std::uint64_t below) { return random() % below; };
    Plan_t plan;
    plan.seed = seed;
    plan.operation = static_cast<Operation_t>(pick(7));
    plan.faults.drop = static_cast<unsigned>(pick(51));
    plan.faults.damage = static_cast<unsigned>(pick(51));
    plan.faults.repeat = static_cast<unsigned>(pick(61));
    plan.faults.delay = static_cast<unsigned>(pick(41));
    plan.faults.maxDelay = std::chrono::milliseconds(200 + pick(1300));
    if (pick(3) != 0) {
        plan.stopAt = std::chrono::milliseconds(pick(2500));
    }
    constexpr std::uint32_t rates[] = {19200, 38400, 57600, 115200};
    plan.rate = rates[pick(4)];
    plan.items = 4 + pick(40);
    return plan;
}

// How a transfer was told to have ended.
enum class Told_t { Done, Stopped, LineFailed, Other };

struct Result_t {
    Told_t told = Told_t::Other;
    std::string what;  // for Other: what was told
};

template <typename Body>
Result_t Outcome(Body body) {
    try {
        body();
        return {Told_t::Done, {}};
    } catch (const glo::Terminate_t&) {
        return {Told_t::Stopped, {}};
    } catch (const ioa::UnannouncedRecord_t&) {
        return {Told_t::Other, "more records than the unit announced"};
    } catch (const iol::Abort_t& abort) {
        return {Told_t::Other, "an abort of reason " + std::to_string(abort.GetReason())};
    } catch (const glo::CommunicationsError_t&) {
        return {Told_t::LineFailed, {}};
    } catch (const glo::Exception_t& error) {
        return {Told_t::Other, error.what()};
    } catch (const std::exception& error) {
        return {Told_t::Other, error.what()};
    }
}

wdb::Database_t Waypoints(std::size_t count) {
    wdb::Database_t database(L"WPT", 10);
    for (std::size_t i = 0; i < count; ++i) {
        wdb::Waypoint_t record = iod::DefaultWaypointRecord();
        const auto at = static_cast<std::int32_t>(i);
        record.SetPosition(geo::Position_t(0x01000000 + at * 4099, 0x02000000 - at * 7919));
        database.InsertWaypoint(wdb::WaypointId_t(L"W" + std::to_wstring(100 + i)), record);
    }
    return database;
}

wdb::Database_t Track(std::size_t points) {
    wdb::Database_t database(L"WPT", 10);
    wdb::Track_t track;
    for (std::size_t i = 0; i < points; ++i) {
        const auto at = static_cast<std::int32_t>(i);
        track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(0x01000000 + at * 5003, 0x01800000 + at * 3001)));
    }
    database.InsertTrack(wdb::TrackId_t(L"TRACK"), track);
    return database;
}

Bytes_t Pattern(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Bytes_t bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

Bytes_t ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> CompareBytes(const Bytes_t& kept, const Bytes_t& sent, const char* what) {
    if (kept == sent) {
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < kept.size() && at < sent.size() && kept[at] == sent[at]) {
        ++at;
    }
    return "the unit holds another " + std::string(what) + " than was sent (" + std::to_string(kept.size()) +
           " bytes of " + std::to_string(sent.size()) + ", the first other at " + std::to_string(at) + ")";
}

// What a receive brought against what the unit holds.
std::optional<std::string> CompareWaypoints(const wdb::Database_t& got, const wdb::Database_t& sent) {
    if (got.GetWaypoints().size() != sent.GetWaypoints().size()) {
        return std::to_string(got.GetWaypoints().size()) + " waypoints of " +
               std::to_string(sent.GetWaypoints().size());
    }
    for (const auto& [key, record] : sent.GetWaypoints()) {
        const auto found = got.FindWaypoint(key.GetName());
        if (found == got.GetWaypoints().end() || !(found->second.GetPosition() == record.GetPosition())) {
            return "a waypoint missing or moved";
        }
    }
    return std::nullopt;
}

std::optional<std::string> CompareTracks(const wdb::Database_t& got, const wdb::Database_t& sent) {
    if (got.GetTracks().size() != 1) {
        return std::to_string(got.GetTracks().size()) + " tracks";
    }
    const wdb::Track_t& track = got.GetTracks().begin()->second;
    const wdb::Track_t& original = sent.GetTracks().begin()->second;
    if (track.GetPointCount() != original.GetPointCount()) {
        return std::to_string(track.GetPointCount()) + " track points of " + std::to_string(original.GetPointCount());
    }
    auto point = track.begin();
    for (const wdb::Trackpoint_t& expected : original) {
        if (!(point->GetPosition() == expected.GetPosition())) {
            return "a track point moved";
        }
        ++point;
    }
    return std::nullopt;
}

class Run_t {
public:
    Run_t(const Plan_t& plan, bool verbose)
        : m_plan(plan), m_verbose(verbose), m_name("unit" + std::to_string(plan.seed)),
          m_line(std::make_shared<gpssim::LossyLine_t>(plan.seed, gpssim::LineFaults_t())) {}

    // Nothing, or what did not hold.
    std::optional<std::string> Go();

private:
    std::wstring Port() const {
        const std::string& path = m_unit->GetPortPath();
        return std::wstring(path.begin(), path.end());
    }
    // The unit's records of the kind as a clean line brings them.
    void Upload(const wdb::Database_t& data, bool track);
    Result_t Transfer(ios::SerialLink_t& link, const wdb::Database_t& data, const Bytes_t& bytes,
                      wdb::Database_t& received);
    std::optional<std::string> CheckData(const Result_t& result, const wdb::Database_t& data, const Bytes_t& bytes,
                                         const wdb::Database_t& received, const gpssim::Records_t& reference);
    // Lets the line deliver what it holds, without new faults.
    void Calm();
    // The unit's records of a kind once they hold that many frames (or as
    // they are after a while).
    gpssim::Records_t Kept(std::uint16_t command, std::size_t frames) const;
    void Say(const std::string& text) const {
        if (m_verbose) {
            std::printf("seed %llu: %s\n", static_cast<unsigned long long>(m_plan.seed), text.c_str());
        }
    }

    const Plan_t m_plan;
    const bool m_verbose;
    const std::string m_name;
    std::shared_ptr<gpssim::LossyLine_t> m_line;
    std::unique_ptr<gpssim::SerialUnit_t> m_unit;
    win::Event_t m_abort{true, false};
    iod::Channel_t::Progress_t m_progress{0, ioa::Phase_t::Initializing};
};

void Run_t::Upload(const wdb::Database_t& data, bool track) {
    ios::SerialLink_t link(m_abort, Port(), 9600);
    link.SetTimeout(SendTimeout);
    iod::Channel_t channel(link);
    if (track) {
        channel.SendTracks(data, m_progress);
    } else {
        channel.SendWaypoints(data, m_progress);
    }
}

gpssim::Records_t Run_t::Kept(std::uint16_t command, std::size_t frames) const {
    // The unit keeps an upload once it has acknowledged its end.
    for (int i = 0; i < 300; ++i) {
        const std::optional<gpssim::Records_t> records = gpssim::GetRecords(m_name, command);
        if (records && records->frames.size() == frames) {
            return *records;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return gpssim::GetRecords(m_name, command).value_or(gpssim::Records_t());
}

void Run_t::Calm() {
    m_line->SetFaults(gpssim::LineFaults_t());
    while (m_line->NextDue()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the unit reads what came
}

Result_t Run_t::Transfer(ios::SerialLink_t& link, const wdb::Database_t& data, const Bytes_t& bytes,
                         wdb::Database_t& received) {
    return Outcome([&] {
        switch (m_plan.operation) {
        case Operation_t::ReceiveWaypoints: {
            iod::Channel_t channel(link);
            channel.ReceiveWaypoints(received, m_progress);
            break;
        }
        case Operation_t::ReceiveTrack: {
            iod::Channel_t channel(link);
            channel.ReceiveTracks(received, m_progress);
            break;
        }
        case Operation_t::SendWaypoints:
        case Operation_t::SendTrack: {
            link.SetTimeout(SendTimeout);
            iod::Channel_t channel(link);
            if (m_plan.operation == Operation_t::SendTrack) {
                channel.SendTracks(data, m_progress);
            } else {
                channel.SendWaypoints(data, m_progress);
            }
            break;
        }
        case Operation_t::Region:
        case Operation_t::Database: {
            link.SetTimeout(SendTimeout);
            ioa::AVDChannel_t channel(link);
            link.ChangeBaudRate(m_plan.rate);
            bin::imemstream source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            if (m_plan.operation == Operation_t::Region) {
                channel.SendRegionFile(3, static_cast<std::uint32_t>(bytes.size()), source, m_progress);
            } else {
                channel.PrepareMemory(m_progress);
                channel.SendData(static_cast<std::uint32_t>(bytes.size()), source, m_progress);
            }
            break;
        }
        case Operation_t::RateChange:
            link.ChangeBaudRate(m_plan.rate);
            link.Ping(300);
            break;
        }
    });
}

std::optional<std::string> Run_t::CheckData(const Result_t& result, const wdb::Database_t& data,
                                            const Bytes_t& bytes, const wdb::Database_t& received,
                                            const gpssim::Records_t& reference) {
    if (result.told != Told_t::Done) {
        return std::nullopt;  // nothing is claimed of a failed transfer
    }
    switch (m_plan.operation) {
    case Operation_t::ReceiveWaypoints: return CompareWaypoints(received, data);
    case Operation_t::ReceiveTrack: return CompareTracks(received, data);
    case Operation_t::SendWaypoints:
        if (Kept(WaypointsCommand, reference.frames.size()) != reference) {
            return std::string("the unit holds other waypoints than were sent");
        }
        return std::nullopt;
    case Operation_t::SendTrack:
        if (const gpssim::Records_t kept = Kept(TracksCommand, reference.frames.size()); kept != reference) {
            std::string diff = " (count " + std::to_string(kept.count) + " of " + std::to_string(reference.count) +
                               ", frames " + std::to_string(kept.frames.size()) + " of " +
                               std::to_string(reference.frames.size());
            for (std::size_t i = 0; i < std::min(kept.frames.size(), reference.frames.size()); ++i) {
                if (!(kept.frames[i] == reference.frames[i])) {
                    diff += ", first other at " + std::to_string(i);
                    break;
                }
            }
            return "the unit holds another track than was sent" + diff + ")";
        }
        return std::nullopt;
    case Operation_t::Region:
        return CompareBytes(ReadFile(gpssim::RegionPath(gpssim::EntryPath(m_name), 3)), bytes, "region");
    case Operation_t::Database:
        return CompareBytes(ReadFile(gpssim::AvdPath(gpssim::EntryPath(m_name))), bytes, "database");
    case Operation_t::RateChange: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> Run_t::Go() {
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
    entry.protocols = *entry.protocols + " A001 A901 D901";
    entry.trace = m_verbose;
    entry.avdInfo = gpssim::AvdInfo_t{0x100, 0x2000, {1, 2, 3, 4, 5, 6, 7}, 9};
    gpssim::CreateUnit(m_name, entry, true);
    m_unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath(m_name));
    struct Gone_t {
        const std::string& name;
        bool verbose;
        ~Gone_t() {
            if (verbose) {
                // What the unit heard and said, for a developer replaying a seed.
                std::ifstream trace(gpssim::TracePath(gpssim::EntryPath(name)));
                std::printf("%s", std::string(std::istreambuf_iterator<char>(trace), {}).c_str());
            }
            gpssim::RemoveUnit(name);
        }
    } gone{m_name, m_verbose};

    const bool track = m_plan.operation == Operation_t::ReceiveTrack || m_plan.operation == Operation_t::SendTrack;
    const wdb::Database_t data = track ? Track(m_plan.items) : Waypoints(m_plan.items);
    const Bytes_t bytes = Pattern(128 * (m_plan.items + 1) * (m_plan.operation == Operation_t::Region ? 2 : 1),
                                  m_plan.seed);
    // What a clean line brings the unit: the reference of a send, the
    // records a receive fetches.
    gpssim::Records_t reference;
    const std::uint16_t command = track ? TracksCommand : WaypointsCommand;
    if (m_plan.operation != Operation_t::Region && m_plan.operation != Operation_t::Database &&
        m_plan.operation != Operation_t::RateChange) {
        Upload(data, track);
        reference = Kept(command, track ? m_plan.items + 1 : m_plan.items);
        if (m_plan.operation == Operation_t::SendWaypoints || m_plan.operation == Operation_t::SendTrack) {
            gpssim::PutRecords(m_name, command, gpssim::Records_t());
        }
    }

    m_line->SetFaults(m_plan.faults);
    m_unit->SetLine(m_line);
    win::Event_t ended(true, false);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        if (m_plan.stopAt && !ended.Wait(static_cast<std::uint32_t>(m_plan.stopAt->count()))) {
            stopped = true;
            m_abort.Set();
        }
    });
    wdb::Database_t received(L"WPT", 10);
    Result_t result;
    bool returned = false;
    std::optional<std::string> broken;
    std::uint32_t portRate = 0;
    try {
        ios::SerialLink_t link(m_abort, Port(), 9600);
        result = Transfer(link, data, bytes, received);
        // Whatever ended it, unit and port go back to 9600, as the users of
        // the link see to (a Stop given meanwhile included).
        const Result_t back = Outcome([&] { returned = link.ReturnToDefaultRate(); });
        if (back.told == Told_t::Other) {
            broken = "the return to 9600 failed with " + back.what;
        }
        ended.Set();
        stopper.join();
        Calm();
        portRate = link.GetPort().GetBaudRate();
    } catch (const glo::Exception_t& error) {
        // The port itself (it is the run's own pty).
        broken = std::string("the link failed: ") + error.what();
    }
    if (stopper.joinable()) {
        ended.Set();
        stopper.join();
    }
    m_abort.Reset();
    const char* toldNames[] = {"done", "stopped", "a failure of the line", "something else"};
    Say(m_plan.Describe() + ": told " + toldNames[static_cast<int>(result.told)] +
        (result.what.empty() ? "" : " (" + result.what + ")") + (returned ? ", back at 9600" : ", out of reach") +
        "; line " + m_line->Describe());
    if (broken) {
        return broken;
    }
    if (result.told == Told_t::Other) {
        return "told " + result.what;
    }
    if (result.told == Told_t::Stopped && !stopped) {
        return std::string("told as stopped without a Stop");
    }
    if (const std::optional<std::string> wrong = CheckData(result, data, bytes, received, reference)) {
        return "told as done, but " + *wrong;
    }
    if (portRate != 9600) {
        return "the port was left at " + std::to_string(portRate);
    }
    if (returned && m_unit->GetRate() != 9600) {
        return "the return told 9600, but the unit is at " + std::to_string(m_unit->GetRate());
    }
    if (!returned) {
        // Out of reach on the noisy line: the next link finds it on a calm one.
        ios::SerialLink_t next(m_abort, Port(), 9600);
        if (!next.ReturnToDefaultRate(m_plan.rate)) {
            return "the next link does not find the unit (at " + std::to_string(m_unit->GetRate()) + ")";
        }
        if (m_unit->GetRate() != 9600) {
            return "the next link leaves the unit at " + std::to_string(m_unit->GetRate());
        }
    }
    return std::nullopt;
}

struct Options_t {
    std::uint64_t first = 1;
    std::uint64_t count = 1;
    unsigned jobs = 1;
    bool verbose = false;
};

bool Parse(int argc, char** argv, Options_t& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::uint64_t {
            if (i + 1 >= argc) {
                throw std::invalid_argument(argument);
            }
            return std::stoull(argv[++i]);
        };
        try {
            if (argument == "--first") {
                options.first = value();
            } else if (argument == "--count") {
                options.count = value();
            } else if (argument == "--seed") {
                options.first = value();
                options.count = 1;
            } else if (argument == "--jobs") {
                options.jobs = static_cast<unsigned>(std::max<std::uint64_t>(1, value()));
            } else if (argument == "--verbose") {
                options.verbose = true;
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options_t options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--first SEED] [--count N] [--jobs N] [--verbose]\n"
                     "       %s --seed SEED [--verbose]\n",
                     argv[0], argv[0]);
        return 2;
    }
    // The runs' units live in a device folder of their own, and nothing of
    // the user's settings is read or made.
    char scratch[] = "/tmp/serial-line-XXXXXX";
    const char* folder = std::getenv("VORLIX_REGISTRY_DIR") != nullptr ? nullptr : ::mkdtemp(scratch);
    if (folder != nullptr) {
        ::setenv("VORLIX_REGISTRY_DIR", folder, 1);
    }
    win::SetResourceModule(nullptr);
    const devsim::ScopedDeviceFolder_t devices;

    const Clock_t::time_point start = Clock_t::now();
    std::atomic<std::uint64_t> next{options.first};
    std::atomic<std::uint64_t> slowest{0};
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::string>> failures;
    std::vector<std::thread> jobs;
    for (unsigned job = 0; job < options.jobs; ++job) {
        jobs.emplace_back([&] {
            for (;;) {
                const std::uint64_t seed = next++;
                if (seed >= options.first + options.count) {
                    return;
                }
                const Plan_t plan = PlanOf(seed);
                std::optional<std::string> failure;
                const Clock_t::time_point begun = Clock_t::now();
                try {
                    failure = Run_t(plan, options.verbose).Go();
                } catch (const std::exception& error) {
                    failure = std::string("the run itself failed: ") + error.what();
                }
                const auto took = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock_t::now() - begun).count());
                for (std::uint64_t seen = slowest; took > seen && !slowest.compare_exchange_weak(seen, took);) {
                }
                if (options.verbose) {
                    std::printf("seed %llu took %.1f s\n", static_cast<unsigned long long>(seed),
                                static_cast<double>(took) / 1000);
                }
                if (failure) {
                    const std::lock_guard guard(lock);
                    std::printf("seed %llu FAILED: %s\n  %s\n  replay: %s --seed %llu --verbose\n",
                                static_cast<unsigned long long>(seed), failure->c_str(), plan.Describe().c_str(),
                                argv[0], static_cast<unsigned long long>(seed));
                    std::fflush(stdout);
                    failures.emplace_back(seed, *failure);
                }
            }
        });
    }
    for (std::thread& job : jobs) {
        job.join();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock_t::now() - start).count();
    std::printf("%llu runs (seeds %llu to %llu) in %lld s, the longest %.1f s: %zu failed\n",
                static_cast<unsigned long long>(options.count), static_cast<unsigned long long>(options.first),
                static_cast<unsigned long long>(options.first + options.count - 1), static_cast<long long>(seconds),
                static_cast<double>(slowest) / 1000, failures.size());
    if (folder != nullptr) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return failures.empty() ? 0 : 1;
}
