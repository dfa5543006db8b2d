/*
 * Examines each port on its own thread and gathers the units that answered. Start creates a
 * Probe_t and a worker per port, ProbePort fills the probe in, and Collect waits for the probes,
 * calls Stop and reads the results in the order of the port list. Worker and search share the
 * probe by shared_ptr, so either may go first. Start, Collect and Stop use the probe and worker
 * lists without a lock, so they must not run at the same time.
 */
#include "XFR_SerialSearch.h"

#include "GLO_Exception.h"
#include "IOA_Channel.h"
#include "IOS_SerialLink.h"
#include "SPO_SerialPort.h"
#include "WIN_Event.h"
#include "WIN_StopWatch.h"

#include <cstring>

namespace xfr {

struct SerialSearch_t::Probe_t {
    explicit Probe_t(std::wstring port) : portName(std::move(port)) {}

    std::wstring portName;
    win::Event_t stop{true, false};
    // Set once the port's outcome is settled, found or failed, which is what Collect waits for; a
    // stopped probe may leave it unset. Stop waits for ended instead.
    win::Event_t done{true, false};
    win::Event_t ended{true, false};  // the worker is through
    // Taken by the probe while it records its unit and by Stop while it
    // sets the stop event: a unit recorded after the stop never counts.
    std::mutex lock;
    bool stopping = false;
    bool found = false;
    std::wstring unitName;
    ioa::Protocols_t protocols;
    ioa::ProductData_t productData;
};

namespace {

std::mutex hookLock;
SerialSearch_t::ProbeHook_t probeHook;

}  // namespace

void SerialSearch_t::SetProbeHook(ProbeHook_t hook) {
    const std::lock_guard guard(hookLock);
    probeHook = std::move(hook);
}

SerialSearch_t::SerialSearch_t(bool firstSearch, const spo::SerialSearchSettingsIntf_t& settings)
    : m_firstSearch(firstSearch), m_settings(&settings) {}

SerialSearch_t::SerialSearch_t(bool firstSearch, spo::PortList_t ports)
    : m_firstSearch(firstSearch), m_ports(std::move(ports)) {}

SerialSearch_t::~SerialSearch_t() {
    try {
        Stop();
    } catch (...) {
    }
}

// Catches everything, since an exception leaving a thread's function would end the process.
void SerialSearch_t::ProbePort(Probe_t& probe, bool quick) {
    try {
        ProbeHook_t hook;
        {
            const std::lock_guard guard(hookLock);
            // Copied so that the hook runs without the lock; otherwise a hook that blocks would
            // also block SetProbeHook and every other probe.
            hook = probeHook;
        }
        if (hook) {
            hook(probe.portName, probe.stop);
        }
        if (!quick) {
            for (const std::uint32_t rate : WakeUpRates) {
                if (probe.stop.Wait(0)) {
                    return;
                }
                try {
                    // Declared inside the loop, so this port object is destroyed before the next
                    // rate opens the port again.
                    spo::SerialPort_t port;
                    port.OpenForGps(probe.portName, rate, probe.stop);
                    port.Write(reinterpret_cast<const std::uint8_t*>(WakeUpSentence), std::strlen(WakeUpSentence),
                               1000, probe.stop);
                } catch (const glo::Terminate_t&) {
                    return;
                } catch (...) {
                    // The next rate.
                }
            }
        }
        ios::SerialLink_t link(probe.stop, probe.portName, 9600);
        if (quick) {
            link.SetTimeout(667);
        }
        ioa::Channel_t channel(link);
        // Asked before the lock is taken, so that Stop, which needs the same lock, is not held up
        // while the unit answers.
        std::wstring name = channel.GetDisplayName(probe.portName);
        std::lock_guard guard(probe.lock);
        if (probe.stopping || probe.stop.Wait(0)) {
            return;
        }
        probe.protocols = channel.GetProtocols();
        probe.productData = channel.GetProductData();
        probe.unitName = std::move(name);
        // Set last: if copying the data above throws, the probe still counts as not found.
        probe.found = true;
        probe.done.Set();
    } catch (const glo::Terminate_t&) {
    } catch (...) {
        try {
            // A port that failed settles its outcome too, so Collect need not sit out the whole
            // limit for it.
            if (!probe.stop.Wait(0)) {
                probe.done.Set();
            }
        } catch (...) {
        }
    }
}

void SerialSearch_t::Start() {
    const spo::PortList_t ports = m_settings != nullptr ? spo::GetSearchPorts(*m_settings) : m_ports;
    if (ports.empty()) {
        return;
    }
    // Every probe's port and rate is checked against one look for other
    // programs that hold ports, not one each.
    if (!m_census) {
        m_census.emplace();
    }
    // With the room reserved, adding a started thread below cannot fail for want of memory;
    // destroying a thread that is still joinable would end the process.
    m_probes.reserve(m_probes.size() + ports.size());
    m_workers.reserve(m_workers.size() + ports.size());
    const bool quick = m_firstSearch;
    for (const std::wstring& port : ports) {
        m_probes.push_back(std::make_shared<Probe_t>(port));
        // The lambda holds its own reference to the probe and captures nothing of the search, so a
        // detached worker can outlive it.
        std::thread worker([probe = m_probes.back(), quick] {
            ProbePort(*probe, quick);
            probe->ended.Set();
        });
        m_workers.emplace_back(std::move(worker), m_probes.back());
    }
}

std::vector<FoundDevice_t> SerialSearch_t::Collect() {
    if (m_probes.empty()) {
        return {};
    }
    // One wait after the other against one deadline: any number of ports.
    const std::uint32_t limit = m_firstSearch ? 3000 : 10000;
    const win::StopWatch_t watch;
    for (const std::shared_ptr<Probe_t>& probe : m_probes) {
        const std::uint32_t elapsed = watch.GetElapsed();
        // With a limit of 3000, a probe reached after 2900 ms gets 100 ms; one reached at 3200
        // gets 0, where the unsigned subtraction would wrap to a huge wait.
        probe->done.Wait(elapsed >= limit ? 0 : limit - elapsed);
    }
    // Must come before the results are read: once stopping is set under each probe's lock, even a
    // worker still running can no longer change them.
    Stop();
    std::vector<FoundDevice_t> found;
    for (const std::shared_ptr<Probe_t>& probe : m_probes) {
        if (probe->found) {
            found.push_back(FoundDevice_t{probe->portName, probe->unitName, probe->protocols, probe->productData});
        }
    }
    return found;
}

void SerialSearch_t::Stop() {
    // Signals all probes before waiting for any, so the workers wind down side by side.
    for (const std::shared_ptr<Probe_t>& probe : m_probes) {
        std::lock_guard guard(probe->lock);
        probe->stopping = true;
        probe->stop.Set();
    }
    // One deadline for all workers: the ones through are joined, a stuck
    // one is let go with its probe (a probe stopping records nothing).
    const win::StopWatch_t watch;
    for (auto& [thread, probe] : m_workers) {
        const std::uint32_t elapsed = watch.GetElapsed();
        // After ended is set the thread has only its return left, so the join is brief.
        if (probe->ended.Wait(elapsed >= StopWait ? 0 : StopWait - elapsed)) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    // Makes a second Stop, such as the destructor's after Collect, return without waiting. The
    // probes stay, so a search started again also reports its earlier finds.
    m_workers.clear();
    m_census.reset();
}

}  // namespace xfr
