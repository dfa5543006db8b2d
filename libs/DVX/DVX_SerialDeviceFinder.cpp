/*
 * Starts examining the serial ports on construction and turns the results into devices later: Find
 * collects the search's records and appends one unit for each to the caller's list. The search
 * object belongs to one finder at a time, moves with it and is stopped on destruction.
 */
#include "DVX_CapabilitiesFinder.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_SerialGps.h"
#include "DVX_SerialSearchSettings.h"
#include "XFR_SerialSearch.h"
#include "impl/DVX_AppendDevice.h"

#include <utility>

namespace dvx {

// The ports are examined while the other finders work.
SerialFinder_t::SerialFinder_t(bool first) : m_first(first), m_search(new xfr::SerialSearch_t(first, SerialSearchSettings_t::Instance())) {
    m_search->Start();
}

SerialFinder_t::SerialFinder_t(SerialFinder_t&& other) noexcept
    : m_first(other.m_first), m_search(std::move(other.m_search)) {}

SerialFinder_t::~SerialFinder_t() {
    try {
        // A finder that was moved from holds no search and has nothing to stop.
        if (m_search.GetUnchecked() != nullptr) {
            m_search->Stop();
        }
    } catch (...) {
    }
}

void SerialFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    GLO_ASSERT(m_search.GetUnchecked() != nullptr);
    for (const xfr::FoundDevice_t& found : m_search->Collect()) {
        impl::AppendDevice(devices, CreateDevice(found));
    }
}

glo::AutoPtr_t<Device_t> SerialFinder_t::CreateDevice(const xfr::FoundDevice_t& found) {
    return glo::AutoPtr_t<Device_t>(new SerialGps_t(found, CapabilitiesFinderList_t::Get()));
}

}  // namespace dvx
