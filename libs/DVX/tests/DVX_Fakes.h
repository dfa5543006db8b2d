/*
 * Turns descriptions written in a test into devices that a search can find. Each Find copies every
 * description into a new device and appends it to the caller's list, and the device then answers
 * from its own copy or throws where the description says so. The log and the destruction counter
 * belong to the test and are held by plain pointer, so they must outlive the finders and devices
 * that write to them.
 */
#pragma once
// Devices and finders for the tests: a device answers from a description and
// can fail any read; a finder appends devices built from descriptions, may
// fail after that, and writes what it is asked into a shared log.

#include "DVX_Device.h"
#include "DVX_Finder.h"
#include "GLO_Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dvx::test {

// Tests fill this by position, as in {L"With pane", {Card}, 0, false, false, true}, so new fields
// belong at the end.
struct DeviceSpec_t {
    std::wstring name;
    DataTypes_t types;
    std::uint32_t unitId = 0;
    bool nameFails = false;
    bool unitIdFails = false;
    bool hasSettings = false;
};

class FakeDevice_t : public Device_t {
public:
    explicit FakeDevice_t(DeviceSpec_t spec, int* destroyed = nullptr)
        : m_spec(std::move(spec)), m_destroyed(destroyed) {}
    ~FakeDevice_t() override {
        // The counter is optional; null means that nobody counts.
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }

    const std::wstring& GetName() override {
        if (m_spec.nameFails) {
            throw glo::CommunicationsError_t(__FILE__, __LINE__, L"no name");
        }
        return m_spec.name;
    }
    const DataTypes_t& GetDataTypes() override { return m_spec.types; }
    std::uint32_t GetUnitId() override {
        if (m_spec.unitIdFails) {
            throw glo::Timeout_t(__FILE__, __LINE__);
        }
        return m_spec.unitId;
    }
    // The answer does not depend on the types asked about.
    bool HasSettings(const DataTypes_t&) override { return m_spec.hasSettings; }

private:
    DeviceSpec_t m_spec;
    int* m_destroyed;
};

// What a finder does when it is run.
enum class Failure_t { None, GloException, OtherException };

class FakeFinder_t : public Finder_t {
public:
    FakeFinder_t(std::wstring name, std::vector<DeviceSpec_t> devices, std::vector<std::wstring>* log,
                 Failure_t failure = Failure_t::None, int* destroyed = nullptr)
        : m_name(std::move(name)),
          m_devices(std::move(devices)),
          m_log(log),
          m_failure(failure),
          m_destroyed(destroyed) {}

    // Appends without clearing, so a second run adds the same devices again. The failure comes
    // after the loop, which lets tests check that devices found before it are kept.
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) override {
        Log(L"Find ");
        for (const DeviceSpec_t& spec : m_devices) {
            devices.push_back(new FakeDevice_t(spec, m_destroyed));
        }
        if (m_failure == Failure_t::GloException) {
            throw glo::Exception_t(__FILE__, __LINE__, L"finder failed");
        }
        if (m_failure == Failure_t::OtherException) {
            // Deliberately outside the glo exception family, which RunFinders handles differently.
            throw std::runtime_error("not ours");
        }
    }
    void Reset() override { Log(L"Reset "); }

private:
    void Log(const std::wstring& what) {
        if (m_log != nullptr) {
            m_log->push_back(what + m_name);
        }
    }

    std::wstring m_name;
    std::vector<DeviceSpec_t> m_devices;
    std::vector<std::wstring>* m_log;
    Failure_t m_failure;
    int* m_destroyed;
};

// Takes over the raw pointer, so callers pass a new object and must not delete it.
inline void AddFinder(Finders_t& finders, FinderIntf_t* finder) { finders.Add(glo::AutoPtr_t<FinderIntf_t>(finder)); }

}  // namespace dvx::test
