#pragma once
// Another program that holds a port, for the tests of a port held elsewhere:
// "sleep" with the port as its standard input (plainly), or flock(1)
// holding an exclusive lock on it while its "sleep" runs. It runs in a
// process group of its own, which is killed and reaped when the holder goes.

#include <string>
#include <sys/types.h>

namespace spotest {

class PortHolder_t {
public:
    enum How_t { Plainly, WithFlock };

    // Returns once the port is held; a holder that cannot be started fails
    // the current test.
    PortHolder_t(const std::string& path, How_t how);
    ~PortHolder_t();
    PortHolder_t(const PortHolder_t&) = delete;
    PortHolder_t& operator=(const PortHolder_t&) = delete;

    static const char* Describe(How_t how) { return how == Plainly ? "held plainly" : "held with flock"; }

private:
    pid_t m_pid = -1;
};

}  // namespace spotest
