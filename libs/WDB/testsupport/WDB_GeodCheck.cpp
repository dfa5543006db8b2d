/*
 * Checks the points of a path against positions computed by the external program geod.
 * GreatCircleMismatch compares the two ends, lets RunGeod find the leg's azimuth, and feeds that
 * azimuth into a second run that gives the position at each step. It returns a text at the first
 * difference and an empty string when all agree.
 */
#include "WDB_GeodCheck.h"

#include "GEO_Leg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace wdb::testsupport {

namespace {

constexpr double Radius = 6378137.0;

// Keeps the first two numbers of each output line and skips lines that do not begin with two. A
// program that cannot be started gives an empty list, so callers must compare the number of
// answers with what they asked.
std::vector<std::pair<double, double>> RunGeod(const std::string& options, const std::string& input) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string inputPath = std::string(tmp != nullptr ? tmp : "/tmp") + "/geod-check-input.txt";
    // The temporary stream is closed at the end of this statement, so the input is complete before
    // the command reads it.
    std::ofstream(inputPath) << input;
    // With +es=0 the figure is a sphere, and the format makes geod print decimal degrees.
    const std::string command =
        std::string(WDB_GEOD_PROGRAM) + " " + options + " +a=6378137 +es=0 -f %.12f < " + inputPath;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<std::pair<double, double>> values;
    double first = 0.0;
    double second = 0.0;
    char line[256];
    while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        if (std::sscanf(line, "%lf %lf", &first, &second) == 2) {
            values.emplace_back(first, second);
        }
    }
    return values;
}

double Degrees(std::int32_t semicircles) { return semicircles / geo::SemicirclesPerDegree; }

}  // namespace

std::string GreatCircleMismatch(const Path_t& path, const geo::Position_t& from, const geo::Position_t& to) {
    const auto& points = path.GetPoints();
    if (points.size() < 2) {
        return "the path holds " + std::to_string(points.size()) + " positions";
    }
    // The ends are compared exactly, in whole semicircles; altitudes are left out.
    if (points.front().GetLatitude() != from.GetLatitude() || points.front().GetLongitude() != from.GetLongitude() ||
        points.back().GetLatitude() != to.GetLatitude() || points.back().GetLongitude() != to.GetLongitude()) {
        return "the path does not run from the start to the end";
    }
    std::ostringstream inverse;
    inverse.precision(17);
    inverse << Degrees(from.GetLatitude()) << " " << Degrees(from.GetLongitude()) << " " << Degrees(to.GetLatitude())
            << " " << Degrees(to.GetLongitude()) << "\n";
    // With -I geod answers with the forward azimuth first, and only that number is used below.
    const auto azimuth = RunGeod("-I", inverse.str());
    if (azimuth.size() != 1) {
        return "no answer from geod (scripts/setup installs proj-bin)";
    }
    // A path of two points has no intermediate ones: the second run then gets no input and the
    // loops do nothing, but the rest of the leg is still checked.
    const std::size_t intermediate = points.size() - 2;
    std::ostringstream forward;
    forward.precision(17);
    for (std::size_t k = 1; k <= intermediate; ++k) {
        // The step is an angle in radians, so multiplying it by the radius gives the metres geod
        // expects. Each position is measured from the start, which keeps rounding errors from
        // adding up.
        forward << Degrees(from.GetLatitude()) << " " << Degrees(from.GetLongitude()) << " " << azimuth[0].first << " "
                << k * geo::DensifyStep * Radius << "\n";
    }
    const auto expected = RunGeod("", forward.str());
    if (expected.size() != intermediate) {
        return "geod gave " + std::to_string(expected.size()) + " of " + std::to_string(intermediate) + " positions";
    }
    for (std::size_t k = 1; k <= intermediate; ++k) {
        if (std::abs(expected[k - 1].first - Degrees(points[k].GetLatitude())) > 1e-6 ||
            std::abs(expected[k - 1].second - Degrees(points[k].GetLongitude())) > 1e-6) {
            std::ostringstream text;
            text.precision(12);
            text << "position " << k << " is " << Degrees(points[k].GetLatitude()) << " "
                 << Degrees(points[k].GetLongitude()) << ", geod gives " << expected[k - 1].first << " "
                 << expected[k - 1].second;
            return text.str();
        }
    }
    // The last intermediate position lies within a step of the end: one
    // more step would pass it.
    const double rest = geo::Leg_t(points[intermediate], points.back()).GetDistance() / Radius;
    // The extra 1 percent leaves room for positions being rounded to whole semicircles.
    if (!(rest > 0.0 && rest < geo::DensifyStep * 1.01)) {
        return "the path stops " + std::to_string(rest) + " radians before its end";
    }
    return std::string();
}

}  // namespace wdb::testsupport
