// A GPX 1.1 file of one track with 100,000 points (--quick: 2,000, the smoke
// test), written by our export from a database. Timed: our import (factory
// read with validation, then ToDatabase into an empty database) and our
// export (WriteDatabaseFile), beside gpsbabel reading and writing the file
// and xmllint reading it without and with the schemas.

#include "GPXEX_DocumentIntf.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"
#include "XML_XercesInit.h"

#include <benchmark/benchmark.h>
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

namespace {

namespace fs = std::filesystem;

int g_points = 100000;
fs::path g_folder;
fs::path g_file;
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

// The wall time of a shell command, in seconds; an error when it fails.
double RunTool(benchmark::State& state, const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (status != 0) {
        state.SkipWithError(("failed: " + command).c_str());
    }
    return elapsed.count();
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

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
        state.SetIterationTime(
            RunTool(state, "gpsbabel -i gpx -f " + Quoted(g_file) + " -o gpx,gpxver=1.1 -F " + Quoted(out)));
    }
}

void XmllintRead(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(RunTool(state, "xmllint --noout --nonet " + Quoted(g_file)));
    }
}

void XmllintValidate(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(
            RunTool(state, "xmllint --noout --nonet --schema '" GPX_CHECK_SCHEMA "' " + Quoted(g_file)));
    }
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
            std::printf("%-44s %9.1f ms / %9.1f ms   ratio %.2f\n", label.c_str(), ta->second, tb->second,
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

    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter_t reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nRatios (wall time / wall time), %d track points, file of %.1f MB:\n", g_points,
                double(fs::file_size(g_file)) / 1e6);
    reporter.PrintRatio("import / gpsbabel read and write", "Import", "GpsbabelReadWrite");
    reporter.PrintRatio("export / gpsbabel read and write", "Export", "GpsbabelReadWrite");
    reporter.PrintRatio("import / xmllint with the schemas", "Import", "XmllintValidate");
    reporter.PrintRatio("import / xmllint without schemas", "Import", "XmllintRead");
    fs::remove_all(g_folder);
    return 0;
}
