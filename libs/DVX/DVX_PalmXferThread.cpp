#include "DVX_PalmXferThread.h"

#include "DSK_Exception.h"
#include "DVX_CreateMapImage.h"
#include "DVX_MapPhaseChange.h"
#include "DVX_XferWorker.h"
#include "GLO_Exception.h"
#include "PLM_Exception.h"
#include "PLM_ImgToPdb.h"
#include "PLM_Utilities.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxIntf.h"
#include "WIN_DeviceHold.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_HostPath.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"
#include "pc/DVX_PalmXferDialog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dvx {

namespace {

using Phase_t = PalmProgressThread_t::Phase_t;

constexpr std::int32_t RemoveFailed = -523;
constexpr std::int32_t PlaceFailed = -504;
// The user's install queue held by another send, and as the hold's words
// name it.
constexpr std::uint32_t kQueueInUseText = 40007;
constexpr std::uint32_t kQueueNamedText = 40008;

std::mutex servicesLock;
PalmXferThread_t::Services_t installedServices;

std::wstring FileName(const std::wstring& path) { return win::WidePath(win::HostPath(path).filename()); }

std::uint64_t FileSize(const std::wstring& path) {
    return win::File_t(path, win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                       win::FileShareRead | win::FileShareWrite)
        .GetSize();
}

}  // namespace

PalmXferThread_t::Services_t PalmXferThread_t::ProgramServices() {
    Services_t services;
    services.estimate = [](const wdb::Database_t& maps, const std::wstring& scratch) {
        return EstimateMapImageSize(maps, scratch, true);
    };
    services.freeSpace = [](const std::wstring& drive) { return win::GetFreeDiskSpace(drive); };
    // The handheld takes elevation data; its image never fills a disk.
    services.build = [](tui::MessageBoxIntf_t& box, thr::Progress_t& progress, const win::Event_t& stop,
                        MapImagePhaseChangeIntf_t& phases, const std::wstring& image, const wdb::Database_t& maps,
                        const std::wstring& unit, std::uint64_t capacity) {
        CreateMapImage(box, progress, stop, phases, image, maps, unit, glo::Optional_t<std::uint64_t>(capacity),
                       true, false);
    };
    return services;
}

void PalmXferThread_t::SetServices(const Services_t& services) {
    const std::lock_guard lock(servicesLock);
    installedServices = services;
}

// Beside the built image, in the work folder on disk: the image is renamed
// to its queue name, which cannot cross into the runtime folder's file
// system, and a map set is too big for memory. The queue takes the file's
// name, which is fixed, so each send's file lies in a folder of its own:
// two sends of one user, to one handheld or to two, never share a file.
PalmXferThread_t::SendFolder_t::SendFolder_t() {
    std::string pattern = win::HostPath(win::GetProgramWorkFolder() + L"palm-send-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw win::Error_t(__FILE__, __LINE__, win::ErrorFromErrno(errno));
    }
    m_path = win::WidePath(pattern) + L"/";
}

PalmXferThread_t::SendFolder_t::~SendFolder_t() {
    std::error_code ignored;
    std::filesystem::remove_all(win::HostPath(m_path), ignored);
}

std::wstring PalmXferThread_t::PdbPath() const {
    GLO_ASSERT(m_folder.has_value());
    return m_folder->GetPath() + L"VMAPSUPP.PDB";
}

std::wstring PalmXferThread_t::ImgPath() const {
    GLO_ASSERT(m_folder.has_value());
    return m_folder->GetPath() + L"VMAPSUPP.IMG";
}

PalmXferThread_t::PalmXferThread_t(XferWorker_t& worker, const PalmXferJob_t& job)
    : m_worker(worker),
      m_database(*job.database),
      m_kind(job.direction),
      m_imagePath(job.tempPath),
      m_userName(job.userName),
      m_location(job.location) {
    const std::lock_guard lock(servicesLock);
    const Services_t program = ProgramServices();
    m_services.estimate = installedServices.estimate ? installedServices.estimate : program.estimate;
    m_services.freeSpace = installedServices.freeSpace ? installedServices.freeSpace : program.freeSpace;
    m_services.build = installedServices.build ? installedServices.build : program.build;
}

PalmXferThread_t::~PalmXferThread_t() = default;

void PalmXferThread_t::Refuse(const std::wstring& text, std::uint32_t type) {
    m_worker.MessageBox().Show(text, type, 0);
    throw glo::ExitThread_t();
}

void PalmXferThread_t::Send(const win::Event_t& stop, PalmProgressThread_t::Progress_t& progress) {
    std::uint64_t estimate = 0;
    {
        const win::SmartTempFile_t scratch(L"doc");
        try {
            // A damaged or missing product, told as the build tells it.
            RefuseMapSetFailures(m_worker.MessageBox(),
                                 [&] { estimate = m_services.estimate(m_database, scratch.GetPath()); });
        } catch (const dsk::ExceededMaxDiskSize_t&) {
            Refuse(win::ResourceString_t(8438, __FILE__, __LINE__)
                       .Format1(win::ApplicationInfo_t::Get().GetProductName(), __FILE__, __LINE__),
                   tui::MbIconExclamation);
        }
    }
    const std::wstring drive = DriveOfPath(m_imagePath);
    const std::wstring noSpace = win::ResourceString_t(5747, __FILE__, __LINE__).Format1(drive, __FILE__, __LINE__);
    const std::uint64_t freeSpace = m_services.freeSpace(drive);
    if (freeSpace < 2 * estimate) {
        Refuse(noSpace, tui::MbIconExclamation);
    }
    MapPhaseChange_t<Phase_t> phases(progress);
    m_services.build(m_worker.MessageBox(), progress, stop, phases, m_imagePath, m_database, drive, freeSpace);
    // The location's name is compared as the user data library gives it.
    const bool mainMemory = m_location == win::ResourceText(8116);
    // Main memory takes the image wrapped into a database, written beside
    // it: its header and record list need room as well as the image's bytes.
    const std::uint64_t imageSize = FileSize(m_imagePath);
    if ((mainMemory ? plm::PdbSize(imageSize) : imageSize) > m_services.freeSpace(drive)) {
        Refuse(noSpace, tui::MbIconExclamation);
    }
    progress.SetPhase(Phase_t::Sending, 0);

    if (mainMemory) {
        try {
            plm::ImgToPdb(m_imagePath, PdbPath(), L"VMAPSUPP");
        } catch (const win::Error_t& failure) {
            // A disk that filled meanwhile is the disk without room, not a
            // fault of the program; the converter leaves no database behind.
            if (failure.GetCode() == win::ErrorDiskFull) {
                Refuse(noSpace, tui::MbIconExclamation);
            }
            throw;
        }
        Queue(PdbPath(), glo::Optional_t<std::uint32_t>(), [this] { plm::QueueInstall(m_userName, PdbPath()); });
    } else {
        const std::uint32_t userId = plm::GetUserId(m_userName);
        const std::uint32_t slot = plm::GetSlotByName(userId, m_location);
        if (std::rename(win::HostPath(m_imagePath).c_str(), win::HostPath(ImgPath()).c_str()) != 0) {
            throw win::Error_t(__FILE__, __LINE__, static_cast<std::uint32_t>(errno));
        }
        Queue(ImgPath(), glo::Optional_t<std::uint32_t>(slot), [&] { plm::QueueSlotInstall(userId, slot, ImgPath()); });
    }
}

void PalmXferThread_t::Queue(const std::wstring& file, const glo::Optional_t<std::uint32_t>& slot,
                             const std::function<void()>& queue) {
    try {
        queue();
    } catch (const plm::Error_t& e) {
        // A queue that could not take the file is told with the HotSync
        // folder and what is wrong with it, when that can be seen.
        const std::wstring problem =
            e.GetCode() == RemoveFailed ? std::wstring()
                                        : FolderProblem(FileSize(file), e.GetCode() == PlaceFailed, slot);
        win::DeleteFile(file);
        if (e.GetCode() != RemoveFailed && e.GetCode() != PlaceFailed && problem.empty()) {
            throw;
        }
        Refuse(win::ResourceString_t(e.GetCode() == RemoveFailed ? 8413 : 8423, __FILE__, __LINE__)
                       .Format({win::ApplicationInfo_t::Get().GetProductName(), FileName(file)}, __FILE__, __LINE__) +
                   problem,
               tui::MbIconError);
    }
    // The install queue keeps a copy of its own.
    win::DeleteFile(file);
}

std::wstring PalmXferThread_t::FolderProblem(std::uint64_t size, bool full,
                                             const glo::Optional_t<std::uint32_t>& slot) const {
    std::wstring folder;
    try {
        folder = plm::GetUserFolder(plm::GetUserId(m_userName));
    } catch (const plm::Exception_t&) {
        return std::wstring();
    }
    while (folder.size() > 1 && folder.back() == L'/') {
        folder.pop_back();
    }
    // The copy goes into the queue folder below the user's folder, which the
    // queue makes where it is missing: the user's folder and each queue
    // folder there must be folders, and the deepest one there writable.
    std::vector<std::wstring> below{L"Install"};
    if (slot.IsSet()) {
        below.push_back(L"Slot" + std::to_wstring(slot.Get()));
    }
    struct stat info {};
    int problem = ::stat(win::HostPath(folder).c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    for (std::size_t i = 0; problem == 0 && i < below.size(); ++i) {
        const std::wstring next = folder + L"/" + below[i];
        if (::stat(win::HostPath(next).c_str(), &info) != 0) {
            if (errno != ENOENT) {
                problem = errno;
                folder = next;
            }
            break;
        }
        folder = next;
        problem = S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }
    std::uint32_t code = problem == 0 ? win::ErrorSuccess : win::ErrorFromErrno(problem);
    if (problem == 0 && ::access(win::HostPath(folder).c_str(), W_OK | X_OK) != 0) {
        code = win::ErrorFromErrno(errno);
    } else if (problem == 0 && (full || win::GetFreeDiskSpace(folder) < size)) {
        code = win::ErrorDiskFull;
    }
    return code == win::ErrorSuccess ? std::wstring() : L"\n\n" + folder + L": " + win::GetSystemMessage(code);
}

void PalmXferThread_t::HoldQueue() {
    std::wstring folder;
    try {
        folder = plm::GetUserFolder(plm::GetUserId(m_userName));
    } catch (const plm::Exception_t&) {
        return;  // a user the desktop does not know: the queueing tells
    }
    m_hold = std::make_unique<win::DeviceHold_t>(win::HostPath(folder).string(), "vorlix-transfer.lock",
                                                 win::DeviceHold_t::Mode_t::Take,
                                                 win::DeviceHold_t::File_t::Removed);
    switch (m_hold->GetState()) {
    case win::DeviceHold_t::State_t::InUse:
        Refuse(win::ResourceString_t(kQueueInUseText, __FILE__, __LINE__).Format1(m_userName, __FILE__, __LINE__),
               tui::MbIconExclamation);
    case win::DeviceHold_t::State_t::Planted:
        Refuse(win::PlantedHoldText(win::ResourceString_t(kQueueNamedText, __FILE__, __LINE__)
                                        .Format1(m_userName, __FILE__, __LINE__),
                                    m_hold->GetPlanted()),
               tui::MbIconExclamation);
    default: break;  // one who may not write the queue is told by the queueing
    }
}

void PalmXferThread_t::Run() {
    m_worker.Run([this] {
        // The user's install queue is held from before the estimate until
        // the completion shows: one send at a time puts a map set there.
        HoldQueue();
        m_folder.emplace();
        auto start = std::make_shared<PalmProgressThread_t::Start_t>();
        start->progress = std::make_shared<PalmProgressThread_t::Progress_t>(0, Phase_t::Initializing);
        start->kind = m_kind;
        start->release = std::make_shared<win::Event_t>(true, false);
        const ProgressWorker_t progressThread(&PalmProgressThread_t::Entry, m_worker.GetAccessPoint(),
                                              m_worker.StopEvent().GetHandle(), start, start->release);
        m_worker.Dialog().SetTitle(
            win::ResourceString_t(5781, __FILE__, __LINE__).Format1(win::ResourceText(5795), __FILE__, __LINE__));
        Send(m_worker.StopEvent(), *start->progress);
        start->progress->SetPhase(Phase_t::Finished, 0);
        progressThread.WaitForEnd();
        m_hold.reset();
    });
    m_folder.reset();
    m_hold.reset();
}

std::uint32_t PalmXferThread_t::Entry(thr::UIThreadContext_t& context) {
    const std::shared_ptr<PalmXferJob_t> job = context.GetJob<PalmXferJob_t>();
    GLO_ASSERT(job != nullptr && job->database != nullptr);
    const PalmXferJob_t copy = *job;
    XferWorker_t worker(context, XferWorker_t::Transfer);
    PalmXferThread_t(worker, copy).Run();
    return 0;
}

}  // namespace dvx
