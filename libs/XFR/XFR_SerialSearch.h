#pragma once
// The search for GPS units on the serial ports: each port is examined on a
// worker of its own while the caller goes on; Collect waits for them (3000 ms
// at most for a first search, 10000 ms otherwise) and returns what was found.

#include "GLO_NonCopyable.h"
#include "XFR_FoundDevice.h"

#include <vector>

namespace xfr {

class SerialSearch_t : public glo::NonCopyable_t {
public:
    // Keeps the flag; nothing runs until Start.
    explicit SerialSearch_t(bool firstSearch);
    // Stops the workers, ignoring any failure.
    virtual ~SerialSearch_t();

    bool IsFirstSearch() const { return m_firstSearch; }

    // Starts one worker per port to examine.
    void Start();
    // Waits for the workers, stops them and returns the units found.
    std::vector<FoundDevice_t> Collect();
    // Stops and deletes every port worker.
    void Stop();

private:
    bool m_firstSearch;
};

}  // namespace xfr
