#pragma once
// User data (waypoints, routes, tracks) in the two forms the storage devices
// carry: the user-data container, a disk image whose partition "USERDATA"
// holds one ADM file per kind, and a GPX file written from a pruned copy of
// the database.

#include "DSK_Disk.h"
#include "DVX_DataTypes.h"
#include "GLO_Optional.h"
#include "THR_CancelRequested.h"
#include "THR_Progress.h"
#include "TUI_MessageBoxIntf.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wdb {
class Database_t;
}

namespace dvx {

// A new, empty database for a receive, as the waypoint preferences ask: their
// name prefix (trailing blanks cut) and their maximum name length.
std::unique_ptr<wdb::Database_t> NewDatabaseFromPreferences();

// Told just before each file of the container is read or written.
class AdmImagePhaseChangeIntf_t {
public:
    virtual void StartWaypoints() = 0;
    virtual void StartProximityWaypoints() = 0;
    virtual void StartRoutes() = 0;
    virtual void StartTracks() = 0;

protected:
    ~AdmImagePhaseChangeIntf_t() = default;
};

// Reads the asked-for kinds of a container file into the database, advancing
// the progress by 1 before and after. A damaged container (whatever part of
// it: image, directory, records, the records' content) shows 5771, one of a
// later format 5773 (warning icon), and the function returns with what was
// read before. A stop is glo::Terminate_t; failures to reach the file pass.
void ReadAdmFile(tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress, const thr::CancelRequested_t& cancel,
                 const std::wstring& path, const DataTypes_t& kinds, wdb::Database_t& database);

// Called inside a catch block: when the failure in flight is damage of a
// container's user data (its directory, its files, their records or the
// records' content), shows 5771, or 5773 for a file of a later format
// (warning icon), and returns true; any other failure returns false for the
// caller to rethrow. A damaged disk stream is the caller's to tell.
bool TellDamagedUserData(tui::MessageBoxIntf_t& messageBox);

// Reads the user-data partition of an open container: the only partition
// unless it holds the map set ("CHARTBAY.CBX", then nothing is read), or the
// second of two. Missing files are skipped; everything else passes.
void ReadAdmImage(thr::Progress_t& progress, AdmImagePhaseChangeIntf_t& phases, const dsk::DiskPtr_t& disk,
                  const DataTypes_t& kinds, wdb::Database_t& database);

// Writes a new container file of the asked-for kinds, sized to the capacity
// (when given and below 4 GB). When it cannot fit, 5747 names the destination
// and glo::ExitThread_t ends the worker. The container is written back before
// the function returns, so its failures are heard of.
void WriteAdmFile(tui::MessageBoxIntf_t& messageBox, const thr::CancelRequested_t& cancel,
                  const wdb::Database_t& database, const DataTypes_t& kinds, const std::wstring& destinationName,
                  const glo::Optional_t<std::uint64_t>& capacity, const std::wstring& path);

// The files of a user-data container for the asked-for kinds, made in
// memory from the database (no folder of the computer takes part, so none
// that is full can fail a send). Made once, before any container is looked
// at or touched: a send checks the room a map set image leaves and writes
// the same files.
class AdmFiles_t {
public:
    struct File_t;

    explicit AdmFiles_t(std::vector<File_t> files);
    AdmFiles_t(AdmFiles_t&&) noexcept;
    AdmFiles_t& operator=(AdmFiles_t&&) noexcept;
    ~AdmFiles_t();

    const std::vector<File_t>& GetFiles() const { return m_files; }

private:
    std::vector<File_t> m_files;
};

// Makes the files; a stop that the cancel functor reports ends the making
// with glo::Terminate_t.
AdmFiles_t BuildAdmFiles(const wdb::Database_t& database, const DataTypes_t& kinds,
                         const thr::CancelRequested_t& cancel);

// Lays out the user-data partition afresh and writes the files: a new
// partition in an empty container or beside a map set, else the one holding
// user data. When they do not fit, dsk::DiskFull_t comes before the
// partition is laid out afresh, so its old files are still there (a
// partition added for them exists only in the image's memory then, for the
// caller to drop with it).
void WriteAdmImage(thr::Progress_t& progress, AdmImagePhaseChangeIntf_t& phases, const AdmFiles_t& files,
                   const dsk::DiskPtr_t& disk);
// The same with the asked-for kinds' files made first, with no stop.
void WriteAdmImage(thr::Progress_t& progress, AdmImagePhaseChangeIntf_t& phases, const wdb::Database_t& database,
                   const DataTypes_t& kinds, const dsk::DiskPtr_t& disk);

// Whether WriteAdmImage would fit the files into the container image in the
// file: a map set image, say, before it replaces what a card holds. The file
// is not changed.
bool AdmImageFits(const std::wstring& imagePath, const thr::CancelRequested_t& cancel, const AdmFiles_t& files);

// The asked-for kinds as a GPX 1.1 file, from a copy pruned to them: routes
// keep exactly the waypoints they use when waypoints were not asked for.
// The file is replaced only once complete (gpxex::WriteDatabaseFile).
void WriteGpxFile(const wdb::Database_t& database, const DataTypes_t& kinds, const std::wstring& path);
void WriteGpxFile(const wdb::Database_t& database, const DataTypes_t& kinds, const std::wstring& path,
                  const thr::CancelRequested_t& cancel);

// Takes out of a database what was not asked for, in the order the
// receivers use.
void PruneToKinds(wdb::Database_t& database, const DataTypes_t& kinds);

}  // namespace dvx
