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
// caller. Stopping sets every probe's stop event and waits for the workers,
// StopWait (3000 ms) at most for all of them together: a worker stuck in
// the system (a driver that does not come back) is left to end on its own
// and touches nothing of the search but its own probe, which it keeps. A
// probe that had not recorded its unit by then keeps nothing. Any number of
// ports is waited for.

#include "GLO_NonCopyable.h"
#include "SPO_CommFile.h"
#include "SPO_Enumerate.h"
#include "WIN_Event.h"
#include "XFR_FoundDevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
    // Stops the port workers and waits for them, StopWait at most.
    void Stop();
    static constexpr std::uint32_t StopWait = 3000;

    // Test hook: runs at the start of every probe on its worker (the port,
    // the probe's stop event); empty: nothing.
    using ProbeHook_t = std::function<void(const std::wstring& port, const win::Event_t& stop)>;
    static void SetProbeHook(ProbeHook_t hook);

private:
    struct Probe_t;
    static void ProbePort(Probe_t& probe, bool quick);

    bool m_firstSearch;
    const spo::SerialSearchSettingsIntf_t* m_settings = nullptr;
    spo::PortList_t m_ports;
    // Shared with its worker, which may outlive the search.
    std::vector<std::shared_ptr<Probe_t>> m_probes;
    std::vector<std::pair<std::thread, std::shared_ptr<Probe_t>>> m_workers;
    // While the probes run.
    std::optional<spo::PortCensus_t> m_census;
};

}  // namespace xfr
