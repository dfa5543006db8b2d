#pragma once
// Whether an open file is still the one a path names: a lock file taken away
// (and made anew) by another process while this one waited for it is not.

#include <sys/stat.h>

#include <string>

namespace win {

inline bool IsOpenFileAtPath(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace win
