// The tests start programs as whoever runs them: a desktop user named by
// sudo or pkexec would change who that is, so the tests that want one name
// it themselves.

#include <cstdlib>

namespace {

[[maybe_unused]] const bool g_cleared = [] {
    ::unsetenv("SUDO_UID");
    ::unsetenv("PKEXEC_UID");
    return true;
}();

}  // namespace
