// The reader's one binary search: a first probe narrows to any match, then
// two bounded searches find the last and the first match of the run.

#include "MDB_pub_lib_eplt.h"

namespace {

enum : int { Match = 0, Before = 1, After = 2 };

}  // namespace

std::int32_t MDB_binary_search(MDB_search_callback_type callback, void* user, std::int32_t first,
                               std::int32_t last, std::int32_t* out_index) {
    // Offsets from first, in 64 bits so that no range of 32-bit indexes wraps.
    std::int64_t high = std::int64_t(last) - first;
    if (high < 0) {
        *out_index = first;
        return 0;
    }
    auto ask = [&](std::int64_t offset) { return callback(user, static_cast<std::int32_t>(first + offset)); };

    // Any match. A match ends this loop: its bounds then enclose the run.
    std::int64_t low = 0;
    std::int64_t mid = 0;
    int answer = Before;
    bool found = false;
    while (low <= high) {
        mid = (low + high) / 2;
        answer = ask(mid);
        if (answer == Match) {
            found = true;
            break;
        }
        if (answer == Before) {
            high = mid - 1;
        } else if (answer == After) {
            low = mid + 1;
        } else {
            low = high + 1;
        }
    }
    if (!found) {
        *out_index = static_cast<std::int32_t>(first + mid + (answer == After ? 1 : 0));
        return 0;
    }

    // The last match, between mid and high.
    for (std::int64_t known = mid; known != high;) {
        const std::int64_t probe = (known + high + 1) / 2;
        const int a = ask(probe);
        if (a == Match) {
            known = probe;
        } else if (a == Before) {
            high = probe - 1;
        } else {
            break;
        }
    }

    // The first match, between low and mid.
    std::int64_t upper = mid;
    std::int64_t probe = mid;
    while (low <= upper) {
        probe = (low + upper) / 2;
        const int a = ask(probe);
        if (a == Match) {
            if (low == upper) {
                break;
            }
            upper = probe;
        } else if (a == After) {
            low = probe + 1;
        } else {
            break;
        }
    }
    *out_index = static_cast<std::int32_t>(first + probe);
    return static_cast<std::int32_t>(high - probe + 1);
}
