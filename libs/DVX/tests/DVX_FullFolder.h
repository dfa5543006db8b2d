#pragma once
// Test support: while a FullFolder_t lives, stdio writes and pwrite into
// files under its folder fail as on a full disk (ENOSPC). The calls are
// interposed in the test program and otherwise reach the C library unchanged.

#include <string>

namespace dvx::test {

class FullFolder_t {
public:
    explicit FullFolder_t(const std::string& folder);
    ~FullFolder_t();
    FullFolder_t(const FullFolder_t&) = delete;
    FullFolder_t& operator=(const FullFolder_t&) = delete;
};

}  // namespace dvx::test
