// The HTTP tests read the program's schema resources, and must never meet a
// proxy of the machine they run on (the proxy test sets its own).
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Environment_t : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(win::SetResourceModule(nullptr));
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
    }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment_t);

}  // namespace
