/*
 * Moves waypoints, routes and tracks between a database and two kinds of file: the ADM container,
 * a disk image with partitions and a root directory, and GPX. A container is written in two
 * stages: BuildAdmFiles makes each file in memory, then WriteAdmImage chooses the partition,
 * checks the room, formats and copies. Reading chooses the partition by the matching rule and
 * feeds the files it finds to one reader. ReadAdmFile and WriteAdmFile do this for a path and tell
 * the user of damage or lack of room. GPX export prunes a copy of the database to the wanted kinds
 * first.
 */
#include "DVX_UserData.h"

#include "ADM_Exception.h"
#include "ADM_FileReader.h"
#include "ADM_FileWriter.h"
#include "DSK_Directory.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "DSK_Geometry.h"
#include "DSK_PartitionParams.h"
#include "FIL_File.h"
#include "FIL_FileError.h"
#include "GLO_Exception.h"
#include "GPXEX_DocumentIntf.h"
#include "MPL_FileMedia.h"
#include "WDB_Database.h"
#include "WDB_WaypointPreferences.h"
#include "WIN_Utilities.h"
#include "XML_XercesInit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace dvx {

std::unique_ptr<wdb::Database_t> NewDatabaseFromPreferences() {
    // The prefix and the longest name are looked up at each call, so a new database follows the
    // preferences of that moment.
    const wdb::WaypointPreferences_t& preferences = wdb::WaypointPreferences_t::Instance();
    return std::make_unique<wdb::Database_t>(preferences.GetNamePrefix(), preferences.GetMaxNameLength());
}

namespace {

const wchar_t* const kPartitionName = L"USERDATA";
// Marks a partition as a map set's. It is only looked for here, not written.
const wchar_t* const kMapSetFile = L"CHARTBAY.CBX";
const wchar_t* const kWaypointsFile = L"USERDATA.WPT";
const wchar_t* const kProximityFile = L"USERDATA.PRX";
const wchar_t* const kRoutesFile = L"USERDATA.RTE";
const wchar_t* const kTracksFile = L"USERDATA.TRK";
constexpr std::uint32_t kWarning = 48;

// For the calls that work on a path, where no one is shown which kind is being moved.
class NoPhases_t : public AdmImagePhaseChangeIntf_t {
public:
    void StartWaypoints() override {}
    void StartProximityWaypoints() override {}
    void StartRoutes() override {}
    void StartTracks() override {}
};

void Show(tui::MessageBoxIntf_t& messageBox, std::uint32_t number, const std::wstring& argument) {
    const win::ResourceString_t text(number, __FILE__, __LINE__);
    // An empty argument means that the text has no place to fill, so it is shown unformatted.
    messageBox.Show(argument.empty() ? text.GetText() : text.Format1(argument, __FILE__, __LINE__), kWarning, 0);
}

// The user is told before the throw, as the exception carries no text. WriteAdmFile relies on this
// not returning: after its first catch it uses a geometry that would otherwise be unset.
[[noreturn]] void NoRoom(tui::MessageBoxIntf_t& messageBox, const std::wstring& destinationName) {
    Show(messageBox, 5747, destinationName);
    throw glo::ExitThread_t();
}

// The only partition holds a map set when one of its files is named exactly so.
bool HoldsMapSet(dsk::PrivPartition_t& partition) {
    // Looks at the root directory only, not into folders below it.
    for (dsk::File_t& file : *partition.GetRootDirectory()) {
        if (file.GetName() == kMapSetFile) {
            return true;
        }
    }
    return false;
}

// A single partition is user data unless it holds a map set. With two, the second is taken by its
// position, without a look at the first. No partition, or more than two, means there is nothing to
// read, which is a null pointer and not an error.
dsk::PrivPartition_t* PartitionToRead(dsk::Disk_t& disk) {
    switch (disk.GetPartitionCount()) {
    case 1: {
        dsk::PrivPartition_t* only = disk.GetPartition(0);
        return HoldsMapSet(*only) ? nullptr : only;
    }
    case 2: return disk.GetPartition(1);
    default: return nullptr;
    }
}

dsk::PrivPartition_t* CreateUserDataPartition(dsk::Disk_t& disk) {
    // A map set partition may take up the whole disk, and trimming it is what can free sectors.
    // The count is asked for again below because the trim changes it.
    if (disk.GetFreeSectors() == 0) {
        disk.TrimLastPartition();
    }
    return disk.CreatePartition(kPartitionName, dsk::PartitionSize_t(disk.GetFreeSectors()), true);
}

// Has to agree with PartitionToRead, or written data would not be found again. A lone map set gets
// a second partition, which the reader then takes as number 1; a lone user data partition is used
// again. More than two is an assertion here, while the reader just finds nothing. The call can
// change the disk's layout, even when nothing is written afterwards.
dsk::PrivPartition_t* PartitionToWrite(dsk::Disk_t& disk) {
    switch (disk.GetPartitionCount()) {
    case 0: return disk.CreatePartition(kPartitionName, dsk::PartitionSize_t(disk.GetFreeSectors()), true);
    case 1: {
        dsk::PrivPartition_t* first = disk.GetPartition(0);
        return HoldsMapSet(*first) ? CreateUserDataPartition(disk) : first;
    }
    case 2: return disk.GetPartition(1);
    default: throw glo::Assert_t(__FILE__, __LINE__);
    }
}

void ReadFileOf(const wchar_t* name, dsk::Directory_t& root, const dsk::DiskPtr_t& disk, adm::FileReader_t& reader,
                thr::Progress_t& progress) {
    glo::AutoPtr_t<dsk::File_t> file;
    try {
        // A container need not hold every kind, so a missing file leaves the database as it is.
        file.Reset(new dsk::File_t(name, root, dsk::File_t::ModeRead, disk));
    } catch (const fil::FileNotFound_t&) {
        return;
    }
    // Outside the try block, so that a failure while reading is not taken for a missing file.
    reader.Read(*file, progress);
}

// A file of the container made in memory: its size is known before the
// partition is touched, and a full folder on the computer cannot fail the
// send.
class MemoryFile_t : public fil::FileIntf_t {
public:
    // Moves the bytes out without resetting the position, so the object is finished with after
    // this call.
    std::vector<std::uint8_t> TakeBytes() { return std::move(m_bytes); }

    std::uint32_t GetSize() const override { return static_cast<std::uint32_t>(m_bytes.size()); }
    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        // The inner minimum keeps the unsigned subtraction from wrapping when the position is past
        // the end. With 10 bytes, a request for 5 at position 7 gets 3, and at position 12 gets 0.
        const std::uint32_t got = std::min(count, GetSize() - std::min(m_position, GetSize()));
        std::copy_n(m_bytes.begin() + m_position, got, static_cast<std::uint8_t*>(buffer));
        m_position += got;
        return got;
    }
    void Write(const void* buffer, std::uint32_t count) override {
        // Added in 64 bits because the sum can pass what GetSize and Tell can express: 0xFFFFFFF0
        // plus 0x20 is 0x100000010 and is refused, where 32 bits would give 0x10.
        if (std::uint64_t{m_position} + count > 0xFFFFFFFFu) {
            throw fil::FileError_t(__FILE__, __LINE__, std::wstring());
        }
        // Grows but does not shrink: writing 4 bytes at position 4 of a 100-byte file leaves 100
        // bytes. A gap left by a seek past the end is filled with zeros by the resize.
        if (m_position + count > m_bytes.size()) {
            m_bytes.resize(m_position + count);
        }
        std::copy_n(static_cast<const std::uint8_t*>(buffer), count, m_bytes.begin() + m_position);
        m_position += count;
    }
    std::uint32_t Tell() const override { return m_position; }
    void Skip(std::int32_t delta) override { Seek(static_cast<std::uint32_t>(std::int64_t{m_position} + delta)); }
    // No check against the size: a position past the end is allowed and takes effect at the next
    // write.
    void Seek(std::uint32_t position) override { m_position = position; }
    // Lends the unread bytes without copying them or moving the position. With 10 bytes at
    // position 4 it returns 6 and sets the index to 5. At the end it returns 0 with a null pointer
    // and leaves the index alone. A later write that grows the file can make the pointer invalid.
    std::uint32_t GetReadWindow(const std::uint8_t*& data, std::uint32_t* index) override {
        if (m_position >= m_bytes.size()) {
            data = nullptr;
            return 0;
        }
        data = m_bytes.data() + m_position;
        if (index != nullptr) {
            *index = m_position + 1;
        }
        return GetSize() - m_position;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_position = 0;
};

// A progress whose every step looks for a stop.
class StoppableProgress_t : public thr::Progress_t {
public:
    // Keeps a reference only, so the cancel object has to outlive the progress.
    explicit StoppableProgress_t(const thr::CancelRequested_t& cancel) : thr::Progress_t(0), m_cancel(cancel) {}
    void Advance(std::uint32_t delta) override {
        thr::Progress_t::Advance(delta);
        StopIfAsked();
    }
    // Leaves by exception, which is how a stop gets out of the middle of a writer that knows
    // nothing of cancelling. It is also called directly before each file, so that a file whose
    // writer makes no step is still preceded by a check.
    void StopIfAsked() const {
        if (m_cancel.IsCancelRequested()) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
    }

private:
    const thr::CancelRequested_t& m_cancel;
};

// For the WriteAdmImage overload whose callers have nothing to cancel with.
class NeverStop_t : public thr::CancelRequested_t {
public:
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new NeverStop_t);
    }
    bool IsCancelRequested() const override { return false; }
};

using FileWrite_t = void (adm::FileWriter_t::*)(fil::FileIntf_t&, thr::Progress_t&);

}  // namespace

// One file of the container: its name, the phase that announces it, its bytes.
struct AdmFiles_t::File_t {
    // Points at one of the constants above and is not owned.
    const wchar_t* name;
    // Kept with the bytes because the phase is announced when the file is copied into the
    // container, not when it is made.
    void (AdmImagePhaseChangeIntf_t::*start)();
    std::vector<std::uint8_t> bytes;
};

// This and the members below are defined here because File_t is complete only in this source, and
// a vector of it cannot be moved or destroyed without that.
AdmFiles_t::AdmFiles_t(std::vector<File_t> files) : m_files(std::move(files)) {}
AdmFiles_t::AdmFiles_t(AdmFiles_t&&) noexcept = default;
AdmFiles_t& AdmFiles_t::operator=(AdmFiles_t&&) noexcept = default;
AdmFiles_t::~AdmFiles_t() = default;

// The order of the files made here is the order in which they are later announced and copied. A
// stop leaves as glo::Terminate_t and drops the files made so far; no container has been touched
// by then.
AdmFiles_t BuildAdmFiles(const wdb::Database_t& database, const DataTypes_t& kinds,
                         const thr::CancelRequested_t& cancel) {
    adm::FileWriter_t writer(database);
    std::vector<AdmFiles_t::File_t> files;
    StoppableProgress_t progress(cancel);
    // Makes one file with the shared writer and moves its bytes into the list without a second
    // copy.
    const auto build = [&](const wchar_t* name, void (AdmImagePhaseChangeIntf_t::*start)(), FileWrite_t write) {
        progress.StopIfAsked();
        MemoryFile_t made;
        (writer.*write)(made, progress);
        files.push_back(AdmFiles_t::File_t{name, start, made.TakeBytes()});
    };
    if (HasWaypoints(kinds)) {
        build(kWaypointsFile, &AdmImagePhaseChangeIntf_t::StartWaypoints, &adm::FileWriter_t::WriteWaypoints);
        // The proximity file is left out when there is nothing for it, whereas the other kinds get
        // their file whenever they are asked for.
        if (!database.HasNoProximityWaypoints()) {
            build(kProximityFile, &AdmImagePhaseChangeIntf_t::StartProximityWaypoints,
                  &adm::FileWriter_t::WriteProximityWaypoints);
        }
    }
    if (HasRoutes(kinds)) {
        build(kRoutesFile, &AdmImagePhaseChangeIntf_t::StartRoutes, &adm::FileWriter_t::WriteRoutes);
    }
    if (HasTracks(kinds)) {
        build(kTracksFile, &AdmImagePhaseChangeIntf_t::StartTracks, &adm::FileWriter_t::WriteTracks);
    }
    return AdmFiles_t(std::move(files));
}

namespace {

// Whether the made files fit into the partition once it is formatted.
bool FitAfterFormat(const dsk::PrivPartition_t& partition, const AdmFiles_t& files) {
    std::vector<std::uint32_t> sizes;
    for (const AdmFiles_t::File_t& made : files.GetFiles()) {
        // The cast loses nothing, since MemoryFile_t refuses to grow past 32 bits. Each size is
        // passed separately and not as a sum.
        sizes.push_back(static_cast<std::uint32_t>(made.bytes.size()));
    }
    return partition.FitsAfterFormat(sizes);
}

// A container image file for a look at its layout: read from the file, its
// changes made in memory only.
class LookingMedia_t : public dsk::Media_t {
public:
    explicit LookingMedia_t(const dsk::MediaPtr_t& file) : m_file(file) {}

    std::uint32_t GetSize() override { return m_file->GetSize(); }
    // A dropped write is not seen by a later Read, so this serves only for a look at the layout
    // the disk object keeps, not for storing files.
    void Write(const void*, std::uint32_t) override {}
    std::uint32_t Read(void* data, std::uint32_t count) override { return m_file->Read(data, count); }
    void Seek(std::uint32_t position) override { m_file->Seek(position); }
    std::wstring GetName() const override { return m_file->GetName(); }
    // Claims to be writable because PartitionToWrite may trim or create a partition on the disk
    // above it.
    bool IsReadOnly() const override { return false; }

private:
    dsk::MediaPtr_t m_file;
};

// Copies a made file into the container, advancing the progress by its bytes.
void CopyIntoImage(const AdmFiles_t::File_t& made, dsk::Directory_t& root, const dsk::DiskPtr_t& disk,
                   thr::Progress_t& progress) {
    const std::vector<std::uint8_t>& bytes = made.bytes;
    // Set anew for each file, so the progress runs from nothing to the file's size once per phase.
    progress.SetRange(static_cast<std::uint32_t>(bytes.size()), true);
    dsk::File_t target(made.name, root, dsk::File_t::ModeWrite, disk);
    constexpr std::size_t kChunk = 64 * 1024;
    // 150,000 bytes go as 65,536, 65,536 and 18,928. An empty file is opened above but gets no
    // write.
    for (std::size_t done = 0; done < bytes.size(); done += kChunk) {
        const auto count = static_cast<std::uint32_t>(std::min(kChunk, bytes.size() - done));
        target.Write(bytes.data() + done, count);
        progress.Advance(count);
    }
}

}  // namespace

void ReadAdmImage(thr::Progress_t& progress, AdmImagePhaseChangeIntf_t& phases, const dsk::DiskPtr_t& disk,
                  const DataTypes_t& kinds, wdb::Database_t& database) {
    dsk::PrivPartition_t* partition = PartitionToRead(*disk);
    // Returns without a phase call and with the database unchanged, so a container without user
    // data reads as an empty one.
    if (partition == nullptr) {
        return;
    }
    dsk::Directory_t& root = *partition->GetRootDirectory();
    adm::FileReader_t reader(database);
    if (HasWaypoints(kinds)) {
        // Proximity waypoints are read first, although they are written second. Files are found by
        // name, so their order in the container does not matter.
        phases.StartProximityWaypoints();
        ReadFileOf(kProximityFile, root, disk, reader, progress);
        phases.StartWaypoints();
        ReadFileOf(kWaypointsFile, root, disk, reader, progress);
    }
    if (HasRoutes(kinds)) {
        phases.StartRoutes();
        ReadFileOf(kRoutesFile, root, disk, reader, progress);
    }
    if (HasTracks(kinds)) {
        phases.StartTracks();
        ReadFileOf(kTracksFile, root, disk, reader, progress);
    }
}

void ReadAdmFile(tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress, const thr::CancelRequested_t& cancel,
                 const std::wstring& path, const DataTypes_t& kinds, wdb::Database_t& database) {
    try {
        const dsk::MediaPtr_t media(new mpl::FileMedia_t(path, true, std::wstring(), cancel));
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8));
        // The caller's progress gets two steps in all, one for the opened container and one for
        // the finished read. The finer steps go to the local progress below, so they cannot
        // overrun the caller's range.
        progress.Advance(1);
        thr::Progress_t own(0);
        NoPhases_t phases;
        ReadAdmImage(own, phases, disk, kinds, database);
        progress.Advance(1);
    } catch (const dsk::BadStream_t&) {
        // Once told, the damage counts as handled and the method returns normally, without the
        // second step. What was read before the damage stays in the database.
        Show(messageBox, 5771, std::wstring());
    } catch (...) {
        if (!TellDamagedUserData(messageBox)) {
            // Anything that is not damage, such as a stop, goes on to the caller as it came.
            throw;
        }
    }
}

// To be called only from inside a catch block: the bare throw raises the exception being handled
// again to sort it by type, and with none active it ends the program. True means the user has been
// told; false means the type is not one of these, and the caller can still rethrow the original.
bool TellDamagedUserData(tui::MessageBoxIntf_t& messageBox) {
    try {
        throw;
    } catch (const fil::BadFilePosition_t&) {
        Show(messageBox, 5771, std::wstring());
    } catch (const adm::InvalidFileFormat_t&) {
        Show(messageBox, 5771, std::wstring());
    } catch (const adm::VersionMismatch_t&) {
        Show(messageBox, 5773, win::ApplicationInfo_t::Get().GetProductName());
    } catch (const glo::OutOfRange_t&) {
        // A header time or a position no valid file holds.
        Show(messageBox, 5771, std::wstring());
    } catch (const fil::BadFile_t&) {
        // A directory entry that is no directory.
        Show(messageBox, 5771, std::wstring());
    } catch (const wdb::BadStream_t&) {
        Show(messageBox, 5771, std::wstring());
    } catch (const wdb::KeyNotFound_t&) {
        // A route over a waypoint the file does not hold.
        Show(messageBox, 5771, std::wstring());
    } catch (const wdb::InvalidRoute_t&) {
        Show(messageBox, 5771, std::wstring());
    } catch (...) {
        return false;
    }
    return true;
}

bool AdmImageFits(const std::wstring& imagePath, const thr::CancelRequested_t& cancel, const AdmFiles_t& files) {
    const dsk::MediaPtr_t file(new mpl::FileMedia_t(imagePath, true, std::wstring(), cancel));
    // The file is open for reading only and the layer above drops writes, so the partition chosen
    // or created for this answer leaves the file as it was.
    const dsk::DiskPtr_t disk(new dsk::Disk_t(dsk::MediaPtr_t(new LookingMedia_t(file)), 8));
    try {
        // Uses the same choice of partition and the same check as WriteAdmImage, so both come to
        // the same answer for the same files.
        return FitAfterFormat(*PartitionToWrite(*disk), files);
    } catch (const dsk::DiskFull_t&) {
        return false;  // not even a partition beside the map set
    }
}

void WriteAdmImage(thr::Progress_t& progress, AdmImagePhaseChangeIntf_t& phases, const wdb::Database_t& database,
                   const DataTypes_t& kinds, const dsk::DiskPtr_t& disk) {
    // The files are all made before the other overload is entered, so a failure while making them
    // leaves the disk alone.
    WriteAdmImage(progress, phases, BuildAdmFiles(database, kinds, NeverStop_t()), disk);
}

void WriteAdmImage(thr::Progress_t& progress, AdmImagePhaseChangeIntf_t& phases, const AdmFiles_t& files,
                   const dsk::DiskPtr_t& disk) {
    dsk::PrivPartition_t* partition = PartitionToWrite(*disk);
    // Formatting drops the partition's old files: a container that cannot
    // hold the new ones is refused while the old ones are still there.
    if (!FitAfterFormat(*partition, files)) {
        throw dsk::DiskFull_t(__FILE__, __LINE__);
    }
    partition->Format();
    // Fetched after the format, so that it is the directory of the fresh partition.
    dsk::Directory_t& root = *partition->GetRootDirectory();
    for (const AdmFiles_t::File_t& made : files.GetFiles()) {
        (phases.*made.start)();
        CopyIntoImage(made, root, disk, progress);
    }
}

void WriteAdmFile(tui::MessageBoxIntf_t& messageBox, const thr::CancelRequested_t& cancel,
                  const wdb::Database_t& database, const DataTypes_t& kinds, const std::wstring& destinationName,
                  const glo::Optional_t<std::uint64_t>& capacity, const std::wstring& path) {
    const dsk::MediaPtr_t media(new mpl::FileMedia_t(path, false, std::wstring(), cancel));
    // The container's size is held in 32 bits. A capacity of 512 MiB is used as it is, while 8
    // GiB, or none known, becomes 0xFFFFFFFF.
    const std::uint32_t size = capacity.IsSet() && capacity.Get() < (std::uint64_t{1} << 32)
                                   ? static_cast<std::uint32_t>(capacity.Get())
                                   : 0xFFFFFFFFu;
    // Optional so that it can be made inside the try block and used after it.
    glo::Optional_t<dsk::Geometry_t> geometry;
    try {
        geometry = dsk::Geometry_t(size);
    } catch (const glo::OutOfRange_t&) {
        NoRoom(messageBox, destinationName);
    }
    try {
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 32, geometry.Get(), false));
        thr::Progress_t own(0);
        NoPhases_t phases;
        // The files are built with the caller's cancel, so a stop can end the building; the steps
        // of the copy go to a progress that looks for none.
        WriteAdmImage(own, phases, BuildAdmFiles(database, kinds, cancel), disk);
        // Written back here, so that a failed write is heard of.
        disk->Flush();
    } catch (const dsk::DiskFull_t&) {
        NoRoom(messageBox, destinationName);
    } catch (const dsk::RootDirFull_t&) {
        // A container so small that not even its directory fits.
        NoRoom(messageBox, destinationName);
    }
}

// Works in place and drops data, so the exports hand it a copy.
void PruneToKinds(wdb::Database_t& database, const DataTypes_t& kinds) {
    const bool waypoints = HasWaypoints(kinds);
    const bool routes = HasRoutes(kinds);
    if (!waypoints && !routes) {
        database.ClearWaypoints();
    } else if (!waypoints) {
        // Routes need their waypoints even when waypoints were not asked for. Of 10 waypoints with
        // one route over 3 of them, those 3 stay.
        database.EraseWaypointsNotInRoutes();
    } else if (!routes) {
        database.ClearRoutes();
    }
    if (!HasTracks(kinds)) {
        database.ClearTracks();
    }
}

void WriteGpxFile(const wdb::Database_t& database, const DataTypes_t& kinds, const std::wstring& path) {
    // The export builds its document before anything else has started the
    // parser library in a worker that writes GPX first.
    const xml::XercesInit_t xerces;
    // The caller's database is const and has to keep the kinds that the pruning removes.
    wdb::Database_t copy(database);
    PruneToKinds(copy, kinds);
    gpxex::WriteDatabaseFile(path, copy);
}

void WriteGpxFile(const wdb::Database_t& database, const DataTypes_t& kinds, const std::wstring& path,
                  const thr::CancelRequested_t& cancel) {
    // Declared first and so destroyed last, which keeps the parser library running until the
    // export is done.
    const xml::XercesInit_t xerces;
    wdb::Database_t copy(database);
    PruneToKinds(copy, kinds);
    gpxex::WriteDatabaseFile(path, copy, cancel);
}

}  // namespace dvx
