// The database's files beside the standard tools that read the same bytes:
// a record file of 100 MB read into a database beside `cat file >/dev/null`,
// and the checksum pass over an ADM file of 100 MB beside `cksum` of the same
// file. Both sides run with the file in the page cache. Full sizes by
// default; --quick runs 1 MB files (the smoke test). The ratios of the
// median wall times follow the timings.

#include "ADM_FileFooterRecord.h"
#include "ADM_FileWriter.h"
#include "ADM_TestFamilies.h"
#include "BIN_FileStream.h"
#include "FIL_File.h"
#include "WDB_Database.h"
#include "WDB_RecordFileWriter.h"
#include "WIN_Utilities.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Handed to posix_spawnp so that the tools run with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Wanted size of each test file. main lowers it for --quick before the files are written;
// afterwards the benchmarks only read these globals.
std::uint64_t g_bytes = 100u * 1000u * 1000u;
fs::path g_folder;
fs::path g_records;
fs::path g_adm;
// Offset at which the ADM footer begins, set by WriteAdmFile. AdmChecksum passes it to
// ComputeChecksum and also reports it as the bytes processed.
std::uint32_t g_footer = 0;

wdb::Waypoint_t MakeWaypoint(std::int64_t i) {
    // The second product is taken in 64 bits and reduced before narrowing: index 300,000 gives
    // 2,375,700,000, which wraps to 375,700,000 and fits 32 bits.
    wdb::Waypoint_t waypoint(geo::Position_t(static_cast<std::int32_t>(i % 900000) * 1000,
                                             static_cast<std::int32_t>(i * 7919 % 2000000000), 120.0 + double(i % 300)),
                             L"", glo::Optional_t<double>(), wdb::DisplaySymbolAndName, wdb::ColorDefault,
                             wdb::SymbolFlagBlue, L"Springfield", L"IL", L"", 0, glo::Optional_t<double>(),
                             L"1 Main Street", L"", 0.0, {}, {});
    waypoint.SetComment(L"Point of interest " + std::to_wstring(i));
    return waypoint;
}

std::wstring Name(std::int64_t i) {
    // Zero-padded to seven digits, so 42 gives "W0000042". Sixteen characters leave room for
    // numbers of up to 14 digits and the terminator.
    wchar_t name[16];
    std::swprintf(name, 16, L"W%07lld", static_cast<long long>(i));
    return name;
}

// Waypoints, routes of 20 of them with their legs, and tracks of 1000 timed
// points, by turns, until the file has its size.
void WriteRecordFile() {
    wdb::testsupport::RecordFileWriter_t file(109, 102);
    std::int64_t waypoints = 0;
    std::int64_t routes = 0;
    std::int64_t tracks = 0;
    // The size is tested only between rounds of 200 waypoints, 4 routes and 1 track, so the file
    // ends up to one round larger than asked.
    while (file.GetRecordBytes() < g_bytes) {
        for (int i = 0; i < 200; ++i, ++waypoints) {
            file.Waypoint(wdb::WaypointId_t(Name(waypoints)), MakeWaypoint(waypoints));
        }
        for (int r = 0; r < 4; ++r, ++routes) {
            wdb::Route_t route(false);
            for (int p = 0; p < 20; ++p) {
                wdb::Path_t path;
                std::vector<geo::Position_t> leg;
                for (int k = 0; k < 8; ++k) {
                    // Within a route the offsets reach at most 197, so the step of 1000 keeps the
                    // legs of different routes apart.
                    leg.emplace_back(static_cast<std::int32_t>(routes * 1000 + p * 10 + k), static_cast<std::int32_t>(k));
                }
                path.SetPoints(leg);
                // The counter already stands past this round's waypoints, so counting back from it
                // names only waypoints written earlier. In the first round, with 200 written, the
                // four routes use W0000199 down to W0000120, each once.
                route.GetPoints().push_back(wdb::RoutePoint_t(wdb::WaypointId_t(Name(waypoints - 1 - (r * 20 + p) % 200)), path));
            }
            // The points were pushed straight into the route's vector, so this comes once all
            // twenty are in and before the route is written.
            route.Recompute();
            file.Route(wdb::RouteId_t(L"Route " + std::to_wstring(routes), false), route);
        }
        wdb::Track_t track;
        for (int p = 0; p < 1000; ++p) {
            track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(p * 100, static_cast<std::int32_t>(tracks * 10 + p), 50.0),
                                                     glo::Time_t(600000000 + p)));
        }
        // The track number advances only here, after the points above have used it.
        file.Track(wdb::TrackId_t(L"Track " + std::to_wstring(tracks++)), track);
    }
    file.WriteFile(g_records.string());
}

void WriteAdmFile() {
    std::vector<adm::testsupport::Point_t> points;
    // One waypoint record of table 0 takes about 60 bytes with these texts.
    const std::uint64_t count = g_bytes / 60;
    points.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        points.push_back(adm::testsupport::Point_t{Name(static_cast<std::int64_t>(i)), L"Harbour master's office",
                                                   static_cast<std::int32_t>(i % 1000000), static_cast<std::int32_t>(i)});
    }
    const adm::testsupport::WaypointContent_t content(adm::GetDescriptorTable(adm::WaypointTable), std::move(points));
    fil::File_t file(g_adm.wstring(), 4, fil::File_t::ShareDenyNone);
    thr::Progress_t progress(0);
    adm::FileWriter_t::WriteList(file, adm::WaypointFile, content, progress);
    // Takes the position WriteList leaves as the end of the file and steps back over the footer,
    // so it must be read before the file is closed.
    g_footer = file.Tell() - adm::FileFooterRecord_t::Size;
    file.Close();
}

// Runs the tool on the file with its output thrown away; answers the wall time.
double RunTool(const char* tool, const fs::path& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string file = path.string();
    // The array follows the exec convention: tool name first, null last. It points into the string
    // above, which therefore has to live until the spawn.
    char* const argv[] = {const_cast<char*>(tool), const_cast<char*>(file.c_str()), nullptr};
    // The clock covers starting the process and waiting for it, so the tool's start-up cost is in
    // the figure; with the small files of --quick it weighs much more.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, tool, &actions, nullptr, argv, environ);
    // Released before the result is checked, so the throw below does not leak it.
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is valid only if the spawn succeeded, and status only after waitpid
    // has answered. A tool that is missing, killed by a signal or exits with an error ends the
    // benchmark instead of giving a false time.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(std::string(tool) + " failed");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ReadRecordFile(benchmark::State& state) {
    for (auto _ : state) {
        // The database and the stream are made anew each time, so every iteration reads the whole
        // file from its start into an empty database.
        glo::SmartPtr_t<wdb::Database_t> database(new wdb::Database_t(L"", 32));
        bin::ifstream stream(g_records.wstring());
        wdb::RecordStream_t in(stream);
        database->ReadRecords(in);
        benchmark::DoNotOptimize(database->GetWaypoints().size());
        state.PauseTiming();  // freeing the database is not reading
        // Dropping the pointer here frees the database while the clock stands. Left to the end of
        // the loop body, it would be freed after timing had resumed.
        database = glo::SmartPtr_t<wdb::Database_t>();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(g_records)));
}

void CatRecordFile(benchmark::State& state) {
    for (auto _ : state) {
        // The work happens in a child process, which this process's own processor time does not
        // show, so the measured wall time is handed over. It counts only because main registers
        // the benchmark with UseManualTime.
        state.SetIterationTime(RunTool("cat", g_records));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(g_records)));
}

void AdmChecksum(benchmark::State& state) {
    for (auto _ : state) {
        // Opened afresh for each pass, so the checksum does not depend on where the last pass left
        // the file position.
        fil::File_t file(g_adm.wstring(), 0, fil::File_t::ShareDenyNone);
        benchmark::DoNotOptimize(adm::ComputeChecksum(file, g_footer));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_footer));
}

void CksumAdmFile(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(RunTool("cksum", g_adm));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(g_adm)));
}

// Keeps each run's wall time per iteration; with repetitions the median.
class RatioReporter_t : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_message.empty()) {
                continue;
            }
            // The bare function name, without suffixes such as "/manual_time" or "/repeats:5", so
            // the plain names in main match however the runs are configured.
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && m_medians.count(name) == 0) {
                // For benchmarks with manual time this is the time given to SetIterationTime, so
                // both sides of a ratio are wall times. A median, once stored, is not overwritten
                // by single runs.
                m_times[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_times[name] = run.GetAdjustedRealTime();
                m_medians[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const std::string& label, const std::string& a, const std::string& b) const {
        const auto ta = m_times.find(a);
        const auto tb = m_times.find(b);
        if (ta != m_times.end() && tb != m_times.end() && tb->second > 0.0) {
            // The "ms" in the text is right only because main registers every benchmark with
            // kMillisecond; the stored times are in the registered unit.
            std::printf("%-52s %9.1f ms / %9.1f ms   ratio %.2f\n", label.c_str(), ta->second, tb->second,
                        ta->second / tb->second);
        }
    }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, bool> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            // Must be settled before the files are written, since both writers take their size
            // from it.
            g_bytes = 1000u * 1000u;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    win::SetResourceModule(nullptr);
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The process id keeps runs going on at the same time out of
    // each other's folder.
    g_folder = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / ("wdb_file_bench." + std::to_string(::getpid()));
    fs::create_directories(g_folder);
    g_records = g_folder / "records.bin";
    g_adm = g_folder / "USERDATA.WPT";
    // Both files must exist before any benchmark runs, and AdmChecksum also needs the footer
    // offset that the second call stores.
    WriteRecordFile();
    WriteAdmFile();
    // Both sides start with the files in the page cache.
    RunTool("cat", g_records);
    RunTool("cat", g_adm);

    benchmark::RegisterBenchmark("ReadRecordFile", ReadRecordFile)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CatRecordFile", CatRecordFile)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AdmChecksum", AdmChecksum)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CksumAdmFile", CksumAdmFile)->UseManualTime()->Unit(benchmark::kMillisecond);

    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter_t reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Reads the sizes from disk, so it has to come before the folder is removed.
    std::printf("\nRatios (wall time / wall time), files of %.1f MB and %.1f MB:\n",
                double(fs::file_size(g_records)) / 1e6, double(fs::file_size(g_adm)) / 1e6);
    reporter.PrintRatio("record file read into a database / cat", "ReadRecordFile", "CatRecordFile");
    reporter.PrintRatio("ADM checksum pass / cksum", "AdmChecksum", "CksumAdmFile");
    // Reached only when nothing threw; a tool that fails ends the program earlier and leaves the
    // folder behind.
    fs::remove_all(g_folder);
    return 0;
}
