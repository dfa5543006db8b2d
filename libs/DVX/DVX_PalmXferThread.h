#pragma once
// The Palm handheld's transfer worker: builds the map set image of the
// database's maps after a free-space check, then wraps it into "VMAPSUPP.PDB"
// for main memory (location "Internal Storage") or renames it "VMAPSUPP.IMG"
// for a card slot, and leaves the file in the user's HotSync install queue.
// The Palm progress worker runs beside it. The queue file lies in a folder
// of the send's own in the work folder, deleted with it when the worker
// ends, whatever the outcome. The user's install queue is held (a
// win::DeviceHold_t on "vorlix-transfer.lock" in the user's HotSync folder,
// made for the send and removed with it) from before the estimate until the
// completion shows: while another send holds it, 40007 naming the user is
// told and nothing is built or queued; what another user put in the hold
// file's place is told with what it is and whose (40000). Every failure is
// told to the user through the transfer workers' frame (DVX_XferWorker.h).

#include "DVX_PalmProgressThread.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace thr {
class UIThreadContext_t;
}
namespace tui {
class MessageBoxIntf_t;
}
namespace wdb {
class Database_t;
}
namespace win {
class DeviceHold_t;
class Event_t;
}
namespace tui {
class XferWorker_t;
}

namespace dvx {

class MapImagePhaseChangeIntf_t;
using XferWorker_t = tui::XferWorker_t;
struct PalmXferJob_t;

class PalmXferThread_t {
public:
    // What the send reaches outside the Palm layer: the map set size
    // estimate (with a scratch file), the free space of a drive and the map
    // set build. The worker uses the program's own unless a test sets others.
    struct Services_t {
        std::function<std::uint32_t(const wdb::Database_t& maps, const std::wstring& scratchPath)> estimate;
        std::function<std::uint64_t(const std::wstring& drive)> freeSpace;
        std::function<void(tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress, const win::Event_t& stop,
                           MapImagePhaseChangeIntf_t& phases, const std::wstring& imagePath,
                           const wdb::Database_t& maps, const std::wstring& unitName, std::uint64_t capacity)>
            build;
    };
    static Services_t ProgramServices();
    // Tests only; an empty function restores the program's own.
    static void SetServices(const Services_t& services);

    // The send's queue files, in its own folder of the work folder
    // ("palm-send-XXXXXX"), which goes with the worker.
    std::wstring PdbPath() const;
    std::wstring ImgPath() const;

    // The worker entry (a PalmXferJob_t as the job).
    static std::uint32_t Entry(thr::UIThreadContext_t& context);

    PalmXferThread_t(XferWorker_t& worker, const PalmXferJob_t& job);
    ~PalmXferThread_t();
    // The whole transfer with the progress worker, the failure reports and
    // the deletion of both queue files.
    void Run();
    // Build, check, convert or rename, queue.
    void Send(const win::Event_t& stop, PalmProgressThread_t::Progress_t& progress);

private:
    // The send's own folder in the work folder, removed with what it holds.
    class SendFolder_t {
    public:
        SendFolder_t();
        ~SendFolder_t();
        SendFolder_t(const SendFolder_t&) = delete;
        SendFolder_t& operator=(const SendFolder_t&) = delete;
        // With its trailing "/".
        const std::wstring& GetPath() const { return m_path; }

    private:
        std::wstring m_path;
    };

    [[noreturn]] void Refuse(const std::wstring& text, std::uint32_t type);
    // Holds the user's install queue, or tells why it cannot and ends.
    void HoldQueue();
    // Queues the file for main memory, or for the card in the slot of that
    // reference when one is given.
    void Queue(const std::wstring& file, const glo::Optional_t<std::uint32_t>& slot,
               const std::function<void()>& queue);
    // Why the install queue's folder cannot take a file of that size, as a
    // detail line naming the folder at fault and why: the user's HotSync
    // folder or the queue folder below it missing or no folder, the queue
    // folder (or, before the queue makes it, the folder above) not
    // writable, or short of room (full: the desktop said so). Empty when
    // nothing is seen wrong.
    std::wstring FolderProblem(std::uint64_t size, bool full, const glo::Optional_t<std::uint32_t>& slot) const;

    XferWorker_t& m_worker;
    const wdb::Database_t& m_database;
    std::int32_t m_kind;
    std::wstring m_imagePath;
    std::wstring m_userName;
    std::wstring m_location;
    Services_t m_services;
    // Made as the worker begins.
    std::optional<SendFolder_t> m_folder;
    std::unique_ptr<win::DeviceHold_t> m_hold;
};

}  // namespace dvx
