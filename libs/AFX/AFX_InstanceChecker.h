#pragma once
// Whether another instance of the program runs: a named lock that the first
// instance holds for the rest of its life.

#include "GLO_NonCopyable.h"

#include <string>

namespace afx {

class InstanceChecker_t : public glo::NonCopyable_t {
public:
    // Takes the lock of that name (a lock file in the user's runtime folder,
    // held with flock) or finds it held: then another instance runs. A lock
    // file that cannot be made is no error; the program then runs as the
    // only instance.
    explicit InstanceChecker_t(const std::wstring& mutexName);
    // The lock stays held until the process ends.
    virtual ~InstanceChecker_t();

    bool IsAlreadyRunning() const { return m_alreadyRunning; }
    const std::wstring& GetMutexName() const { return m_mutexName; }

private:
    std::wstring m_mutexName;
    bool m_alreadyRunning = false;
};

}  // namespace afx
