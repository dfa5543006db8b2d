// The test program reads the schemas of the program itself, and its narrow
// texts cross the library boundary in UTF-8 whatever the machine's locale.

#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

[[maybe_unused]] const bool kLocalePinned = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;

class Environment_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment_t);

}  // namespace
