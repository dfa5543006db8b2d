// The room an install needs: everything a run writes is counted before its
// first write, on the file system it goes to, so that a lack of room is
// told before anything is written.

#include "InstallerRun.h"

#include "SetupText.h"
#include "RegistryAccess.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace installrun {

using setuptext::Native;
using setuptext::Wide;

// The nearest existing folder of a path: where its file system is asked.
std::string ExistingFolderOf(std::string path) {
    struct stat info {};
    while (!path.empty() && ::stat(path.c_str(), &info) != 0) {
        const std::size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    }
    return path;
}

// Everything the run writes is counted before its first write, on the
// file system it goes to, so that a lack of room is told before anything
// is written. Every file is written beside the one in its place, which
// stays as a backup until the install is through (a re-install leaves
// the files that are as the package has them alone): its blocks, those
// that map a longer file (extent or indirect blocks), and a file record
// for it and one for setting the old file aside. A new folder takes a
// block and a record, and each folder that gains names may grow by a
// block. The registry's hive is written anew beside itself, with the
// record of the run and the registration. Records count only where the
// file system has a fixed number of them.
bool CInstallRun::CheckRoom() {
    const std::vector<CPackageEntry>& entries = m_archive->Entries();
    m_unchanged.assign(entries.size(), false);
    std::vector<std::pair<std::string, std::uint64_t>> writes;  // file, bytes
    m_planned = m_manifest;                                      // as it will be written
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].folder) {
            continue;
        }
        const std::string path = m_target + "/" + entries[i].path;
        m_unchanged[i] = m_request.reinstall && IsAsInstalled(path, entries[i], m_sha[i]);
        if (!m_unchanged[i]) {
            writes.emplace_back(path, entries[i].size);
        }
        m_planned.files.push_back({entries[i].size, m_sha[i], path});
    }
    for (const auto& [path, bytes] : Shortcuts()) {
        writes.emplace_back(path, bytes.size());
        m_planned.files.push_back({bytes.size(), Sha256(bytes), path});
    }
    // The folders it will make are recorded in it.
    const std::set<std::string> newFolders = NewFolders();
    for (const std::string& path : newFolders) {
        if (std::find(m_planned.folders.begin(), m_planned.folders.end(), path) == m_planned.folders.end()) {
            m_planned.folders.push_back(path);
        }
    }
    const std::string plannedText = m_planned.Text();
    writes.emplace_back(ManifestPath(), plannedText.size());

    struct Room {
        std::string folder;  // where the file system was asked
        std::uint64_t block = 0;
        std::uint64_t freeBlocks = 0;
        std::uint64_t freeRecords = 0;
        bool countsRecords = false;
        std::uint64_t blocks = 0;
        std::uint64_t records = 0;
    };
    std::map<dev_t, Room> rooms;
    std::set<std::string> growing;  // folders that gain names
    const auto roomOf = [&](const std::string& path) -> Room* {
        const std::string folder = ExistingFolderOf(path);
        struct stat info {};
        struct statvfs space {};
        if (::stat(folder.c_str(), &info) != 0 || ::statvfs(folder.c_str(), &space) != 0) {
            return nullptr;  // the writes will tell
        }
        Room& room = rooms[info.st_dev];
        if (room.folder.empty()) {
            room.folder = folder;
            room.block = space.f_frsize > 0 ? space.f_frsize : 1;
            room.freeBlocks = space.f_bavail;
            room.countsRecords = space.f_files > 0;
            room.freeRecords = space.f_favail;
        }
        return &room;
    };
    const auto parentOf = [](const std::string& path) {
        return path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    };
    const auto addFile = [&](const std::string& path, std::uint64_t bytes) {
        Room* room = roomOf(parentOf(path));
        if (room == nullptr) {
            return;
        }
        const std::uint64_t blocks = (bytes + room->block - 1) / room->block;
        room->blocks += blocks + (blocks > 4 ? (blocks + 339) / 340 : 0);
        struct stat info {};
        room->records += ::lstat(path.c_str(), &info) == 0 ? 2 : 1;
        growing.insert(parentOf(path));
    };
    const auto addFolder = [&](const std::string& path) {
        if (Room* room = roomOf(parentOf(path))) {
            room->blocks += 1;
            room->records += 1;
            growing.insert(parentOf(path));
        }
    };
    for (const auto& [path, bytes] : writes) {
        addFile(path, bytes);
    }
    for (const std::string& path : newFolders) {
        addFolder(path);
    }
    // The hive: written anew with the record (in escaped form, at most
    // about twice the text) and the registration, into folders made for
    // it where there are none, with its lock file. Each write makes the
    // new hive as a ".part" file beside the one in its place and renames
    // it over that: a hive that is not there yet stands beside its first
    // version from its second write on, which takes a file record and
    // blocks of its own.
    const std::string hive = setupregistry::HiveFile(m_hive);
    if (!hive.empty()) {
        struct stat info {};
        const bool exists = ::stat(hive.c_str(), &info) == 0;
        const std::uint64_t size = exists ? static_cast<std::uint64_t>(info.st_size) : 0;
        for (std::string folder = parentOf(hive); folder.size() > 1 && ::lstat(folder.c_str(), &info) != 0;
             folder = parentOf(folder)) {
            addFolder(folder);
        }
        const std::uint64_t written = size + 2 * plannedText.size() + 8 * m_target.size() + 4096;
        addFile(hive, written);
        if (Room* room = roomOf(parentOf(hive))) {
            room->records += 1;  // the lock file
            if (!exists) {
                room->records += 1;
                room->blocks += (written + room->block - 1) / room->block;
            }
        }
    }
    for (const std::string& folder : growing) {
        if (Room* room = roomOf(folder)) {
            room->blocks += 1;
        }
    }
    for (const auto& [device, room] : rooms) {
        if (room.freeBlocks < room.blocks) {
            return Fail(L"There is not enough room in \"" + Wide(room.folder) + L"\": the program needs " +
                            std::to_wstring(room.blocks * room.block) + L" bytes, " +
                            std::to_wstring(room.freeBlocks * room.block) + L" are free.",
                        ERROR_DISK_FULL);
        }
        if (room.countsRecords && room.freeRecords < room.records) {
            return Fail(L"There is not enough room in \"" + Wide(room.folder) + L"\": the program needs " +
                            std::to_wstring(room.records) + L" new files and folders, room for " +
                            std::to_wstring(room.freeRecords) + L" is left.",
                        ERROR_DISK_FULL);
        }
    }
    return true;
}

}  // namespace installrun
