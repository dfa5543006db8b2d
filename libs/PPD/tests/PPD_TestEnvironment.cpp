// The test program reads the message texts of the program itself.

#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Narrow texts cross in the user's code page: a UTF-8 one lets the tests see
// letters wider than a byte. Set before anything reads the locale.
[[maybe_unused]] const bool kLocalePinned = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;

class Environment_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment_t);

}  // namespace
