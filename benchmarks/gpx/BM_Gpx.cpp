// GPX import and export beside gpsbabel, both sides in fresh processes: each
// import (CreateDocument, then ToDatabase into an empty database) and each
// gpsbabel read and write of the same file is a process of its own from its
// start to its end, the two run in turn in one run, several rounds. The
// files, all made here, are those users bring (100,000 track points or
// waypoints each, --quick: 200):
//
//   - GPX 1.0, one line a point;
//   - GPX 1.1, one track point extension of the maker's namespace a point;
//   - GPX 1.1, one foreign heart-rate extension a point;
//   - GPX 1.1 without indentation, plain points;
//   - GPX 1.1 of plain points as the program writes it;
//   - GPX 1.0 as loggers write it: course, speed, satellites and HDOP a
//     point, or speed alone;
//   - GPX 1.1 waypoints with elevation, name and symbol;
//   - one GPX 1.1 route of named points, 5,000 and 20,000 of them (--quick:
//     10 and 40), so that the two show how the time grows;
//
// (--quick imports one file of each writer and one huge value only)
//
// and one huge value (a 64 MiB "desc" of a waypoint, one line or lines of
// eight characters, a 64 MiB "creator"; --quick: 64 KiB; --huge: these
// alone). The export (WriteDatabaseFile of 100,000 points with
// temperature and depth) runs in a fresh process too; the time it spends
// building its database (the caller's, in the program) is left out, and
// gpsbabel reads and writes the file it wrote.
//
// Printed against the goals: import within 2x gpsbabel's read and write,
// export within 1x, peak memory (the processes' maximum resident set as GNU
// time reports it, both sides alike) within 10x the file (the files of track
// points alone) or within the floor and 10x the file (the floor: the peak of
// importing a file of one waypoint, measured in each round; aim for the
// logger tracks: 5x), and the bytes of peak memory per byte of a huge
// value.

#include "GPXEX_DocumentIntf.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"
#include "XML_XercesInit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kGpx10Open = "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\" version=\"1.0\" creator=\"bench\">";
const char* const kGpx11Open =
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"bench\" "
    "xmlns:gpxx=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\">";

// The i-th point of every file: its position, elevation and time.
struct Point_t {
    double latitude;
    double longitude;
    double elevation;
    std::time_t time;
};

Point_t PointAt(int i) {
    return {46.0 + (i % 10000) * 0.0001, 7.0 + (i / 10000) * 0.01 + (i % 7) * 0.00001, 500.0 + (i % 300) * 0.5,
            1500000000 + i};
}

std::string TimeText(std::time_t seconds) {
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

// A file of one track whose points, one a line without indentation, are
// written by the function from the start of each (its elevation and time).
void WriteTrackFile(const fs::path& path, const char* rootOpen, int points,
                    const std::function<std::string(int, const std::string&)>& point) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << rootOpen << "\n<trk><name>LONG</name><trkseg>\n";
    char head[128];
    for (int i = 0; i < points; ++i) {
        const Point_t p = PointAt(i);
        std::snprintf(head, sizeof head, "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.7f</ele>", p.latitude, p.longitude,
                      p.elevation);
        out << point(i, std::string(head) + "<time>" + TimeText(p.time) + "</time>") << "\n";
    }
    out << "</trkseg></trk>\n</gpx>\n";
}

// A file of that many waypoints with elevation, name and symbol.
void WriteWaypointFile(const fs::path& path, int count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << kGpx11Open << "\n";
    char line[192];
    for (int i = 0; i < count; ++i) {
        const Point_t p = PointAt(i);
        std::snprintf(line, sizeof line,
                      "  <wpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><name>WPT%06d</name><sym>Flag, Blue</sym>"
                      "</wpt>\n",
                      p.latitude, p.longitude, p.elevation, i);
        out << line;
    }
    out << "</gpx>\n";
}

// A file of one route of that many named points.
void WriteRouteFile(const fs::path& path, int count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << kGpx11Open << "\n<rte><name>LONG</name>\n";
    char line[160];
    for (int i = 0; i < count; ++i) {
        const Point_t p = PointAt(i);
        std::snprintf(line, sizeof line, "<rtept lat=\"%.7f\" lon=\"%.7f\"><name>RP%05d</name></rtept>\n",
                      p.latitude, p.longitude, i);
        out << line;
    }
    out << "</rte>\n</gpx>\n";
}

std::unique_ptr<wdb::Database_t> TrackDatabase(int points, bool withValues) {
    auto database = std::make_unique<wdb::Database_t>(L"WPT", 10);
    wdb::Track_t track;
    for (int i = 0; i < points; ++i) {
        const Point_t p = PointAt(i);
        geo::Position_t position;
        position.SetLatitudeDegrees(p.latitude);
        position.SetLongitudeDegrees(p.longitude);
        position.AssignAltitude(p.elevation);
        glo::Optional_t<double> depth;
        glo::Optional_t<double> temperature;
        if (withValues) {
            depth = (i % 50) * 0.1;
            temperature = 10.0 + (i % 20) * 0.5;
        }
        track.AppendTrackpoint(
            wdb::Trackpoint_t(position, glo::Time_t(static_cast<std::int32_t>(p.time)), depth, temperature));
    }
    database->InsertTrack(wdb::TrackId_t(L"LONG"), track);
    return database;
}

// Where the huge value of a file stands.
enum class Huge_t { Desc, DescLines, Creator };

// A file whose one value (the waypoint's description, one line or lines of
// eight characters, or the root's creator) is that many bytes long.
void WriteHugeFile(const fs::path& path, Huge_t where, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string value(bytes, 'x');
    if (where == Huge_t::DescLines) {
        for (std::size_t i = 7; i < bytes; i += 8) {
            value[i] = '\n';
        }
    }
    const bool creator = where == Huge_t::Creator;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"" << (creator ? value : "c")
        << "\"><wpt lat=\"1\" lon=\"2\"><name>W</name>";
    if (!creator) {
        out << "<desc>" << value << "</desc>";
    }
    out << "</wpt></gpx>\n";
}

// What a finished child process used: wall time in seconds and its maximum
// resident set in bytes.
struct Usage_t {
    bool ok = false;
    double wall = 0.0;
    double peak = 0.0;
};

fs::path g_peakReport;
// A process started straight from this one counts this one's memory as its
// own until its program starts, which GNU time, a small process, spares its
// children; without it the peaks have this program's as their floor.
const bool g_gnuTime = ::access("/usr/bin/time", X_OK) == 0;

// Runs the program with its output to the file (or /dev/null), waits for it.
Usage_t Spawn(const std::vector<std::string>& program, const std::string& output = "/dev/null") {
    std::vector<std::string> command;
    if (g_gnuTime) {
        command = {"/usr/bin/time", "-f", "%M", "-o", g_peakReport.string()};
    }
    command.insert(command.end(), program.begin(), program.end());
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Usage_t usage;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return usage;
    }
    int status = 0;
    struct rusage used {};
    if (::wait4(child, &status, 0, &used) != child) {
        return usage;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usage.wall = elapsed.count();
    double kilobytes = double(used.ru_maxrss);
    if (g_gnuTime) {
        std::FILE* in = std::fopen(g_peakReport.c_str(), "r");
        usage.ok = usage.ok && in != nullptr && std::fscanf(in, "%lf", &kilobytes) == 1;
        if (in != nullptr) {
            std::fclose(in);
        }
    }
    usage.peak = kilobytes * 1024.0;
    return usage;
}

// The figures of one side over the rounds.
struct Runs_t {
    std::vector<double> walls;
    double peak = 0.0;
    bool failed = false;

    void Add(const Usage_t& usage, double leftOut = 0.0) {
        failed = failed || !usage.ok;
        walls.push_back(usage.wall - leftOut);
        peak = std::max(peak, usage.peak);
    }
    double Median() const {
        std::vector<double> sorted = walls;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
    double Min() const { return walls.empty() ? 0.0 : *std::min_element(walls.begin(), walls.end()); }
    double Max() const { return walls.empty() ? 0.0 : *std::max_element(walls.begin(), walls.end()); }
};

std::string Status(bool met) { return met ? "met" : "NOT met"; }

// What a peak is held to: a multiple of the file, of the whole peak or of
// what it holds above the floor, and a multiple to aim for (0: none).
struct PeakGoal_t {
    double times = 10.0;
    bool aboveFloor = false;
    double aim = 0.0;
};

// One line of figures: times, their ratio (of the medians, with the range of
// the rounds' own ratios), and the peak against the file (above the floor
// where the goal says so).
void PrintLine(const std::string& label, double fileBytes, const Runs_t& ours, const Runs_t& babel, double goal,
               const PeakGoal_t& peakGoal = PeakGoal_t(), double floor = 0.0) {
    if (ours.failed || babel.failed) {
        std::printf("%-44s FAILED (%s)\n", label.c_str(), ours.failed ? "ours" : "gpsbabel");
        return;
    }
    double low = 1e9;
    double high = 0.0;
    for (std::size_t i = 0; i < ours.walls.size() && i < babel.walls.size(); ++i) {
        low = std::min(low, ours.walls[i] / babel.walls[i]);
        high = std::max(high, ours.walls[i] / babel.walls[i]);
    }
    const double ratio = ours.Median() / babel.Median();
    const double peakRatio = (ours.peak - (peakGoal.aboveFloor ? floor : 0.0)) / fileBytes;
    char aim[48] = "";
    if (peakGoal.aim > 0.0) {
        std::snprintf(aim, sizeof aim, ", aim %.0fx: %s", peakGoal.aim, Status(peakRatio <= peakGoal.aim).c_str());
    }
    std::printf("%-44s %7.1f MB  ours %6.2f s (%.2f-%.2f)  gpsbabel %6.2f s (%.2f-%.2f)  ratio %5.2f (%.2f-%.2f) "
                "goal %.0fx: %-7s  peak %7.1f MB = %s%5.1fx the file, goal %.0fx: %s%s  (gpsbabel %.1f MB)\n",
                label.c_str(), fileBytes / 1e6, ours.Median(), ours.Min(), ours.Max(), babel.Median(), babel.Min(),
                babel.Max(), ratio, low, high, goal, Status(ratio <= goal).c_str(), ours.peak / 1e6,
                peakGoal.aboveFloor ? "floor + " : "", peakRatio, peakGoal.times,
                Status(peakRatio <= peakGoal.times).c_str(), aim, babel.peak / 1e6);
}

std::vector<std::string> Babel(const fs::path& in, const fs::path& out) {
    return {"gpsbabel", "-i", "gpx", "-f", in.string(), "-o", "gpx,gpxver=1.1", "-F", out.string()};
}

// --import-only FILE: the import alone.
int ImportOnly(const fs::path& path) {
    win::SetResourceModule(nullptr);
    const xml::XercesInit_t xerces;
    wdb::Database_t database(L"WPT", 10);
    gpxex::DocumentPtr_t document = gpxex::CreateDocument(path.wstring());
    if (document.GetUnchecked() == nullptr) {
        return 1;
    }
    document->ToDatabase(database);
    return 0;
}

// --export-only FILE POINTS: builds the database of POINTS points with
// temperature and depth, writes it; prints the seconds the build took.
int ExportOnly(const fs::path& path, int points) {
    const auto start = std::chrono::steady_clock::now();
    win::SetResourceModule(nullptr);
    const xml::XercesInit_t xerces;
    const auto database = TrackDatabase(points, true);
    const std::chrono::duration<double> build = std::chrono::steady_clock::now() - start;
    gpxex::WriteDatabaseFile(path.wstring(), *database);
    std::printf("%.6f\n", build.count());
    return 0;
}

// The files users bring and the export, each side as many times as there
// are rounds; prints a line for each against its goal.
// Under --quick (quick) only one file of each writer is imported: every
// process costs much in the checked build, and nothing is measured there.
void RunFiles(const std::string& self, const fs::path& folder, int points, int routePoints, int rounds, bool quick) {
    struct File_t {
        std::string label;
        fs::path path;
        PeakGoal_t peak;
        bool quick = false;
    };
    const PeakGoal_t whole{10.0, false, 0.0};
    const PeakGoal_t aboveFloor{10.0, true, 0.0};
    const PeakGoal_t loggerTrack{10.0, true, 5.0};
    const std::string shortRoute = std::to_string(routePoints / 4);
    const std::string longRoute = std::to_string(routePoints);
    std::vector<File_t> files = {
        {"GPX 1.0", folder / "gpx10.gpx", whole, true},
        {"GPX 1.1, maker's track point extension", folder / "maker.gpx", whole},
        {"GPX 1.1, foreign heart-rate extension", folder / "heart.gpx", whole},
        {"GPX 1.1 without indentation, plain points", folder / "flat.gpx", whole},
        {"GPX 1.1 as the program writes it", folder / "own.gpx", whole, true},
        {"GPX 1.0 logger, course speed sat hdop", folder / "logger.gpx", loggerTrack},
        {"GPX 1.0 logger, speed", folder / "speed.gpx", loggerTrack},
        {"GPX 1.1 waypoints, ele name sym", folder / "waypoints.gpx", aboveFloor, true},
        {"GPX 1.1 route of " + shortRoute + " named points", folder / "route-short.gpx", aboveFloor},
        {"GPX 1.1 route of " + longRoute + " named points", folder / "route.gpx", aboveFloor, true},
    };
    WriteTrackFile(files[0].path, kGpx10Open, points,
                   [](int, const std::string& head) { return head + "</trkpt>"; });
    WriteTrackFile(files[1].path, kGpx11Open, points, [](int i, const std::string& head) {
        char values[160];
        std::snprintf(values, sizeof values,
                      "<extensions><gpxx:TrackPointExtension><gpxx:Temperature>%.1f</gpxx:Temperature>"
                      "<gpxx:Depth>%.1f</gpxx:Depth></gpxx:TrackPointExtension></extensions>",
                      10.0 + (i % 20) * 0.5, (i % 50) * 0.1);
        return head + values + "</trkpt>";
    });
    WriteTrackFile(files[2].path, kGpx11Open, points, [](int i, const std::string& head) {
        return head + "<extensions><hr:HeartRate xmlns:hr=\"http://www.example.com/xmlschemas/HeartRate/v1\">"
                      "<hr:bpm>" + std::to_string(100 + i % 60) + "</hr:bpm></hr:HeartRate></extensions></trkpt>";
    });
    WriteTrackFile(files[3].path, kGpx11Open, points,
                   [](int, const std::string& head) { return head + "</trkpt>"; });
    gpxex::WriteDatabaseFile(files[4].path.wstring(), *TrackDatabase(points, false));
    WriteTrackFile(files[5].path, kGpx10Open, points, [](int i, const std::string& head) {
        char values[128];
        std::snprintf(values, sizeof values, "<course>%.1f</course><speed>%.2f</speed><sat>%d</sat><hdop>%.1f</hdop>",
                      (i % 3600) * 0.1, 10.0 + (i % 500) * 0.01, 4 + i % 9, 0.8 + (i % 20) * 0.1);
        return head + values + "</trkpt>";
    });
    WriteTrackFile(files[6].path, kGpx10Open, points, [](int i, const std::string& head) {
        char values[48];
        std::snprintf(values, sizeof values, "<speed>%.2f</speed>", 10.0 + (i % 500) * 0.01);
        return head + values + "</trkpt>";
    });
    WriteWaypointFile(files[7].path, points);
    WriteRouteFile(files[8].path, routePoints / 4);
    WriteRouteFile(files[9].path, routePoints);
    if (quick) {
        std::erase_if(files, [](const File_t& file) { return !file.quick; });
    }
    // The floor: the import of one waypoint.
    const fs::path floorFile = folder / "floor.gpx";
    WriteWaypointFile(floorFile, 1);
    const fs::path exported = folder / "export.gpx";
    const fs::path babelOut = folder / "gpsbabel.gpx";
    const fs::path buildReport = folder / "build.txt";

    std::vector<Runs_t> ours(files.size());
    std::vector<Runs_t> babel(files.size());
    Runs_t exportOurs;
    Runs_t exportBabel;
    Runs_t floorRuns;
    std::vector<double> floors;
    for (int round = 0; round < rounds; ++round) {
        const Usage_t floorUsage = Spawn({self, "--import-only", floorFile.string()});
        floorRuns.Add(floorUsage);
        floors.push_back(floorUsage.peak);
        for (std::size_t i = 0; i < files.size(); ++i) {
            ours[i].Add(Spawn({self, "--import-only", files[i].path.string()}));
            babel[i].Add(Spawn(Babel(files[i].path, babelOut)));
        }
        const Usage_t usage = Spawn({self, "--export-only", exported.string(), std::to_string(points)},
                                    buildReport.string());
        double build = 0.0;
        if (std::FILE* in = std::fopen(buildReport.c_str(), "r")) {
            if (std::fscanf(in, "%lf", &build) != 1) {
                build = 0.0;
            }
            std::fclose(in);
        }
        exportOurs.Add(usage, build);
        exportBabel.Add(Spawn(Babel(exported, babelOut)));
    }

    std::sort(floors.begin(), floors.end());
    const double floor = floors.empty() ? 0.0 : floors[floors.size() / 2];
    std::printf("floor (the import of one waypoint): %.2f s, peak %.1f MB%s\n", floorRuns.Median(), floor / 1e6,
                floorRuns.failed ? "  FAILED" : "");
    for (std::size_t i = 0; i < files.size(); ++i) {
        PrintLine("import: " + files[i].label, double(fs::file_size(files[i].path)), ours[i], babel[i], 2.0,
                  files[i].peak, floor);
    }
    PrintLine("export: temperature and depth", double(fs::file_size(exported)), exportOurs, exportBabel, 1.0);
}

// One huge value: what the import's peak memory grows by over that of the
// same file with a value of one byte, per byte of the value, beside
// gpsbabel's; the range over the rounds.
// Under --quick (quick) the first value alone.
void RunHugeValues(const std::string& self, const fs::path& folder, std::size_t bytes, int rounds, bool quick) {
    const fs::path small = folder / "small.gpx";
    const fs::path hugeFile = folder / "huge.gpx";
    const fs::path babelOut = folder / "gpsbabel.gpx";
    const struct {
        Huge_t where;
        const char* label;
    } values[] = {{Huge_t::Desc, "desc"}, {Huge_t::DescLines, "desc of lines"}, {Huge_t::Creator, "creator"}};
    for (const auto& value : quick ? std::span(values).first(1) : std::span(values)) {
        WriteHugeFile(small, value.where, 1);
        WriteHugeFile(hugeFile, value.where, bytes);
        Runs_t ours;
        Runs_t babel;
        std::vector<double> oursPerByte;
        std::vector<double> babelPerByte;
        for (int round = 0; round < rounds; ++round) {
            const Usage_t base = Spawn({self, "--import-only", small.string()});
            const Usage_t baseReference = Spawn(Babel(small, babelOut));
            const Usage_t usage = Spawn({self, "--import-only", hugeFile.string()});
            const Usage_t reference = Spawn(Babel(hugeFile, babelOut));
            ours.Add(usage);
            ours.failed = ours.failed || !base.ok;
            babel.Add(reference);
            babel.failed = babel.failed || !baseReference.ok;
            oursPerByte.push_back((usage.peak - base.peak) / double(bytes));
            babelPerByte.push_back((reference.peak - baseReference.peak) / double(bytes));
        }
        const auto [oursLow, oursHigh] = std::minmax_element(oursPerByte.begin(), oursPerByte.end());
        const auto [babelLow, babelHigh] = std::minmax_element(babelPerByte.begin(), babelPerByte.end());
        std::printf("import: a value of %.1f MB (%s)  ours %6.2f s (%.2f-%.2f), peak %7.1f MB, %.1f-%.1f bytes a "
                    "byte of the value (goal: a few)  gpsbabel %6.2f s (%.2f-%.2f), peak %7.1f MB, %.1f-%.1f bytes a "
                    "byte%s\n",
                    double(bytes) / 1e6, value.label, ours.Median(), ours.Min(), ours.Max(), ours.peak / 1e6, *oursLow,
                    *oursHigh, babel.Median(), babel.Min(), babel.Max(), babel.peak / 1e6, *babelLow, *babelHigh,
                    ours.failed || babel.failed ? "  FAILED" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--import-only") == 0) {
        return ImportOnly(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--export-only") == 0) {
        return ExportOnly(argv[2], std::atoi(argv[3]));
    }
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool hugeOnly = argc > 1 && std::strcmp(argv[1], "--huge") == 0;
    // --quick keeps every file small: it only shows the benchmark still runs.
    const int points = quick ? 200 : 100000;
    const int routePoints = quick ? 40 : 20000;
    const int rounds = quick ? 1 : (argc > 2 && std::strcmp(argv[1], "--rounds") == 0 ? std::atoi(argv[2]) : 5);
    const std::size_t huge = quick ? (64u << 10) : (64u << 20);
    const std::string self = fs::canonical("/proc/self/exe").string();

    win::SetResourceModule(nullptr);
    const xml::XercesInit_t xerces;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder =
        fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / ("gpx_bench." + std::to_string(::getpid()));
    fs::create_directories(folder);
    g_peakReport = folder / "peak.txt";

    const int hugeRounds = hugeOnly && argc > 2 ? std::atoi(argv[2]) : rounds;
    std::printf("GPX import and export beside gpsbabel reading and writing the same file, %d track points or "
                "waypoints, routes of %d and %d points, %d round(s) (huge values: %d); every figure a fresh process "
                "from start to end (the export's database build left out), pinned as this program was started; "
                "peaks %s.\n",
                points, routePoints / 4, routePoints, hugeOnly ? 0 : rounds, hugeRounds,
                g_gnuTime ? "by GNU time" : "by the kernel's count, this program's own the floor");
    if (!hugeOnly) {
        RunFiles(self, folder, points, routePoints, rounds, quick);
    }
    RunHugeValues(self, folder, huge, hugeRounds, quick);
    fs::remove_all(folder);
    return 0;
}
