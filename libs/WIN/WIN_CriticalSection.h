#pragma once
// A critical section: a recursive lock held for a scope.

#include "GLO_NonCopyable.h"

#include <mutex>

namespace win {

class CriticalSection_t : public glo::NonCopyable_t {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

class CriticalSectionLock_t : public glo::NonCopyable_t {
public:
    explicit CriticalSectionLock_t(CriticalSection_t& section) : m_section(section) { m_section.Enter(); }
    ~CriticalSectionLock_t() { m_section.Leave(); }

private:
    CriticalSection_t& m_section;
};

}  // namespace win
