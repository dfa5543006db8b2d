// A GPX 1.1 file of one track with 100,000 points (--quick: 2,000, the smoke
// test), written by our export from a database. Timed: our import (factory
// read with validation, then ToDatabase into an empty database) and our
// export (WriteDatabaseFile), beside gpsbabel reading and writing the file
// and xmllint reading it without and with the schemas. The peak memory of an
// import is that of a process of its own doing nothing else (this program
// with --import-only FILE), beside the peak of gpsbabel's process.
//
// Goals, printed against the figures: import within 2x gpsbabel's read and
// write, export within 1x, the import's peak memory within 10x the file's
// size and, for the 100,000-point file, under 120 MB.

#include "GPXEX_DocumentIntf.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"
#include "XML_XercesInit.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

int g_points = 100000;
fs::path g_folder;
fs::path g_file;
std::string g_self;
std::unique_ptr<wdb::Database_t> g_database;

std::wstring Wide(const fs::path& path) { return path.wstring(); }

void FillDatabase() {
    g_database = std::make_unique<wdb::Database_t>(L"WPT", 10);
    wdb::Track_t track;
    for (int i = 0; i < g_points; ++i) {
        geo::Position_t position;
        position.SetLatitudeDegrees(46.0 + (i % 10000) * 0.0001);
        position.SetLongitudeDegrees(7.0 + (i / 10000) * 0.01 + (i % 7) * 0.00001);
        position.AssignAltitude(500.0 + (i % 300) * 0.5);
        track.AppendTrackpoint(wdb::Trackpoint_t(position, glo::Time_t(1500000000 + i)));
    }
    g_database->InsertTrack(wdb::TrackId_t(L"LONG"), track);
}

// What a finished child process used: wall time and processor time (user
// and system) in seconds.
struct Usage_t {
    bool ok = false;
    double wall = 0.0;
    double cpu = 0.0;
};

// Runs the program with its output to the file (or /dev/null) and waits for
// it.
Usage_t Spawn(const std::vector<std::string>& command, const std::string& output = "/dev/null") {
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
    usage.cpu = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    return usage;
}

// The processor time of each tool run, by benchmark name.
std::map<std::string, double> g_toolCpu;
// The largest peak memory an import process reported, in bytes.
double g_importPeak = 0.0;

// This process's peak resident memory in bytes (the kernel's high-water mark
// of the memory it has had since it started its program).
double OwnPeakMemory() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    double peak = 0.0;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        long kilobytes = 0;
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) {
            peak = double(kilobytes) * 1024.0;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return peak;
}

// The wall time of a tool run, in seconds; an error when it fails. Its
// processor time and peak are kept under the benchmark's name as reported.
double RunTool(benchmark::State& state, const std::string& benchmark, const std::vector<std::string>& command,
               const std::string& output = "/dev/null") {
    const Usage_t usage = Spawn(command, output);
    if (!usage.ok) {
        state.SkipWithError(("failed: " + command.front()).c_str());
    }
    g_toolCpu[benchmark] = usage.cpu;
    return usage.wall;
}

void Import(benchmark::State& state) {
    for (auto _ : state) {
        wdb::Database_t database(L"WPT", 10);
        gpxex::DocumentPtr_t document = gpxex::CreateDocument(Wide(g_file));
        document->ToDatabase(database);
        benchmark::DoNotOptimize(database.GetTracks().size());
    }
}

void Export(benchmark::State& state) {
    const fs::path out = g_folder / "export.gpx";
    for (auto _ : state) {
        gpxex::WriteDatabaseFile(Wide(out), *g_database);
    }
}

void GpsbabelReadWrite(benchmark::State& state) {
    const fs::path out = g_folder / "gpsbabel.gpx";
    for (auto _ : state) {
        state.SetIterationTime(RunTool(
            state, "GpsbabelReadWrite", {"gpsbabel", "-i", "gpx", "-f", g_file.string(), "-o", "gpx,gpxver=1.1", "-F", out.string()}));
    }
}

void XmllintRead(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(RunTool(state, "XmllintRead", {"xmllint", "--noout", "--nonet", g_file.string()}));
    }
}

void XmllintValidate(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(
            RunTool(state, "XmllintValidate", {"xmllint", "--noout", "--nonet", "--schema", GPX_CHECK_SCHEMA, g_file.string()}));
    }
}

// The import alone in a process of its own, which reports its peak memory.
void ImportProcess(benchmark::State& state) {
    const fs::path report = g_folder / "peak.txt";
    for (auto _ : state) {
        state.SetIterationTime(
            RunTool(state, "ImportProcess", {g_self, "--import-only", g_file.string()}, report.string()));
        double peak = 0.0;
        if (std::FILE* in = std::fopen(report.c_str(), "r")) {
            if (std::fscanf(in, "%lf", &peak) != 1) {
                state.SkipWithError("no peak reported");
            }
            std::fclose(in);
        }
        g_importPeak = std::max(g_importPeak, peak);
    }
}

// What --import-only does: the import, then the process's peak memory in
// bytes on the output.
int ImportOnly(const std::wstring& path) {
    win::SetResourceModule(nullptr);
    const xml::XercesInit_t xerces;
    {
        wdb::Database_t database(L"WPT", 10);
        gpxex::DocumentPtr_t document = gpxex::CreateDocument(path);
        document->ToDatabase(database);
        if (database.GetTracks().size() != 1) {
            return 1;
        }
    }
    std::printf("%.0f\n", OwnPeakMemory());
    return 0;
}

// Keeps each run's wall time per iteration; with repetitions the median.
class RatioReporter_t : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_message.empty()) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && m_medians.count(name) == 0) {
                m_times[name] = run.GetAdjustedRealTime();
                m_cpu[name] = run.GetAdjustedCPUTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_times[name] = run.GetAdjustedRealTime();
                m_cpu[name] = run.GetAdjustedCPUTime();
                m_medians[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Wall times, and processor times where both are known, against a goal.
    void PrintRatio(const std::string& label, const std::string& a, const std::string& b, double goal) const {
        const auto ta = m_times.find(a);
        const auto tb = m_times.find(b);
        if (ta == m_times.end() || tb == m_times.end() || tb->second <= 0.0) {
            return;
        }
        const double ratio = ta->second / tb->second;
        std::printf("%-40s wall %9.1f ms / %9.1f ms   ratio %5.2f", label.c_str(), ta->second, tb->second, ratio);
        const auto ca = m_cpu.find(a);
        const auto cb = g_toolCpu.find(b);
        if (ca != m_cpu.end() && cb != g_toolCpu.end() && cb->second > 0.0) {
            std::printf("   processor ratio %5.2f", ca->second / (cb->second * 1e3));
        }
        if (goal > 0.0) {
            std::printf("   goal %.0fx: %s", goal, ratio <= goal ? "met" : "NOT met");
        }
        std::printf("\n");
    }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_cpu;
    std::map<std::string, bool> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--import-only") == 0) {
        return ImportOnly(fs::path(argv[2]).wstring());
    }
    g_self = fs::canonical("/proc/self/exe").string();
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            g_points = 2000;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    win::SetResourceModule(nullptr);
    const xml::XercesInit_t xerces;
    const char* tmp = std::getenv("TMPDIR");
    g_folder = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / ("gpx_bench." + std::to_string(::getpid()));
    fs::create_directories(g_folder);
    g_file = g_folder / "track.gpx";
    FillDatabase();
    gpxex::WriteDatabaseFile(Wide(g_file), *g_database);

    benchmark::RegisterBenchmark("Import", Import)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Export", Export)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GpsbabelReadWrite", GpsbabelReadWrite)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("XmllintRead", XmllintRead)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("XmllintValidate", XmllintValidate)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ImportProcess", ImportProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter_t reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double fileSize = double(fs::file_size(g_file));
    std::printf("\nRatios (wall time / wall time; processor time where known), %d track points, file of %.1f MB:\n",
                g_points, fileSize / 1e6);
    const std::string babel = "GpsbabelReadWrite";
    reporter.PrintRatio("import / gpsbabel read and write", "Import", babel, 2.0);
    reporter.PrintRatio("export / gpsbabel read and write", "Export", babel, 1.0);
    reporter.PrintRatio("import / xmllint with the schemas", "Import", "XmllintValidate", 0.0);
    reporter.PrintRatio("import / xmllint without schemas", "Import", "XmllintRead", 0.0);
    if (g_importPeak > 0.0) {
        // Under 120 MB for 100,000 points; other sizes by the file's size alone.
        const double limit = g_points == 100000 ? std::min(10.0 * fileSize, 120e6) : 10.0 * fileSize;
        std::printf("import peak memory (own process)          %8.1f MB = %.1fx the file   goal %.1f MB: %s\n",
                    g_importPeak / 1e6, g_importPeak / fileSize, limit / 1e6, g_importPeak <= limit ? "met" : "NOT met");
    }
    fs::remove_all(g_folder);
    return 0;
}
