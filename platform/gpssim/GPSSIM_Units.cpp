// unity: alone (file-local names that another source of its target defines too)
#include "GPSSIM_Units.h"

#include "DEVSIM_Entry.h"
#include "GLO_Exception.h"

#include <algorithm>
#include <system_error>

namespace gpssim {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& why) { throw glo::Exception_t(__FILE__, __LINE__, why, std::string()); }

// Every function here that takes a unit's name builds its path through this check, so a name with
// a dot or a slash is refused before it can reach another file.
fs::path CheckedEntry(const std::string& name) {
    if (!devsim::IsValidEntryName(name)) {
        Fail("\"" + name + "\" is no device name (letters, digits, '-' and '_')");
    }
    return EntryPath(name);
}

fs::path ExistingUnit(const std::string& name) {
    const fs::path entry = CheckedEntry(name);
    if (!IsUnitEntry(entry)) {
        Fail("There is no GPS unit \"" + name + "\" in " + devsim::DeviceDirectory().string());
    }
    return entry;
}

}  // namespace

void CreateUnit(const std::string& name, const UnitEntry_t& entry, bool replace) {
    const fs::path path = CheckedEntry(name);
    std::error_code error;
    // A query that fails counts as "does not exist"; a device of whatever kind under this name
    // blocks creation unless replace is set.
    if (fs::exists(path, error) && !replace) {
        Fail("A device \"" + name + "\" exists already");
    }
    fs::create_directories(path.parent_path());
    fs::create_directories(FilesFolder(path));
    // Written last: the entry is what plugs the unit in, so a program that sees it finds the files
    // folder already there.
    WriteEntry(path, entry);
}

bool RemoveUnit(const std::string& name) {
    const fs::path path = CheckedEntry(name);
    if (!IsUnitEntry(path)) {
        return false;
    }
    std::error_code error;
    // The entry goes first, which unplugs the unit before its files disappear. A companion file
    // that was never made is no failure, and each removal runs whatever the one before it
    // reported.
    fs::remove(path, error);
    fs::remove_all(FilesFolder(path), error);
    fs::remove(TracePath(path), error);
    fs::remove(AvdPath(path), error);
    fs::path claim = path;
    // Appends to the file name itself, giving for "car" the "car.lock" that ClaimUnit holds while
    // the device file is open.
    claim += ".lock";
    fs::remove(claim, error);
    for (const std::uint16_t kind : {command::Proximity, command::Routes, command::Tracks, command::Waypoints,
                                     command::Categories}) {
        fs::remove(RecordsPath(path, kind), error);
    }
    // The regions it kept: NAME.region-ID.
    const std::string regions = path.filename().string() + ".region-";
    // The region IDs are not known here, so the folder is searched by prefix: for "car",
    // "car.region-5" goes and "car2.region-5" stays.
    for (const fs::directory_entry& item : fs::directory_iterator(path.parent_path(), error)) {
        if (item.path().filename().string().compare(0, regions.size(), regions) == 0) {
            fs::remove(item.path(), error);
        }
    }
    return true;
}

std::vector<std::string> ListUnits() {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened gives an empty loop, and so an empty list.
    for (const fs::directory_entry& item : fs::directory_iterator(devsim::DeviceDirectory(), error)) {
        const std::string name = item.path().filename().string();
        // The name check comes first and passes over companion files such as "car.lock".
        if (devsim::IsValidEntryName(name) && item.is_regular_file(error) && IsUnitEntry(item.path())) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

UnitEntry_t GetUnit(const std::string& name) {
    // The unit can be removed between the check and the read, hence the second test.
    const std::optional<UnitEntry_t> entry = ReadEntry(ExistingUnit(name));
    if (!entry) {
        Fail("The GPS unit \"" + name + "\" went away");
    }
    return *entry;
}

void SetUnit(const std::string& name, const UnitEntry_t& entry) { WriteEntry(ExistingUnit(name), entry); }

void PutFile(const std::string& name, const fs::path& source, const std::string& unitFileName) {
    const fs::path entry = ExistingUnit(name);
    if (!IsValidUnitFileName(unitFileName)) {
        Fail("\"" + unitFileName + "\" is no file name of a unit");
    }
    fs::create_directories(FilesFolder(entry));
    std::error_code error;
    fs::copy_file(source, FilesFolder(entry) / unitFileName, fs::copy_options::overwrite_existing, error);
    if (error) {
        Fail("Cannot copy " + source.string() + ": " + error.message());
    }
}

void PutRecords(const std::string& name, std::uint16_t kind, const Records_t& records) {
    // An unknown unit fails inside ExistingUnit with its own message; this one covers a wrong kind
    // or a failed save.
    if (!IsRecordsCommand(kind) || !SaveRecords(ExistingUnit(name), kind, records)) {
        Fail("Cannot keep the records of command " + std::to_string(kind) + " for " + name);
    }
}

std::optional<Records_t> GetRecords(const std::string& name, std::uint16_t kind) {
    return LoadRecords(ExistingUnit(name), kind);
}

}  // namespace gpssim
