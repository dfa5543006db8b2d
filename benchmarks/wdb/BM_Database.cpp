// Waypoint inserts into the database beside an in-memory SQLite table whose
// name column is UNIQUE COLLATE NOCASE (the same job: refuse a name that is
// stored in other letter case), 10,000 waypoints all called "WPT" made
// distinct one after the other, and track appends beside a std::vector of the
// same points. Full sizes by default; --quick runs small ones (the smoke
// test). The ratios follow the timings.
//
// The database compares names with the locale's collation (ICU); SQLite's
// NOCASE folds ASCII letters only.

#include "WDB_Database.h"
#include "WDB_Utilities.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The benchmark arguments, read twice by main: once to register the runs and once to rebuild their
// names for the ratios. A size changed between those two steps would make the lookups miss.
struct Sizes_t {
    std::vector<std::int64_t> inserts{32767, 1000000};
    // Each count is twice the one before, so the ratio of neighbours shows how the cost grows:
    // about 2 means linear, about 4 means quadratic.
    std::vector<std::int64_t> distinct{1250, 2500, 5000, 10000};
    // Clashing names measured beside free ones at this count.
    std::int64_t clashGoal = 10000;
    std::int64_t trackPoints = 1000000;
};

Sizes_t g_sizes;

// Distinct names of eight characters: "W" and seven base-36 digits of a
// bijective scramble of the index, so neither store sees them in order.
std::vector<std::string> Names(std::int64_t count) {
    // Capital letters and digits only, so no two names differ merely in letter case and neither
    // store has cause to refuse one.
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr std::uint64_t space = 78364164096ull;  // 36^7
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // The multiplier is odd and not divisible by 3, so it shares no factor with 36^7 and
        // different indexes below 36^7 give different values. Index 0 becomes "W0000000" and index
        // 1 becomes "W17WDRQP".
        std::uint64_t value = (static_cast<std::uint64_t>(i) * 2654435761ull) % space;
        std::string name(8, 'W');
        // Fills from the last character back to position 1, lowest digit first. Position 0 keeps
        // its "W", and small values get leading zeros, so the length stays at eight.
        for (int d = 7; d >= 1; --d) {
            name[static_cast<std::size_t>(d)] = digits[value % 36];
            value /= 36;
        }
        names.push_back(name);
    }
    return names;
}

std::vector<std::wstring> WideNames(std::int64_t count) {
    std::vector<std::wstring> wide;
    for (const std::string& name : Names(count)) {
        // Widening character by character is enough because the names are pure ASCII.
        wide.emplace_back(name.begin(), name.end());
    }
    return wide;
}

wdb::Waypoint_t Waypoint(std::int64_t i) {
    // The modulo keeps the first coordinate at 999,999,000 or less, which fits 32 bits; the index
    // itself is narrowed unchanged for the second.
    return wdb::Waypoint_t(geo::Position_t(static_cast<std::int32_t>(i % 1000000) * 1000, static_cast<std::int32_t>(i)),
                           L"", glo::Optional_t<double>(), wdb::DisplaySymbolAndName, wdb::ColorDefault,
                           wdb::SymbolFlagBlue, L"", L"", L"", 0, glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
}

void DatabaseInserts(benchmark::State& state) {
    // Names and waypoint are made before the timed loop. The database is built anew inside it,
    // because a second pass over the same names would meet them already stored.
    const std::vector<std::wstring> names = WideNames(state.range(0));
    const wdb::Waypoint_t waypoint = Waypoint(1);
    for (auto _ : state) {
        wdb::Database_t database(L"", 32);
        for (const std::wstring& name : names) {
            database.InsertWaypoint(wdb::WaypointId_t(name), waypoint);
        }
        // Stands opposite the COMMIT on the SQLite side, so both sides are timed to the end of
        // their transaction.
        database.CompleteTransaction();
        benchmark::DoNotOptimize(database.GetWaypoints().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Turns an unexpected SQLite result into an exception carrying the connection's last message. A
// step that inserts a row answers SQLITE_DONE, not SQLITE_OK, hence the third parameter; a refused
// duplicate name would therefore stop the benchmark.
void Check(int result, sqlite3* db, int expected = SQLITE_OK) {
    if (result != expected) {
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
}

void SqliteInserts(benchmark::State& state) {
    const std::vector<std::string> names = Names(state.range(0));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        Check(sqlite3_open(":memory:", &db), db);
        // The BEGIN puts all inserts into one transaction. Without it SQLite would open and commit
        // one for each row, and that would dominate the time.
        Check(sqlite3_exec(db,
                           "CREATE TABLE waypoints(name TEXT UNIQUE COLLATE NOCASE, latitude INTEGER, "
                           "longitude INTEGER);BEGIN;",
                           nullptr, nullptr, nullptr),
              db);
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO waypoints VALUES(?, ?, ?)", -1, &insert, nullptr), db);
        std::int64_t i = 0;
        for (const std::string& name : names) {
            // SQLITE_STATIC tells SQLite not to copy the text. That holds here because the names
            // outlive every step that reads them.
            sqlite3_bind_text(insert, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 2, (i % 1000000) * 1000);
            // The index advances in the last bind, after the latitude has used it; swapping the
            // two binds would pair a latitude with the wrong row.
            sqlite3_bind_int64(insert, 3, i++);
            Check(sqlite3_step(insert), db, SQLITE_DONE);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        // The statement has to go before the connection: sqlite3_close refuses with SQLITE_BUSY
        // while one is still open.
        sqlite3_finalize(insert);
        Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Every waypoint arrives as "WPT"; the k-th one takes the k-th free name.
void ClashingNames(benchmark::State& state) {
    const wdb::Waypoint_t waypoint = Waypoint(1);
    for (auto _ : state) {
        wdb::Database_t database(L"", 32);
        const wdb::DatabaseList_t databases{&database};
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            wdb::WaypointId_t key(L"WPT");
            // Changes the key in place, so it needs a fresh "WPT" each time round and must come
            // before the insert. The names taken so far are in the database just filled, which
            // makes the search meet one more clash with each waypoint.
            wdb::MakeWaypointIdDistinct(key, databases);
            database.InsertWaypoint(key, waypoint);
        }
        benchmark::DoNotOptimize(database.GetWaypoints().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same with names that never clash: the work every name costs anyway.
void FreeNames(benchmark::State& state) {
    const wdb::Waypoint_t waypoint = Waypoint(1);
    std::vector<std::wstring> names;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // Built ahead of the timed loop, so formatting the numbers does not count against the free
        // names.
        names.push_back(L"W" + std::to_wstring(i));
    }
    for (auto _ : state) {
        wdb::Database_t database(L"", 32);
        const wdb::DatabaseList_t databases{&database};
        for (const std::wstring& name : names) {
            wdb::WaypointId_t key(name);
            wdb::MakeWaypointIdDistinct(key, databases);
            database.InsertWaypoint(key, waypoint);
        }
        benchmark::DoNotOptimize(database.GetWaypoints().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::vector<wdb::Trackpoint_t> TrackPoints(std::int64_t count) {
    std::vector<wdb::Trackpoint_t> points;
    points.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // The second coordinate is multiplied in 32 bits: a million points reach 36,999,963, and
        // the product would overflow from about 58 million points on.
        points.emplace_back(geo::Position_t(static_cast<std::int32_t>(i % 100000) * 100, static_cast<std::int32_t>(i) * 37,
                                            100.0 + static_cast<double>(i % 50)),
                            glo::Time_t(1000000 + i));
    }
    return points;
}

void TrackAppends(benchmark::State& state) {
    const std::vector<wdb::Trackpoint_t> points = TrackPoints(state.range(0));
    for (auto _ : state) {
        wdb::Track_t track;
        for (const wdb::Trackpoint_t& point : points) {
            track.AppendTrackpoint(point);
        }
        // Asking for the distance keeps the track from being optimized away and puts the query
        // itself inside the timing.
        benchmark::DoNotOptimize(track.GetDistance());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void VectorAppends(benchmark::State& state) {
    const std::vector<wdb::Trackpoint_t> points = TrackPoints(state.range(0));
    for (auto _ : state) {
        // No reserve here, so the vector's regrowth is part of the figure the track is measured
        // against.
        std::vector<wdb::Trackpoint_t> copy;
        for (const wdb::Trackpoint_t& point : points) {
            copy.push_back(point);
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Keeps each run's processor time per iteration (milliseconds) for the
// ratios: every benchmark runs on one thread, and processor time is what a
// busy machine disturbs least.
class RatioReporter_t : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            // A failed run leaves no time behind, and PrintRatio then drops the lines that need
            // it.
            if (!run.error_message.empty()) {
                continue;
            }
            // Single runs overwrite each other until a median arrives; after that the name is in
            // medians and no single run can replace it.
            if (run.run_type == Run::RT_Iteration && medians.count(run.run_name.str()) == 0) {
                times[run.run_name.str()] = run.GetAdjustedCPUTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[run.run_name.str()] = run.GetAdjustedCPUTime();
                medians.insert(run.run_name.str());
            }
        }
        // The base class does the printing, so without this call the timing table would stay
        // empty.
        ConsoleReporter::ReportRuns(runs);
    }

    // The ratio, and against its goal when one is given.
    void PrintRatio(const std::string& label, const std::string& a, const std::string& b, double goal = 0.0) const {
        const auto ta = times.find(a);
        const auto tb = times.find(b);
        // A benchmark left out by a filter or ended by an error has no entry; its ratio is skipped
        // silently, as is a division by zero.
        if (ta != times.end() && tb != times.end() && tb->second > 0.0) {
            const double ratio = ta->second / tb->second;
            std::printf("%-58s %10.2f", label.c_str(), ratio);
            // A goal of 0 means no verdict. With times of 30 and 20 the ratio is 1.50, which meets
            // a goal of 2.0.
            if (goal > 0.0) {
                std::printf("   goal %.1f: %s", goal, ratio <= goal ? "met" : "NOT met");
            }
            std::printf("\n");
        }
    }

    // Keyed by the library's full run name, such as "ClashingNames/10000/iterations:1/repeats:5".
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        // Takes --quick out of the arguments handed to the library, and has to run before
        // registration, which copies the sizes into the benchmarks.
        if (std::strcmp(argv[i], "--quick") == 0) {
            g_sizes.inserts = {1000};
            g_sizes.distinct = {100, 200};
            g_sizes.clashGoal = 200;
            g_sizes.trackPoints = 10000;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    for (const std::int64_t n : g_sizes.inserts) {
        benchmark::RegisterBenchmark("DatabaseInserts", DatabaseInserts)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("SqliteInserts", SqliteInserts)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    for (const std::int64_t n : g_sizes.distinct) {
        // One iteration per run, since a pass over the larger counts is long enough to time by
        // itself. The fixed count also becomes part of the run's name.
        auto* clashing =
            benchmark::RegisterBenchmark("ClashingNames", ClashingNames)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1);
        // clashGoal must be one of the distinct counts; otherwise no run carries the "/repeats:5"
        // name that the last clash ratio looks up.
        if (n == g_sizes.clashGoal) {
            // Runs of some tens of milliseconds: the median of several is the figure.
            clashing->Repetitions(5);
        }
    }
    benchmark::RegisterBenchmark("FreeNames", FreeNames)
        ->Arg(g_sizes.clashGoal)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5);
    benchmark::RegisterBenchmark("TrackAppends", TrackAppends)->Arg(g_sizes.trackPoints)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("VectorAppends", VectorAppends)->Arg(g_sizes.trackPoints)->Unit(benchmark::kMillisecond);

    // Initialize removes the flags it knows and lowers the count to match, so it needs a variable
    // it can write to.
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter_t reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios (processor time / processor time):\n");
    for (const std::int64_t n : g_sizes.inserts) {
        const std::string size = std::to_string(n);
        reporter.PrintRatio(size + " waypoint inserts, database / SQLite", "DatabaseInserts/" + size,
                            "SqliteInserts/" + size);
    }
    // Rebuilds the names the library gives these runs, and must follow the registration above:
    // 5000 gives "ClashingNames/5000/iterations:1", while the goal count gets "/repeats:5" as
    // well.
    const auto clashing = [](std::int64_t n) {
        return "ClashingNames/" + std::to_string(n) + "/iterations:1" +
               (n == g_sizes.clashGoal ? "/repeats:5" : "");
    };
    // Starts at 1 because each count is set against the one before it: three ratios at full size,
    // one (200 / 100) with --quick.
    for (std::size_t i = 1; i < g_sizes.distinct.size(); ++i) {
        reporter.PrintRatio("clashing names, " + std::to_string(g_sizes.distinct[i]) + " / " +
                                std::to_string(g_sizes.distinct[i - 1]),
                            clashing(g_sizes.distinct[i]), clashing(g_sizes.distinct[i - 1]));
    }
    const std::string clash = std::to_string(g_sizes.clashGoal);
    // The one ratio with a goal. Missing it only changes the printed text; the exit code stays 0.
    reporter.PrintRatio(clash + " clashing names / " + clash + " free names", clashing(g_sizes.clashGoal),
                        "FreeNames/" + clash + "/iterations:1/repeats:5", 2.0);
    const std::string points = std::to_string(g_sizes.trackPoints);
    reporter.PrintRatio(points + " track appends, track / vector", "TrackAppends/" + points,
                        "VectorAppends/" + points);
    return 0;
}
