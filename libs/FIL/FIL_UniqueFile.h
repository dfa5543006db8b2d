#pragma once
// A new file beside a target, for output that replaces the target only once
// it is whole.

#include <filesystem>
#include <optional>

namespace fil {

// A file made by OpenUniqueBeside: its path and its descriptor, open for
// reading and writing, which the caller owns and closes.
struct UniqueFile_t {
    std::filesystem::path path;
    int descriptor = -1;
};

// Creates an empty file (mode 0600) in the target's folder, named the
// target's name, a dot and random hexadecimal digits; created exclusively and
// never through a link, and left open: writing through the descriptor, never
// opening the path again, is writing into the file made. Nothing, with errno
// set, when no such file could be made.
std::optional<UniqueFile_t> OpenUniqueBeside(const std::filesystem::path& target);

// The same, closed: the path alone.
std::optional<std::filesystem::path> CreateUniqueBeside(const std::filesystem::path& target);

}  // namespace fil
