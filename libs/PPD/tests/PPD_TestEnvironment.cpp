// The test program reads the message texts of the program itself.

#include "WIN_Utilities.h"

#include <gtest/gtest.h>

namespace {

class Environment_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment_t);

}  // namespace
