#include "DVXMAP_SubfileBuilders.h"

#include "DSK_Exception.h"
#include "DVXMAP_MapSetCheck.h"
#include "FIL_FileError.h"
#include "FIL_MediaUnavailable.h"
#include "GLO_Exception.h"
#include "MDB_pub_lib_eplt.h"
#include "MDR_Exception.h"
#include "MDR_Trimmer.h"
#include "MPL_Exception.h"
#include "MPL_Map.h"
#include "MPL_MapDirectory.h"
#include "MPL_MapIndex.h"
#include "MPL_OpenMapsDatabase.h"
#include "TDB_Exception.h"
#include "TDB_InstalledProducts.h"
#include "TRF_Assert.h"
#include "TRF_Trimmer.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace dvx {

namespace {

std::uint16_t FamilyOf(std::uint32_t productId) { return static_cast<std::uint16_t>(productId >> 16); }

// A signalled event ends the walk; a failed wait is the wait's own error.
void TestAbort(const win::Event_t& abort) {
    if (abort.Wait(0)) {
        throw glo::ExitThread_t();
    }
}

const tdb::Family_t& InstalledFamily(std::uint16_t familyId) {
    const tdb::Family_t* family = tdb::InstalledProducts_t::Instance().GetFamilies().FindFamily(familyId);
    if (family == nullptr) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    return *family;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    return win::WidePath(win::HostPath(folder) / win::HostPath(name));
}

void DeleteFiles(const FileList_t& files) {
    for (const std::wstring& file : files) {
        std::error_code ignored;
        std::filesystem::remove(win::HostPath(file), ignored);
    }
}

// Where the trimmers report: the build's progress and its abort event.
struct ProgressContext_t {
    thr::Progress_t* progress;
    const win::Event_t* abort;
};

bool ReportProgress(int percent, void* context) {
    if (context == nullptr) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
    auto* report = static_cast<ProgressContext_t*>(context);
    report->progress->SetPosition(static_cast<std::uint32_t>(percent < 0 ? 0 : percent));
    if (report->abort->Wait(0)) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
    return true;
}

std::uint8_t IndexProgress(int percent, void* context) { return ReportProgress(percent, context) ? 1 : 0; }

// The family's first index subfile, open as the family's map directory opens
// it: with the sort subfile of the same name, whose collation the trimmed
// index is made with, and with the code table of a coded string section;
// closed with the object. A map directory or index subfile that is missing or
// cannot be read is the family's installation's fault.
class OpenIndex_t {
public:
    OpenIndex_t(const tdb::Family_t& family, const win::Event_t& abort) {
        const std::wstring& path = family.GetMapDirectoryPath().Get();
        try {
            m_database = mpl::OpenMapsDatabase(family, abort);
            const std::vector<std::wstring> names = m_database->GetIndexNames();
            if (names.empty()) {
                RaiseDamagedFamily(__FILE__, __LINE__, family, path);
            }
            m_name = names.front();
            m_directory.Open(family.GetId(), m_database, m_name);
        } catch (const fil::MediaUnavailable_t&) {
            RaiseDamagedFamily(__FILE__, __LINE__, family, path);
        } catch (const mpl::MdbException_t&) {
            RaiseDamagedFamily(__FILE__, __LINE__, family, path);
        } catch (const fil::FileError_t&) {
            // A folder this user cannot list, a file in its place.
            RaiseDamagedFamily(__FILE__, __LINE__, family, path);
        } catch (const dsk::BadStream_t&) {
            // The map directory's image is damaged or cut short.
            RaiseDamagedFamily(__FILE__, __LINE__, family, path);
        }
    }
    OpenIndex_t(const OpenIndex_t&) = delete;
    OpenIndex_t& operator=(const OpenIndex_t&) = delete;

    const MDB_mdr_type& State() const { return m_directory; }
    const std::wstring& Name() const { return m_name; }
    const mpl::MapsDatabasePtr_t& Database() const { return m_database; }

private:
    mpl::MapsDatabasePtr_t m_database;
    std::wstring m_name;
    mpl::MapDirectory_t m_directory;
};

// A trimmed file that cannot be written is the work folder's failure, told
// as the system error it was (a full disk among them). Every other failure of
// the index trimmer comes of an index subfile it cannot read as its own header
// and tables describe (cut short, or damaged inside): the family's
// installation's fault, told naming the product.
[[noreturn]] void RaiseTrimmerFailure(const mdr::Exception_t& failure, const tdb::Family_t& family) {
    if (const auto* output = dynamic_cast<const mdr::OutputError_t*>(&failure)) {
        throw win::Error_t(failure.GetFile(), static_cast<unsigned>(failure.GetLine()),
                           win::ErrorFromErrno(output->GetError()));
    }
    throw tdb::BadProductInstallation_t(failure.GetFile(), static_cast<unsigned>(failure.GetLine()),
                                        family.GetName());
}

// The same for the traffic trimmer: what it cannot read is a traffic subfile
// cut short or damaged inside.
[[noreturn]] void RaiseTrimmerFailure(const trf::Assert_t& failure, const tdb::Family_t& family) {
    if (const auto* output = dynamic_cast<const trf::OutputError_t*>(&failure)) {
        throw win::Error_t(failure.GetFile(), failure.GetLine(), win::ErrorFromErrno(output->GetError()));
    }
    throw tdb::BadProductInstallation_t(failure.GetFile(), failure.GetLine(), family.GetName());
}

// The family's traffic subfile opened as the trimmer reads it. One the reader
// cannot open (missing, empty, no traffic subfile, or one this user cannot
// read) is the family's damaged installation, never a trimmer without a file.
class OpenTraffic_t {
public:
    explicit OpenTraffic_t(const tdb::Family_t& family) : m_file(family.GetTrafficFilePath().Get()) {
        if (!m_file.IsOpen()) {
            RaiseDamagedFamily(__FILE__, __LINE__, family, family.GetTrafficFilePath().Get());
        }
    }

    MDB_trf_type& Record() { return m_file.GetRecord(); }

private:
    mpl::TrafficFile_t m_file;
};

// A type file is read by the copy into the set: it must be a regular file
// this user can read, and not empty (no type file is, and a set cannot hold
// an empty file: it would be gone from the device). Opened without waiting,
// for a pipe in its place would stop the copy.
bool IsUsableTypeFile(const std::wstring& path) {
    const int fd = ::open(win::HostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    ::close(fd);
    return usable;
}

}  // namespace

std::wstring FamilyFileName(std::uint16_t familyId, const std::wstring& extension) {
    wchar_t digits[16];
    std::swprintf(digits, 16, L"%08u", static_cast<unsigned>(familyId));
    return std::wstring(digits) + L"." + extension;
}

FamilySet_t CollectSelectedFamilies(const wdb::Database_t& selection, const win::Event_t& abort) {
    FamilySet_t families;
    for (const wdb::Map_t& map : selection.GetMaps()) {
        TestAbort(abort);
        const std::uint16_t family = FamilyOf(map.GetProductNumber());
        if (family != 0) {
            families.insert(family);
        }
    }
    return families;
}

FamilyMaps_t CollectSelectedMapsByFamily(const wdb::Database_t& selection, const win::Event_t& abort) {
    FamilyMaps_t families;
    for (const wdb::Map_t& map : selection.GetMaps()) {
        TestAbort(abort);
        const std::uint16_t family = FamilyOf(map.GetProductNumber());
        if (family == 0) {
            continue;
        }
        mpl::MapIndexPtr_t index;
        try {
            index = mpl::LoadMapIndex(family);
        } catch (const tdb::BadProductInstallation_t&) {
            // Cut short or damaged, or gone with the family's folder.
            const tdb::Family_t& installed = InstalledFamily(family);
            if (installed.GetIndexFilePath().IsSet()) {
                RaiseDamagedFamily(__FILE__, __LINE__, installed, installed.GetIndexFilePath().Get());
            }
            throw;
        } catch (const tdb::Exception_t&) {
            // The family is not installed (its info.xml could not be used).
            throw tdb::BadProductInstallation_t(__FILE__, __LINE__, map.GetText2());
        }
        for (const mpl::MapIndexRecord_t& record : index->GetRecords()) {
            if (record.productId == map.GetProductNumber() && record.imageNumber == map.GetRegionNumber()) {
                families[family].push_back(record.mapId);
            }
        }
    }
    return families;
}

void CollectTrimmedSubfileSizes(std::vector<std::uint32_t>& sizes, const wdb::Database_t& selection) {
    const win::Event_t neverSignalled(true, false);
    for (const auto& [familyId, ids] : CollectSelectedMapsByFamily(selection, neverSignalled)) {
        const tdb::Family_t& family = InstalledFamily(familyId);
        try {
            if (family.GetMapDirectoryPath().IsSet()) {
                OpenIndex_t index(family, neverSignalled);
                mdr::Trimmer_t trimmer(index.State());
                sizes.push_back(trimmer.EstimateSize(ids));
            }
            if (family.GetTrafficFilePath().IsSet()) {
                OpenTraffic_t traffic(family);
                trf::Trimmer_t trimmer(traffic.Record());
                sizes.push_back(trimmer.Estimate(ids));
            }
        } catch (const mdr::Exception_t& failure) {
            RaiseTrimmerFailure(failure, family);
        } catch (const trf::Assert_t& failure) {
            RaiseTrimmerFailure(failure, family);
        }
    }
}

// ------------------------------------------------------------------ index

IndexBuilder_t::IndexBuilder_t(thr::Progress_t& progress, const win::Event_t& abort,
                               const wdb::Database_t& selection, const std::wstring& folder) {
    try {
        Build(progress, abort, selection, folder);
    } catch (...) {
        DeleteFiles(m_files);
        throw;
    }
}

IndexBuilder_t::~IndexBuilder_t() { DeleteFiles(m_files); }

void IndexBuilder_t::Build(thr::Progress_t& progress, const win::Event_t& abort, const wdb::Database_t& selection,
                           const std::wstring& folder) {
    const FamilyMaps_t families = CollectSelectedMapsByFamily(selection, abort);
    progress.SetRange(100, true);
    progress.SetPosition(0);
    ProgressContext_t context{&progress, &abort};
    for (const auto& [familyId, ids] : families) {
        const tdb::Family_t& family = InstalledFamily(familyId);
        if (!family.GetMapDirectoryPath().IsSet()) {
            continue;
        }
        OpenIndex_t index(family, abort);
        // Listed before the trim, so a failed trim leaves nothing behind.
        const std::wstring output = JoinPath(folder, FamilyFileName(familyId, L"MDR"));
        m_files.push_back(output);
        try {
            mdr::Trimmer_t trimmer(index.State());
            trimmer.Trim(output, ids, &IndexProgress, &context);
        } catch (const mdr::Exception_t& failure) {
            RaiseTrimmerFailure(failure, family);
        }
        const std::vector<std::wstring> sorts = index.Database()->GetSortNames();
        for (const std::wstring& sort : sorts) {
            if (sort == index.Name()) {
                const std::wstring sortOutput = JoinPath(folder, FamilyFileName(familyId, L"SRT"));
                m_files.push_back(sortOutput);
                try {
                    index.Database()->CopyToFile(sort + L".SRT", sortOutput);
                } catch (const win::Error_t& failure) {
                    // A full work folder is the work folder's; a sort subfile
                    // that cannot be read is the family's.
                    if (failure.GetCode() == win::ErrorDiskFull) {
                        throw;
                    }
                    RaiseDamagedFamily(__FILE__, __LINE__, family, family.GetMapDirectoryPath().Get());
                } catch (const fil::FileError_t&) {
                    RaiseDamagedFamily(__FILE__, __LINE__, family, family.GetMapDirectoryPath().Get());
                } catch (const dsk::BadStream_t&) {
                    RaiseDamagedFamily(__FILE__, __LINE__, family, family.GetMapDirectoryPath().Get());
                }
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- traffic

TrafficBuilder_t::TrafficBuilder_t(thr::Progress_t& progress, const win::Event_t& abort,
                                   const wdb::Database_t& selection, const std::wstring& folder) {
    try {
        Build(progress, abort, selection, folder);
    } catch (...) {
        DeleteFiles(m_files);
        throw;
    }
}

TrafficBuilder_t::~TrafficBuilder_t() { DeleteFiles(m_files); }

void TrafficBuilder_t::Build(thr::Progress_t& progress, const win::Event_t& abort, const wdb::Database_t& selection,
                             const std::wstring& folder) {
    const FamilyMaps_t families = CollectSelectedMapsByFamily(selection, abort);
    progress.SetRange(100, true);
    progress.SetPosition(0);
    ProgressContext_t context{&progress, &abort};
    for (const auto& [familyId, ids] : families) {
        const tdb::Family_t& family = InstalledFamily(familyId);
        if (!family.GetTrafficFilePath().IsSet()) {
            continue;
        }
        OpenTraffic_t traffic(family);
        const std::wstring output = JoinPath(folder, FamilyFileName(familyId, L"TRF"));
        try {
            trf::Trimmer_t trimmer(traffic.Record());
            trimmer.Run(output, ids, [&context](int percent, int) { return ReportProgress(percent, &context); });
            // No file when none of the selected maps has traffic data.
            if (!trimmer.IsEmptyResult()) {
                m_files.push_back(output);
            }
        } catch (const trf::Assert_t& failure) {
            RaiseTrimmerFailure(failure, family);
        }
    }
}

// ------------------------------------------------------------------- type

TypeBuilder_t::TypeBuilder_t(const win::Event_t& abort, const wdb::Database_t& selection) {
    for (const std::uint16_t familyId : CollectSelectedFamilies(selection, abort)) {
        TestAbort(abort);
        const tdb::Family_t& family = InstalledFamily(familyId);
        // Opened by its installed path; only its name in the image is
        // upper-cased (on a case-sensitive file system the upper-cased path
        // would name nothing).
        if (family.GetDrawTypesFilePath().IsSet()) {
            const std::wstring& path = family.GetDrawTypesFilePath().Get();
            if (!IsUsableTypeFile(path)) {
                RaiseDamagedFamily(__FILE__, __LINE__, family, path);
            }
            m_files.push_back(path);
            m_families.push_back(std::cref(family));
        }
    }
}

}  // namespace dvx
