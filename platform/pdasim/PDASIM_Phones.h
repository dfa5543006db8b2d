#pragma once
// The simulated phones behind the phone layer (libs/SYM): the connectivity
// library's ordinals answered from the folder $VORLIX_PDA_DIR/phones, one
// folder per serial number (README.md). The folder is read afresh at every
// call, so a test or the tool can change a phone between calls.

#include "SYM_ConnApi.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace pdasim {

// The folder of the simulated phones; without it the library does not load.
std::filesystem::path PhonesFolder();
// A phone's folder and the folder standing for its memory card "\\E:".
std::filesystem::path PhoneFolder(const std::wstring& serial);
std::filesystem::path PhoneCard(const std::wstring& serial);

class Phones_t : public sym::ConnApiIntf_t {
public:
    bool IsLoadable() override;
    sym::Result_t InitializeApi(std::uint32_t version, const std::wstring& application,
                                std::uint32_t reserved) override;
    sym::Result_t UninitializeApi(std::uint32_t reserved) override;
    sym::Result_t OpenDeviceManagement(std::uint32_t& handle) override;
    sym::Result_t CloseDeviceManagement(std::uint32_t handle) override;
    sym::Result_t GetDeviceCount(std::uint32_t handle, std::uint32_t& count) override;
    sym::Result_t GetDevices(std::uint32_t handle, std::uint32_t& count,
                             std::vector<sym::DeviceEntry_t>& entries) override;
    sym::Result_t FreeDevices(std::uint32_t count, std::vector<sym::DeviceEntry_t>& entries) override;
    sym::Result_t OpenFileSystem(const std::wstring& serialNumber, std::uint32_t& media, std::uint32_t& handle,
                                 std::uint32_t& deviceId) override;
    sym::Result_t CloseFileSystem(std::uint32_t handle) override;
    sym::Result_t GetMemoryInfo(std::uint32_t handle, const std::wstring& memoryType,
                                sym::Record_t& record) override;
    sym::Result_t CreateFolder(std::uint32_t handle, const std::wstring& name, const std::wstring& parentPath) override;
    sym::Result_t GetFileInfo(std::uint32_t handle, sym::Record_t& record, const std::wstring& name,
                              const std::wstring& folderPath) override;
    sym::Result_t CopyFile(std::uint32_t handle, std::uint32_t options, const std::wstring& name,
                           const std::wstring& source, const std::wstring& target) override;
    sym::Result_t FreeFileInfo(sym::Record_t& record) override;
    sym::Result_t StartListening(std::uint32_t handle, sym::FileNotifyIntf_t& listener) override;
    sym::Result_t StopListening(std::uint32_t handle, sym::FileNotifyIntf_t& listener) override;

    // Counters a test reads.
    int GetInitCount() const;
    int GetOpenConnections() const;
    int GetListeners() const;

private:
    // The phone of an open connection; empty when the handle is unknown.
    std::wstring PhoneOf(std::uint32_t handle) const;
    sym::Result_t Copy(const std::filesystem::path& from, const std::filesystem::path& to, std::uint32_t handle,
                       const std::wstring& name);

    mutable std::recursive_mutex m_mutex;
    int m_initCount = 0;
    bool m_firstInitFailed = false;
    std::uint32_t m_nextHandle = 0;
    std::map<std::uint32_t, std::wstring> m_connections;
    std::map<std::uint32_t, sym::FileNotifyIntf_t*> m_listeners;
};

// The simulated phones that stand behind the phone layer in every program
// linking pdasim.
Phones_t& InstalledPhones();

// Test support: a fresh, private PDA folder that $VORLIX_PDA_DIR points to
// for the object's lifetime, with an empty phones folder in it.
class ScopedPhones_t {
public:
    ScopedPhones_t();
    ~ScopedPhones_t();
    ScopedPhones_t(const ScopedPhones_t&) = delete;
    ScopedPhones_t& operator=(const ScopedPhones_t&) = delete;

    // A connected phone with its friendly name and an empty memory card;
    // the card folder.
    std::filesystem::path AddPhone(const std::wstring& serial, const std::string& name);
    // Free bytes the card reports (else those of the file system under it).
    void SetFree(const std::wstring& serial, std::uint64_t bytes);
    // A card file ("Vorlix/gmapsupp.img") the phone's application holds open.
    void Hold(const std::wstring& serial, const std::string& cardPath);
    // One fault (README.md); an empty serial sets a library-wide one, an
    // empty answer clears it.
    void SetFault(const std::wstring& serial, const std::string& key, const std::string& answer);
    const std::filesystem::path& GetRoot() const { return m_root; }

private:
    std::filesystem::path m_root;
    std::string m_previous;
    bool m_hadPrevious = false;
};

}  // namespace pdasim
