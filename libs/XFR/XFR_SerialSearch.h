#pragma once
// The search for GPS units on the serial ports: each port is examined on a
// worker of its own while the caller goes on; Collect waits for them (3000 ms
// at most for a quick first search, 10000 ms otherwise) and returns what was
// found, in port order.
//
// A worker (a probe) first wakes a sleeping unit, unless the search is quick:
// the sentence "$PVXLO,,G\r\n" at 4800, 9600, 2400, 19200, 1200, 38400, 600
// and 300 baud; then it opens a serial link at 9600 (a quick search waits
// 667 ms for each answer instead of 3000) and the application channel on it.
// A port whose unit answers is found. Nothing a probe meets reaches the
// caller. Stopping sets every probe's stop event and joins every worker, so
// no worker outlives the search; a probe that had not recorded its unit by
// then keeps nothing. Any number of ports is waited for.

#include "GLO_NonCopyable.h"
#include "SPO_Enumerate.h"
#include "XFR_FoundDevice.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace xfr {

inline constexpr char WakeUpSentence[] = "$PVXLO,,G\r\n";
inline constexpr std::uint32_t WakeUpRates[] = {4800, 9600, 2400, 19200, 1200, 38400, 600, 300};

class SerialSearch_t : public glo::NonCopyable_t {
public:
    // The ports come from the serial search settings when Start runs.
    SerialSearch_t(bool firstSearch, const spo::SerialSearchSettingsIntf_t& settings);
    // The ports are given (tests, benchmarks).
    SerialSearch_t(bool firstSearch, spo::PortList_t ports);
    // Stops the workers, ignoring any failure.
    virtual ~SerialSearch_t();

    bool IsFirstSearch() const { return m_firstSearch; }

    // Starts one worker per port to examine; none without ports.
    void Start();
    // Waits for the workers, stops them and returns the units found.
    std::vector<FoundDevice_t> Collect();
    // Stops and joins every port worker.
    void Stop();

private:
    struct Probe_t;
    static void ProbePort(Probe_t& probe, bool quick);

    bool m_firstSearch;
    const spo::SerialSearchSettingsIntf_t* m_settings = nullptr;
    spo::PortList_t m_ports;
    std::vector<std::unique_ptr<Probe_t>> m_probes;
    std::vector<std::thread> m_threads;
};

}  // namespace xfr
