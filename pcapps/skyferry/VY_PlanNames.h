#pragma once
// The card's rule for the file names of the flight plans: the card build's
// own rule (SYS_card_name.h, the very functions Cardforge's build applies),
// so a plan the list takes is one the build takes. Plans go into the card's
// folder "fpl/" under their file names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vy {

// A wizard message that says why the card cannot hold a file name: its
// number and its arguments, the file name first.
struct PlanNameRefusal_t {
    std::uint32_t message;
    std::vector<std::wstring> arguments;
};

// Nothing for a name the card holds; else the message: 2093 too long (the
// name's byte count), 2094 characters the card cannot hold (named), 2095 a
// device name (named), 2096 any other name the card cannot hold.
std::optional<PlanNameRefusal_t> CheckPlanName(const std::wstring& fileName);

// True when the card would take the two file names for one (letter case of
// ASCII letters, trailing dots and blanks).
bool PlanNamesClash(const std::wstring& a, const std::wstring& b);

// The first file of a plan folder whose name the card build refuses, in
// name order, with its message (2090 for a name another one clashes with);
// nothing when every name passes or the folder cannot be read.
std::optional<PlanNameRefusal_t> FindRefusedPlanName(const std::wstring& planFolder);

}  // namespace vy
