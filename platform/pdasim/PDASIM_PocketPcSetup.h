#pragma once
// Setting up and looking into the simulated Pocket PC's folder (README.md),
// for the tests and the pdasim tool: what the handheld holds, its faults,
// its file system and the trace of the calls it answered.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pdasim {

struct PocketPcLocation_t {
    std::uint32_t kind = 1;
    std::uint32_t used = 0;
    std::uint32_t free = 0;
    std::string name;
    std::string path;
};

class PocketPcSetup_t {
public:
    // The handheld in PocketPcFolder(), or in that folder.
    PocketPcSetup_t();
    explicit PocketPcSetup_t(std::filesystem::path folder);

    const std::filesystem::path& GetFolder() const { return m_folder; }

    // Cradles a handheld of the interface version with a unit description;
    // what it held before stays.
    void Install(std::uint32_t version) const;
    // Takes the handheld away, with all it held.
    void Remove() const;
    void SetVersion(std::uint32_t version) const;
    void SetUnit(const std::string& description, std::uint32_t software, std::uint32_t product,
                 std::uint32_t unitId) const;
    void AddLocation(const PocketPcLocation_t& location) const;
    void ClearLocations() const;
    // Tokens such as "A100" or "D110".
    void SetCapabilities(const std::vector<std::string>& tokens) const;
    // At most 16 names.
    void SetCategories(const std::vector<std::string>& names) const;
    void SetFree(const std::string& folder, std::uint64_t bytes) const;
    // The location's user-data file, copied from a local file.
    void SetUserData(const std::string& location, const std::filesystem::path& source) const;
    // One fault; an empty answer clears it.
    void SetFault(const std::string& key, const std::string& answer) const;

    // The handheld's file system: a handheld path ("\\Storage Card\\a.img")
    // to the host file beneath files/; ".." is refused (std::invalid_argument).
    std::filesystem::path HostPath(const std::string& handheldPath) const;
    void PutFile(const std::filesystem::path& source, const std::string& handheldPath) const;
    void GetFile(const std::string& handheldPath, const std::filesystem::path& target) const;
    // The entries of a handheld folder: name, a trailing "\\" for folders.
    std::vector<std::string> List(const std::string& handheldPath) const;

    // What the PDA program exports when started with "-entergpxexport": the
    // handheld file it writes (empty at once), the content it fills it with
    // after the delay in milliseconds.
    void SetExport(const std::string& handheldPath, const std::filesystem::path& content,
                   std::uint32_t delay) const;
    // The programs started on the handheld: path, a tab, the command line.
    std::vector<std::string> ReadPrograms() const;

    void WriteFile(const std::string& name, const std::string& text) const;
    std::vector<std::string> ReadTrace() const;
    void ClearTrace() const;
    // The names of the waypoint records and tracks the handheld holds.
    std::vector<std::string> Records(const std::string& folder) const;

private:
    std::filesystem::path m_folder;
};

}  // namespace pdasim
