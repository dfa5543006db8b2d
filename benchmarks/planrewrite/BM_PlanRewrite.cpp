// The rewrite of flight plans for the card as the plan page makes it (each
// plan read with validation, given its slot as its index, written to the
// card's plan folder): 19 plans of 3,000 waypoints, the schema's most, as a
// planning tool writes them, laid out and declaring twelve namespaces on the
// root, with an extension on every waypoint; beside the same plans without
// extensions. Arguments: extensions (0 or 1), waypoints a plan. Counted:
// the bytes of the 19 files and of the 19 plans written for the card.

#include "FPL_Document.h"
#include "GLO_String.h"
#include "WIN_Utilities.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Plans = 19;

std::wstring Wide(const fs::path& path) { return glo::NarrowToWide(path.string(), glo::Utf8CodePage, false); }

std::string PlanText(int plan, int waypoints, bool extensions) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<fp:flight-plan xmlns:fp=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\"\n"
                       "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                       "    xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";
    for (int n = 1; n <= 9; ++n) {
        text += "\n    xmlns:t" + std::to_string(n) + "=\"http://planner.example.org/ns" + std::to_string(n) + "\"";
    }
    text += ">\n  <fp:file-description>Bench plan " + std::to_string(plan) + "</fp:file-description>\n"
            "  <fp:waypoint-table>\n";
    for (int w = 0; w < waypoints; ++w) {
        const std::string id = "P" + std::to_string(plan) + "W" + std::to_string(w);
        text += "    <fp:waypoint>\n      <fp:identifier>" + id +
                "</fp:identifier>\n      <fp:type>USER WAYPOINT</fp:type>\n"
                "      <fp:country-code>K1</fp:country-code>\n      <fp:lat>" +
                std::to_string(40.0 + (w % 1000) * 0.001) + "</fp:lat>\n      <fp:lon>" +
                std::to_string(-120.0 + (w / 1000) * 0.01) + "</fp:lon>\n      <fp:comment>BENCH</fp:comment>\n";
        if (extensions) {
            text += "      <fp:extensions>\n        <t1:category t2:source=\"survey\">t3:Fuel" +
                    std::to_string(w % 7) + "</t1:category>\n      </fp:extensions>\n";
        }
        text += "    </fp:waypoint>\n";
    }
    text += "  </fp:waypoint-table>\n  <fp:route>\n    <fp:route-name>BENCH</fp:route-name>\n"
            "    <fp:flight-plan-index>1</fp:flight-plan-index>\n";
    for (int r = 0; r < 300 && r < waypoints; ++r) {
        text += "    <fp:route-point>\n      <fp:waypoint-identifier>P" + std::to_string(plan) + "W" +
                std::to_string(r) +
                "</fp:waypoint-identifier>\n      <fp:waypoint-type>USER WAYPOINT</fp:waypoint-type>\n"
                "      <fp:waypoint-country-code>K1</fp:waypoint-country-code>\n    </fp:route-point>\n";
    }
    return text + "  </fp:route>\n</fp:flight-plan>\n";
}

void BM_PlanRewrite(benchmark::State& state) {
    win::SetResourceModule(nullptr);
    const bool extensions = state.range(0) != 0;
    const int waypoints = static_cast<int>(state.range(1));
    std::string pattern = (fs::temp_directory_path() / "plan-rewrite-bench-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    fs::create_directories(folder / "card");
    std::vector<fs::path> plans;
    std::int64_t bytes = 0;
    for (int plan = 1; plan <= Plans; ++plan) {
        plans.push_back(folder / ("plan" + std::to_string(plan) + ".fpl"));
        const std::string text = PlanText(plan, waypoints, extensions);
        std::ofstream(plans.back(), std::ios::binary) << text;
        bytes += static_cast<std::int64_t>(text.size());
    }
    for (auto _ : state) {
        for (int slot = 1; slot <= Plans; ++slot) {
            const fs::path& path = plans[static_cast<std::size_t>(slot - 1)];
            fpl::Document_t document;
            document.Load(xml::IFileStream_t(Wide(path), xml::SchemaMap_t()));
            document.SetFlightPlanIndex(static_cast<std::uint8_t>(slot));
            xml::OFileStream_t stream(Wide(folder / "card" / path.filename()));
            document.Save(stream);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // What the card gets of what the files hold.
    std::uintmax_t written = 0;
    for (const auto& entry : fs::directory_iterator(folder / "card")) {
        written += entry.file_size();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["card_bytes"] = static_cast<double>(written);
    fs::remove_all(folder);
}

BENCHMARK(BM_PlanRewrite)
    ->ArgNames({"extensions", "waypoints"})
    ->Args({0, 3000})
    ->Args({1, 3000})
    ->Args({0, 30})
    ->Args({1, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
