#pragma once
// File and folder steps shared by the install actions (private to Setup's
// action library).

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace setupfiles {

// Makes a folder and its missing parents: 0, or the Windows code of the
// failure (3 path not found, 161 bad path, 206 name too long, 183 a file in
// the way).
int MakeFolders(const std::string& path);

// Copies a regular file into a new file beside the target that replaces it
// only when complete, with the source's permission bits (and, when asked,
// its times). Before each chunk of 128 KiB the callback gets the chunk's size
// and may stop the copy by answering false; a stopped or failed copy leaves
// the target as it was. A missing parent folder of the target is made.
bool CopyRegularFile(const std::string& source, const std::string& target, bool keepTimes,
                     const std::function<bool(std::uint64_t)>& beforeChunk);

// The target of a symbolic link, however long; none when it is no link.
std::optional<std::string> ReadLink(const std::string& path);

}  // namespace setupfiles
