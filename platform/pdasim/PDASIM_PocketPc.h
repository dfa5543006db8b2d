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
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pdasim {

// The folder of the simulated Pocket PC.
std::filesystem::path PocketPcFolder();
// The host file of a handheld path (UTF-8, either separator) in the
// handheld's file system, files/ in its folder; "." and ".." are no names on
// the handheld and never leave it: nothing for such a path.
std::optional<std::filesystem::path> HandheldFile(const std::filesystem::path& folder, const std::string& path);
// The file of a storage location's data (user data, map writes).
std::string LocationFileName(std::string name);

class PocketPc_t : public ppd::RemoteApiIntf_t {
public:
    // Reads the folder anew at every call, so a test or the tool can change
    // the handheld between calls.
    PocketPc_t() = default;
    ~PocketPc_t() override;
    PocketPc_t(const PocketPc_t&) = delete;
    PocketPc_t& operator=(const PocketPc_t&) = delete;

    ppd::HResult_t InitEx(ppd::RapiInit_t& init) override;
    ppd::HResult_t Uninit() override;
    ppd::HResult_t Invoke(const std::string& library, const std::string& function, std::vector<std::uint8_t> input,
                          std::vector<std::uint8_t>& reply) override;
    ppd::HResult_t InvokeStream(const std::string& library, const std::string& function,
                                std::vector<std::uint8_t> input,
                                std::unique_ptr<ppd::RapiStreamIntf_t>& stream) override;
    std::uint32_t GetLastError() override;

    // The handheld's file system: the folder files/ (README.md).
    ppd::RapiHandle_t CeCreateFile(const std::wstring& path, std::uint32_t access, std::uint32_t shareMode,
                                   std::uint32_t creation, std::uint32_t flags) override;
    std::uint32_t CeGetFileSize(ppd::RapiHandle_t file, std::uint32_t* high) override;
    bool CeReadFile(ppd::RapiHandle_t file, void* buffer, std::uint32_t count, std::uint32_t* read) override;
    bool CeWriteFile(ppd::RapiHandle_t file, const void* bytes, std::uint32_t count,
                     std::uint32_t* written) override;
    std::uint32_t CeSetFilePointer(ppd::RapiHandle_t file, std::int32_t distance, std::int32_t* high,
                                   std::uint32_t method) override;
    bool CeCloseHandle(ppd::RapiHandle_t handle) override;
    ppd::RapiHandle_t CeFindFirstFile(const std::wstring& path, ppd::FindData_t& data) override;
    bool CeFindClose(ppd::RapiHandle_t find) override;
    bool CeCreateDirectory(const std::wstring& path) override;
    bool CeDeleteFile(const std::wstring& path) override;
    bool CeMoveFile(const std::wstring& existing, const std::wstring& target) override;
    // Runs nothing: logs the start to programs and, for the PDA program's
    // export mode, plays its export (README.md).
    bool CeCreateProcess(const std::wstring& path, const std::wstring& commandLine) override;
    // Returns once every export begun has been written.
    void WaitForPrograms();

    // Counters a test reads.
    int GetInitCount() const { return m_initCount; }
    int GetUninitCount() const { return m_uninitCount; }
    int GetReleaseCount() const { return m_releaseCount; }
    void CountRelease() { ++m_releaseCount; }

private:
    ppd::HResult_t Answer(const std::filesystem::path& folder, const std::string& library,
                          const std::string& function, const std::vector<std::uint8_t>& input,
                          std::vector<std::uint8_t>& reply);

    struct OpenFile_t {
        int descriptor;
        bool read;
        bool write;
        std::filesystem::path path;
        std::uint32_t shareMode;
    };
    // Whether a file held open refuses another open of it, as the handheld's
    // sharing rules do (32, a sharing violation); a delete or rename needs it
    // closed.
    bool Refuses(const std::filesystem::path& host, bool read, bool write, std::uint32_t shareMode) const;
    bool IsOpen(const std::filesystem::path& host) const;
    // The fault of a file call, empty for none; "error:<code>" has failed it.
    std::string FileFault(const std::filesystem::path& folder, const std::string& function);
    OpenFile_t* Opened(ppd::RapiHandle_t file);
    // Reads into or writes from bytes: the file calls' common part.
    bool MoveBytes(const char* function, ppd::RapiHandle_t file, char* bytes, std::uint32_t count, bool reading,
                   std::uint32_t* moved);

    std::mutex m_mutex;
    std::vector<std::thread> m_programs;
    std::uint32_t m_lastError = 0;
    std::map<ppd::RapiHandle_t, OpenFile_t> m_files;
    std::map<ppd::RapiHandle_t, std::filesystem::path> m_finds;
    ppd::RapiHandle_t m_nextHandle = 1;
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
