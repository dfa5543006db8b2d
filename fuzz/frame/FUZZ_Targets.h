#pragma once
// Every fuzz target of the tree, as the build lists them: the programs that
// hold them all (the replay, the libFuzzer program) pick one by its name.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

struct Target_t {
    const char* name;
    int (*testOneInput)(const std::uint8_t* data, std::size_t size);
    int (*initialize)(int* argc, char*** argv);  // null when the target has none
};

extern const Target_t g_targets[];
extern const std::size_t g_targetCount;

// The target of that name, or null.
inline const Target_t* FindTarget(std::string_view name) {
    for (std::size_t i = 0; i < g_targetCount; ++i) {
        if (name == g_targets[i].name) return &g_targets[i];
    }
    return nullptr;
}

}  // namespace fuzz
