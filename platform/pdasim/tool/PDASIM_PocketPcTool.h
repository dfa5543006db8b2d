#pragma once
// pdasim pocketpc COMMAND ...: sets up and looks into the simulated Pocket PC.

#include <string>
#include <vector>

namespace pdasim::tool {

// The arguments from "pocketpc" on; the exit status.
int PocketPc(const std::vector<std::string>& args);

}  // namespace pdasim::tool
