#pragma once
// What the catalogue needs to know of a file before it opens it.

#include <cstdint>
#include <string>

namespace tdb::pc {

struct FileFacts_t {
    bool regular = false;    // a regular file (links followed)
    bool directory = false;  // a folder (links followed)
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970
};

// False when the path names nothing that can be examined.
bool Examine(const std::wstring& path, FileFacts_t& facts);

// The folder a symbolic link finally leads to, without a trailing "/"; false
// for anything that is no symbolic link to an existing folder.
bool ResolveFolderLink(const std::wstring& path, std::wstring& target);

}  // namespace tdb::pc
