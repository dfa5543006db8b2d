#pragma once
// How a process the program starts is set up: in a process group of its own
// (a Ctrl+C meant for the program does not reach it, and a stop can end all
// of it), with no signal blocked and the usual ones at their defaults, and
// reading nothing from the program's input. A hidden process also writes
// nowhere and inherits none of the program's other files (an inherited lock
// would outlive the program in it).

#include <spawn.h>

namespace win {

class SpawnSetup_t {
public:
    enum Output_t { KeepOutput, Hidden };

    explicit SpawnSetup_t(Output_t output);
    ~SpawnSetup_t();
    SpawnSetup_t(const SpawnSetup_t&) = delete;
    SpawnSetup_t& operator=(const SpawnSetup_t&) = delete;

    const posix_spawnattr_t* Attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
};

}  // namespace win
