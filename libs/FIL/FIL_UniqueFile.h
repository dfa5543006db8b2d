#pragma once
// A new file beside a target, for output that replaces the target only once
// it is whole.

#include <filesystem>
#include <optional>

namespace fil {

// Creates an empty file (mode 0600) in the target's folder, named the
// target's name, a dot and random hexadecimal digits; created exclusively and
// never through a link. Nothing, with errno set, when no such file could be
// made.
std::optional<std::filesystem::path> CreateUniqueBeside(const std::filesystem::path& target);

}  // namespace fil
