#pragma once
// In-memory map files for the reader's tests, fuzzers and benchmarks: a maps
// database of named byte strings whose files hand out each read window as a
// heap block of exactly the window's bytes, so that a reader that runs past
// a window, or keeps using one after the next file operation, is caught by
// AddressSanitizer.

#include "FIL_FileIntf.h"
#include "MPL_MapsDatabaseIntf.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mpl::test {

using Bytes_t = std::vector<std::uint8_t>;

// A read-only file over shared bytes. Its read windows are aligned blocks of
// the window size (1 to 4096), the last one ending with the file; a window
// is freed by the next operation on the file.
class MemoryFile_t : public fil::FileIntf_t {
public:
    MemoryFile_t(std::shared_ptr<const Bytes_t> bytes, std::uint32_t windowSize, const std::wstring& name);
    ~MemoryFile_t() override;

    std::uint32_t GetSize() const override;
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    // Read-only: fil::FileError_t.
    void Write(const void* buffer, std::uint32_t count) override;
    std::uint32_t Tell() const override;
    // fil::FileError_t outside the file.
    void Skip(std::int32_t delta) override;
    // fil::BadFilePosition_t beyond the size.
    void Seek(std::uint32_t position) override;
    std::uint32_t GetReadWindow(const std::uint8_t*& data, std::uint32_t* index = nullptr) override;

    // Files of this kind alive in the process: a reader that loses a file
    // reference, or keeps one it should have closed, shows here.
    static int LiveCount();

private:
    void DropWindow() const { m_window.reset(); }

    std::shared_ptr<const Bytes_t> m_bytes;
    std::uint32_t m_windowSize;
    std::wstring m_name;
    std::uint32_t m_position = 0;
    mutable std::unique_ptr<std::uint8_t[]> m_window;
};

// A maps database of named files held in memory.
class MapsDatabase_t : public MapsDatabaseIntf_t {
public:
    static constexpr std::uint32_t DefaultWindowSize = 4096;

    // packaged: the maps keep their subfiles in ".VMP" packages.
    explicit MapsDatabase_t(bool packaged = false, std::uint32_t windowSize = DefaultWindowSize,
                            const std::wstring& name = L"test maps");

    // Adds or replaces a file.
    void Add(const std::wstring& name, Bytes_t bytes);
    void Remove(const std::wstring& name);
    // For files opened from now on (1 to 4096).
    void SetWindowSize(std::uint32_t windowSize);
    void SetPackaged(bool packaged) { m_packaged = packaged; }
    // Runs before each open; it may throw to play a failing medium.
    void SetOpenHook(std::function<void(const std::wstring& name)> hook) { m_openHook = std::move(hook); }

    // Not supported in memory: glo::Assert_t.
    void CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const override;
    // Writes the file's bytes to a host file; fil::FileError_t on failure.
    void CopyToFile(const std::wstring& name, const std::wstring& path) const override;
    bool HasFile(const std::wstring& name) const override;
    std::vector<std::wstring> GetFileNames() const override;
    // Base names of the ".TRE" and ".VMP" files.
    std::vector<std::wstring> GetMapNames() const override;
    std::vector<std::wstring> GetIndexNames() const override;
    std::vector<std::wstring> GetSortNames() const override;
    // The first map.
    std::wstring FindMap(std::uint32_t productId, const Position_t& position, std::uint8_t resolution) const override;
    // fil::FileNotFound_t for a name it does not hold.
    fil::FilePtr_t OpenFile(const std::wstring& name) const override;
    std::wstring GetName() const override { return m_name; }
    bool HasFiles() const override { return !m_files.empty(); }
    bool IsPackaged() const override { return m_packaged; }

private:
    std::vector<std::wstring> BaseNames(const std::vector<std::wstring>& extensions) const;

    bool m_packaged;
    std::uint32_t m_windowSize;
    std::wstring m_name;
    std::map<std::wstring, std::shared_ptr<const Bytes_t>> m_files;
    std::function<void(const std::wstring& name)> m_openHook;
};

using MapsDatabaseRef_t = glo::SmartPtr_t<MapsDatabase_t>;

// A reference to the database's image, as the maps library builds them.
MapImageRef_t ImageOf(const MapsDatabaseRef_t& database, std::uint16_t familyId = 0);

// Plain files (the traffic and type subfiles) lie in folders; the test hooks
// open folder + name from the database registered for the folder.
void RegisterFolder(const std::wstring& folder, const MapsDatabaseRef_t& database);
void UnregisterFolders();
MapsDatabasePtr_t FindFolder(const std::wstring& folder);

}  // namespace mpl::test
