#pragma once
// The simulated cradled Pocket PC behind the Pocket PC layer (libs/PPD): the
// remote API and the PDA program's desktop-link library, answering every
// command from the folder $VORLIX_PDA_DIR/pocketpc (README.md), each call
// logged to its trace.

#include "PPD_RemoteApi.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pdasim {

// The folder of the simulated Pocket PC.
std::filesystem::path PocketPcFolder();

class PocketPc_t : public ppd::RemoteApiIntf_t {
public:
    // Reads the folder anew at every call, so a test or the tool can change
    // the handheld between calls.
    PocketPc_t() = default;

    ppd::HResult_t InitEx(ppd::RapiInit_t& init) override;
    ppd::HResult_t Uninit() override;
    ppd::HResult_t Invoke(const std::string& library, const std::string& function, std::vector<std::uint8_t> input,
                          std::vector<std::uint8_t>& reply) override;
    ppd::HResult_t InvokeStream(const std::string& library, const std::string& function,
                                std::vector<std::uint8_t> input,
                                std::unique_ptr<ppd::RapiStreamIntf_t>& stream) override;
    std::uint32_t GetLastError() override;

    // Counters a test reads.
    int GetInitCount() const { return m_initCount; }
    int GetUninitCount() const { return m_uninitCount; }
    int GetReleaseCount() const { return m_releaseCount; }
    void CountRelease() { ++m_releaseCount; }

private:
    ppd::HResult_t Answer(const std::filesystem::path& folder, const std::string& library,
                          const std::string& function, const std::vector<std::uint8_t>& input,
                          std::vector<std::uint8_t>& reply);

    std::mutex m_mutex;
    std::uint32_t m_lastError = 0;
    int m_initCount = 0;
    int m_uninitCount = 0;
    int m_releaseCount = 0;
};

// A simulated Pocket PC of a fresh, private PDA folder that $VORLIX_PDA_DIR
// points to, behind the Pocket PC layer for the object's lifetime.
class ScopedPocketPc_t {
public:
    // Writes the handheld: interface version, unit information and unit id.
    explicit ScopedPocketPc_t(std::uint32_t version = 110);
    ~ScopedPocketPc_t();
    ScopedPocketPc_t(const ScopedPocketPc_t&) = delete;
    ScopedPocketPc_t& operator=(const ScopedPocketPc_t&) = delete;

    const std::filesystem::path& GetFolder() const { return m_folder; }
    PocketPc_t& Device() { return m_device; }
    // Sets one fault (see README.md); an empty answer clears it.
    void SetFault(const std::string& key, const std::string& answer);
    void WriteFile(const std::string& name, const std::string& text);
    // The trace lines: library, function, request hex, reply hex, result.
    std::vector<std::string> ReadTrace() const;

private:
    std::filesystem::path m_root;
    std::filesystem::path m_folder;
    std::string m_previous;
    bool m_hadPrevious = false;
    ppd::RemoteApiIntf_t* m_previousApi = nullptr;
    PocketPc_t m_device;
};

}  // namespace pdasim
