#pragma once
// A card write stopped at each of its steps. A step is one control request
// of a whole write as it reaches the simulated programmer (devsim's request
// hook counts them); at the chosen one, before the programmer answers it,
// one thing happens: the user's Abort, an Abort while the programmer leaves
// the request unanswered, the programmer refusing it, the card pulled, the
// card pulled part way into a write request (a torn write), or a cell that
// reads other than it was written.
//
// Which cases run: a slice chosen by a seed, beside the cases a test always
// runs; SKYFERRY_CARD_STOPS=all runs every case, =N a slice of N, and
// SKYFERRY_CARD_STOPS_SEED another seed. A failing case names itself, and
// SKYFERRY_CARD_STOP="request:kind[:at]" runs that case alone.

#include "DEVSIM_Driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace avntest {

enum class Stop_t { Abort, HungAbort, Refusal, Pull, Tear, Differ };

inline const char* StopName(Stop_t stop) {
    switch (stop) {
    case Stop_t::Abort: return "abort";
    case Stop_t::HungAbort: return "hung-abort";
    case Stop_t::Refusal: return "refusal";
    case Stop_t::Pull: return "pull";
    case Stop_t::Tear: return "tear";
    case Stop_t::Differ: return "differ";
    }
    return "?";
}

struct StopCase_t {
    unsigned request = 0;  // counted from 0, the card's first request
    Stop_t stop = Stop_t::Abort;
    unsigned at = 0;  // Tear: bytes of the request written; Differ: byte of the read

    std::string Spec() const {
        std::string spec = std::to_string(request) + ":" + StopName(stop);
        return stop == Stop_t::Tear || stop == Stop_t::Differ ? spec + ":" + std::to_string(at) : spec;
    }
    bool operator<(const StopCase_t& other) const {
        return std::tie(request, stop, at) < std::tie(other.request, other.stop, other.at);
    }
};

inline StopCase_t ParseStopCase(const std::string& spec) {
    StopCase_t stop;
    std::istringstream in(spec);
    std::string request;
    std::string kind;
    std::string at;
    std::getline(in, request, ':');
    std::getline(in, kind, ':');
    std::getline(in, at, ':');
    stop.request = static_cast<unsigned>(std::stoul(request));
    for (const Stop_t s : {Stop_t::Abort, Stop_t::HungAbort, Stop_t::Refusal, Stop_t::Pull, Stop_t::Tear,
                           Stop_t::Differ}) {
        if (kind == StopName(s)) {
            stop.stop = s;
        }
    }
    stop.at = at.empty() ? 0 : static_cast<unsigned>(std::stoul(at));
    return stop;
}

// The cases to run of all: those always run and a seeded slice of the rest,
// or as the environment says.
inline std::vector<StopCase_t> ChooseStopCases(const std::vector<StopCase_t>& all,
                                               const std::vector<StopCase_t>& always, std::size_t slice) {
    if (const char* one = std::getenv("SKYFERRY_CARD_STOP")) {
        return {ParseStopCase(one)};
    }
    const char* stops = std::getenv("SKYFERRY_CARD_STOPS");
    if (stops != nullptr && std::string(stops) == "all") {
        return all;
    }
    if (stops != nullptr) {
        slice = std::stoul(stops);
    }
    const char* seedText = std::getenv("SKYFERRY_CARD_STOPS_SEED");
    std::mt19937 random(seedText != nullptr ? static_cast<std::uint32_t>(std::stoul(seedText)) : 1u);
    std::vector<StopCase_t> rest = all;
    std::shuffle(rest.begin(), rest.end(), random);
    std::set<StopCase_t> chosen(always.begin(), always.end());
    for (const StopCase_t& stop : rest) {
        if (chosen.size() >= always.size() + slice) {
            break;
        }
        chosen.insert(stop);
    }
    return std::vector<StopCase_t>(chosen.begin(), chosen.end());
}

// Calls the action as the request of that number reaches the programmer, for
// as long as it lives.
class AtRequest_t {
public:
    AtRequest_t(unsigned request, std::function<void()> action) {
        devsim::SetRequestHook([this, request, action = std::move(action)](std::uint32_t) {
            if (m_count++ == request) {
                action();
            }
        });
    }
    AtRequest_t(const AtRequest_t&) = delete;
    AtRequest_t& operator=(const AtRequest_t&) = delete;
    ~AtRequest_t() { devsim::SetRequestHook(nullptr); }

    unsigned GetCount() const { return m_count; }

private:
    unsigned m_count = 0;
};

}  // namespace avntest
