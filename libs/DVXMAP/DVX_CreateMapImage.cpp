/*
 * Turns a selection of maps into one disk image file, and stops with a message to the user when
 * the set cannot be made. Control runs from cheap to costly: sizes are estimated and compared with
 * free disk space and the destination's capacity, then every map is checked, then the trimmed
 * subfiles are built in a private work folder, and last the image container is opened and filled
 * by MapBuilder_t. Each refusal ends in glo::ExitThread_t. The outer wrapper turns failures of the
 * selected products into messages, while disk, capacity and memory failures are told inside the
 * build, where the limits are known.
 */
#include "DVX_CreateMapImage.h"

#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "DSK_Geometry.h"
#include "DVX_MapBuilder.h"
#include "DVXMAP_MapSetCheck.h"
#include "DVXMAP_SubfileBuilders.h"
#include "GLO_Exception.h"
#include "MPL_FileMedia.h"
#include "TDB_Exception.h"
#include "THR_CancelRequested.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <system_error>

namespace dvx {

namespace {

// Stands in for a missing capacity or one of 4 GB and more, because dsk::Geometry_t is given its
// size in 32 bits.
constexpr std::uint64_t kLargestSize = 0xFFFFFFFFu;

// A block is 2^E2 sectors of 512 bytes, hence the shift by 9 + E2: 100 blocks with an E2 of 3 give
// 100 << 12 = 409600 bytes. The count is widened before the shift so that the shift itself cannot
// wrap in 32 bits.
std::uint32_t ContainerSize(const std::vector<std::uint32_t>& sizes) {
    const dsk::PartitionParams_t params(sizes);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(params.GetBlockCount()) << (9 + params.GetE2()));
}

// Never returns, and callers rely on it: values set in a try block are used afterwards without a
// further test. When it is called from a catch handler, the new exception leaves the whole try
// statement and is not seen by the handlers beside it.
[[noreturn]] void Refuse(tui::MessageBoxIntf_t& messageBox, const std::wstring& text) {
    messageBox.Show(text, tui::MbIconExclamation | tui::MbOk, 0);
    throw glo::ExitThread_t();
}

std::wstring Message1(std::uint32_t number, const std::wstring& argument) {
    return win::ResourceString_t(number, __FILE__, __LINE__).Format1(argument, __FILE__, __LINE__);
}

// A folder of the build's own beneath the program's private work folder, so
// that two builds never share their NNNNNNNN.MDR/.SRT/.TRF files.
class BuildFolder_t {
public:
    BuildFolder_t() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a modifiable
        // string and holds the real folder name only after the call. If it fails, the constructor
        // throws and the destructor does not run, as there is no folder to remove.
        std::string pattern =
            (win::HostPath(win::GetProgramWorkFolder()) / "mapset-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw glo::FileError_t(__FILE__, __LINE__, win::WidePath(pattern));
        }
        m_path = std::filesystem::path(pattern);
    }
    // Removes the folder with whatever is still in it, the scratch file included. The error code
    // overload is used because this also runs while an exception unwinds, when a second one would
    // end the program.
    ~BuildFolder_t() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would delete the folder while the other object still uses it.
    BuildFolder_t(const BuildFolder_t&) = delete;
    BuildFolder_t& operator=(const BuildFolder_t&) = delete;

    std::wstring Path() const { return win::WidePath(m_path); }
    std::wstring File(const wchar_t* name) const { return win::WidePath(m_path / win::HostPath(name)); }

private:
    std::filesystem::path m_path;
};

}  // namespace

std::uint32_t EstimateMapImageSize(const wdb::Database_t& selection, const std::wstring& scratchPath,
                                   bool includeElevation) {
    std::vector<std::uint32_t> sizes;
    // The vector is only appended to, so the trimmed sizes stay in front of those of the map
    // files. The scratch path is really written to, since the map-management file is measured by
    // producing it.
    CollectTrimmedSubfileSizes(sizes, selection);
    const std::vector<std::uint32_t> mapFiles = CollectMapFilesSizes(selection, scratchPath, includeElevation);
    sizes.insert(sizes.end(), mapFiles.begin(), mapFiles.end());
    return ContainerSize(sizes);
}

std::uint32_t EstimateMapFilesImageSize(const wdb::Database_t& selection, const std::wstring& scratchPath,
                                        bool includeElevation) {
    return ContainerSize(CollectMapFilesSizes(selection, scratchPath, includeElevation));
}

// Picks the longest mount point that contains the path's parent folder. With "/" and "/media/usb"
// mounted, "/media/usb/a.img" gives "/media/usb", while "/media/usb2/a.img" gives "/", because the
// character after the matching prefix must be a slash. If the mount table cannot be read, the
// answer stays "/".
std::wstring DriveOfPath(const std::wstring& path) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(win::HostPath(path).parent_path(), error);
    const std::string target = folder.lexically_normal().string();
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    std::string best = "/";
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        fields >> device >> mountPoint;
        const bool inside = target == mountPoint ||
                            (target.compare(0, mountPoint.size(), mountPoint) == 0 &&
                             (mountPoint == "/" || target[mountPoint.size()] == '/'));
        if (inside && mountPoint.size() > best.size()) {
            best = mountPoint;
        }
    }
    return win::WidePath(best);
}

namespace {

void BuildMapImage(tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress, const win::Event_t& abort,
                   MapImagePhaseChangeIntf_t& phases, const std::wstring& imagePath,
                   const wdb::Database_t& selection, const std::wstring& destinationName,
                   const glo::Optional_t<std::uint64_t>& capacity, bool includeElevation, bool fillDisk) {
    // Declared first so that it is destroyed last, after the builders have deleted their own files
    // in it.
    const BuildFolder_t folder;
    const std::wstring scratch = folder.File(L"doc.cbx");

    std::uint32_t estimate = 0;
    try {
        estimate = EstimateMapImageSize(selection, scratch, includeElevation);
    } catch (const dsk::ExceededMaxDiskSize_t&) {
        Refuse(messageBox, Message1(8438, win::ApplicationInfo_t::Get().GetProductName()));
    }
    // These sizes are a part of those just accepted above, so the call stands outside the try
    // block.
    const std::uint32_t mapFiles = EstimateMapFilesImageSize(selection, scratch, includeElevation);

    const std::wstring drive = DriveOfPath(imagePath);
    if (win::GetFreeDiskSpaceOfPath(imagePath) < estimate) {
        Refuse(messageBox, Message1(5747, drive));
    }
    // A capacity of 4 GB or more always passes.
    if (capacity.IsSet() && (capacity.Get() >> 32) == 0 && mapFiles > capacity.Get()) {
        // The test weighs the map files alone, but the text quotes the full estimate. A set that
        // only its trimmed subfiles push over the capacity goes on to the build, which raises
        // MapSetTooLarge_t.
        Refuse(messageBox, FormatMapSetTooLarge(estimate, capacity.Get()));
    }

    // Every selected map is read as the set will hold it before anything is
    // built: a damaged product, a folder gone and two maps of one name are
    // told before the device is written.
    CheckSelectedMaps(messageBox, abort, selection, includeElevation);

    // The trimmed subfiles are written to the work folder first; its disk
    // filling is told naming that disk, which need not be the image's.
    std::optional<IndexBuilder_t> indexBuilder;
    // Optionals let the builders be constructed inside the try block and still live until the
    // image is written; their destructors delete the files the image is copied from.
    std::optional<TrafficBuilder_t> trafficBuilder;
    try {
        phases.BeginIndexPhase();
        indexBuilder.emplace(progress, abort, selection, folder.Path());
        phases.BeginTrafficPhase();
        trafficBuilder.emplace(progress, abort, selection, folder.Path());
    } catch (const win::Error_t& failure) {
        if (failure.GetCode() == win::ErrorDiskFull) {
            Refuse(messageBox, Message1(5747, DriveOfPath(folder.Path())));
        }
        // Only a full disk has a message here; other system errors keep their type and go on to
        // the caller.
        throw;
    }
    const TypeBuilder_t typeBuilder(abort, selection);
    phases.BeginImagePhase();

    // Ties the image media to the abort event, so the event has to outlive the media.
    const thr::AbortSignaledFunctor_t cancel(abort.GetHandle());
    const dsk::MediaPtr_t media(new mpl::FileMedia_t(imagePath, false, std::wstring(), cancel));
    // A capacity of 2000000000 is used as it is, while 4294967296 no longer fits 32 bits and
    // becomes kLargestSize.
    const std::uint64_t geometrySize = capacity.IsSet() && capacity.Get() < (1ull << 32) ? capacity.Get() : kLargestSize;
    glo::Optional_t<dsk::Geometry_t> geometry;
    try {
        geometry = dsk::Geometry_t(static_cast<std::uint32_t>(geometrySize));
    } catch (const glo::OutOfRange_t&) {
        Refuse(messageBox, Message1(5747, destinationName));
    }
    try {
        // The disk lives inside the try block, so it is already released when one of the handlers
        // below shows its message.
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 32, geometry.Get(), false));
        MapBuilder_t::Build(disk, abort, messageBox, selection, *indexBuilder, *trafficBuilder, typeBuilder, scratch,
                            folder.Path(), progress, includeElevation, fillDisk);
        // Written back here, so that a failed write is heard of.
        disk->Flush();
    } catch (const MapSetTooLarge_t& tooLarge) {
        // The sizes the build laid out, which the estimate can fall short
        // of, against the room the container has on the destination.
        if (capacity.IsSet()) {
            Refuse(messageBox, FormatMapSetTooLarge(tooLarge.GetNeeded(), tooLarge.GetRoom()));
        }
        Refuse(messageBox, Message1(5747, destinationName));
    } catch (const dsk::DiskFull_t&) {
        // Without a capacity the destination's room is unknown; the message
        // names it instead of saying nothing.
        if (capacity.IsSet()) {
            Refuse(messageBox, FormatMapSetTooLarge(estimate, capacity.Get()));
        }
        Refuse(messageBox, Message1(5747, destinationName));
    } catch (const std::bad_alloc&) {
        Refuse(messageBox, win::ResourceString_t(8441, __FILE__, __LINE__).GetText());
    } catch (const win::Error_t& failure) {
        // The image's own disk filled while it was written.
        if (failure.GetCode() == win::ErrorDiskFull) {
            Refuse(messageBox, Message1(5747, drive));
        }
        throw;
    }
}

}  // namespace

// An empty result means that the failure is not one of the selection's products, and
// RefuseMapSetFailures depends on that to let it pass. The inserts must keep the order of the
// placeholders in each message: first map, its product, second map, its product, then the file
// name or number.
std::wstring MapSetRefusalText(const glo::Exception_t& failure) {
    if (const auto* damaged = dynamic_cast<const tdb::BadProductInstallation_t*>(&failure)) {
        return Message1(5797, damaged->GetProductName());
    }
    if (const auto* gone = dynamic_cast<const FolderUnreachable_t*>(&failure)) {
        return Message1(5792, gone->GetFolder());
    }
    if (const auto* clash = dynamic_cast<const MapsClash_t*>(&failure)) {
        return win::ResourceString_t(5791, __FILE__, __LINE__)
            .Format({clash->GetFirst().what, clash->GetFirst().product, clash->GetSecond().what,
                     clash->GetSecond().product, clash->GetFileName()},
                    __FILE__, __LINE__);
    }
    if (const auto* clash = dynamic_cast<const MapNumberClash_t*>(&failure)) {
        return win::ResourceString_t(5796, __FILE__, __LINE__)
            .Format({clash->GetFirst().what, clash->GetFirst().product, clash->GetSecond().what,
                     clash->GetSecond().product, clash->GetNumber()},
                    __FILE__, __LINE__);
    }
    if (const auto* mixed = dynamic_cast<const MixedMaps_t*>(&failure)) {
        return win::ResourceString_t(5798, __FILE__, __LINE__)
            .Format({mixed->GetPackaged().what, mixed->GetPackaged().product, mixed->GetPlain().what,
                     mixed->GetPlain().product},
                    __FILE__, __LINE__);
    }
    return std::wstring();
}

void RefuseMapSetFailures(tui::MessageBoxIntf_t& messageBox, const std::function<void()>& step) {
    try {
        step();
    } catch (const glo::Exception_t& failure) {
        // A product or family whose files are missing or damaged, wherever the
        // send met it, one that is gone, or maps the set cannot hold together.
        const std::wstring text = MapSetRefusalText(failure);
        if (text.empty()) {
            // Rethrows the original object with its full type, so callers can still tell a cancel
            // from an error. A refusal already shown inside the step is not shown again.
            throw;
        }
        Refuse(messageBox, text);
    }
}

void CreateMapImage(tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress, const win::Event_t& abort,
                    MapImagePhaseChangeIntf_t& phases, const std::wstring& imagePath,
                    const wdb::Database_t& selection, const std::wstring& destinationName,
                    const glo::Optional_t<std::uint64_t>& capacity, bool includeElevation, bool fillDisk) {
    // The wrapper encloses the whole build, so the work folder, the builders and the disk are gone
    // before a product failure is put on the screen.
    RefuseMapSetFailures(messageBox, [&] {
        BuildMapImage(messageBox, progress, abort, phases, imagePath, selection, destinationName, capacity,
                      includeElevation, fillDisk);
    });
}

}  // namespace dvx
