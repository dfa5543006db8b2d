// The update tests read the program's own resources (schema, texts).

#include "WIN_Utilities.h"

#include <gtest/gtest.h>

namespace {

class Resources_t : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

const ::testing::Environment* const g_resources = ::testing::AddGlobalTestEnvironment(new Resources_t);

}  // namespace
