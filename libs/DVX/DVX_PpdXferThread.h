#pragma once
// The worker of the Pocket PC transfer dialog: the map set image built into
// the request's file and written to the chosen storage location in pieces of
// 5120 bytes, user waypoints, the sixteen category names and tracks to the
// handheld; the location's map list, waypoints, category names and tracks
// back into the database. The Pocket PC progress worker runs beside it. What
// the handheld refused is counted and told instead of the success text;
// every failure is told through the transfer workers' frame
// (DVX_XferWorker.h), the library's own with their messages. The map set is
// built through the GPS transfer worker's build
// (GpsXferThread_t::SetMapImageBuild).

#include "DVX_DataTypes.h"
#include "DVX_GpsXferThread.h"
#include "DVX_PocketPDExchange.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "PPD_Device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace thr {
class UIThreadContext_t;
}
namespace wdb {
class Database_t;
}

namespace tui {
class XferWorker_t;
}

namespace dvx {

using XferWorker_t = tui::XferWorker_t;

// What the device kind hands the worker.
struct PpdXferRequest_t {
    // Shared: a worker that outlives the dialog's stop wait reads nothing
    // freed.
    std::shared_ptr<wdb::Database_t> database;
    DataTypes_t types;         // 0 maps, 1 waypoints, 4 tracks; 3 is only named
    int direction = 0;         // 0 send, 1 receive
    std::wstring imagePath;    // the caller's temporary file for the map set image
    glo::Optional_t<ppd::TrovaStorageLocation_t> location;
};

class PpdXferThread_t : public glo::NonCopyable_t {
public:
    // The map image goes to the handheld in pieces of this size.
    static constexpr std::uint32_t WriteSize = 5120;

    PpdXferThread_t(XferWorker_t& worker, const PpdXferRequest_t& request);

    // The whole transfer inside the workers' catch ladder.
    void Run();
    void Send(ppd::RapiDevice_t& device, PpdExchange_t& exchange, GpsProgress_t& progress,
              const ioa::ProductData_t& product);
    void Receive(PpdExchange_t& exchange);

    // The worker entry (a PpdXferRequest_t as the job).
    static std::uint32_t Entry(thr::UIThreadContext_t& context);

private:
    void SendMaps(ppd::RapiDevice_t& device, GpsProgress_t& progress, const ioa::ProductData_t& product);
    // Tells what the handheld refused or gave back damaged. A send ends
    // there (glo::ExitThread_t); a receive keeps what came whole and goes on
    // to complete, unless nothing came.
    void TellRefusals(const PpdExchange_t::Refusals_t& refused, const std::wstring& deviceName);
    bool OwnErrors(const std::exception_ptr& failure);

    XferWorker_t& m_worker;
    std::shared_ptr<wdb::Database_t> m_database;
    int m_direction;
    std::wstring m_imagePath;
    DataTypes_t m_working;
    DataTypes_t m_requested;
    glo::Optional_t<ppd::TrovaStorageLocation_t> m_location;
};

}  // namespace dvx
