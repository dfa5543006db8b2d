#pragma once
// The GPS units' transfer worker, started by the transfer dialog: waypoints,
// routes, tracks and a map set image to a unit on USB or on a serial port,
// and the unit's map list, waypoints, routes and tracks back into the
// database. It tells the user which requested kinds the unit cannot take,
// checks the unit's map memory, runs the GPS progress worker beside itself
// and turns every failure into a message (DVX_XferWorker.h). The serial form
// shows the port's rate, raises it for the map upload and brings unit and
// port back to 9600 afterwards.

#include "DVX_GpsProgressThread.h"
#include "DVX_MapPhaseChange.h"
#include "GLO_NonCopyable.h"

#include "GLO_Optional.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace bin {
class istream;
}
namespace iol {
class Link_t;
}
namespace ioa {
class ProductData_t;
}
namespace iod {
class Channel_t;
}
namespace thr {
class UIThreadContext_t;
}
namespace wdb {
class Database_t;
}

namespace tui {
class MessageBoxIntf_t;
class XferWorker_t;
}

namespace dvx {

class MapImagePhaseChangeIntf_t;
using XferWorker_t = tui::XferWorker_t;
struct GpsXferJob_t;

// The map set build's steps as phases 2, 3 and 1 of the transfer's progress,
// each without a total.
using GpsPhaseChange_t = MapPhaseChange_t<ioa::Phase_t>;

class GpsXferThread_t : public glo::NonCopyable_t {
public:
    // The map set build (dvx::CreateMapImage's arguments); tests set a
    // stand-in, an empty function restores the program's own.
    using MapImageBuild_t = std::function<void(
        tui::MessageBoxIntf_t& messageBox, thr::Progress_t& progress, const win::Event_t& stop,
        MapImagePhaseChangeIntf_t& phases, const std::wstring& imagePath, const wdb::Database_t& maps,
        const std::wstring& unitName, const glo::Optional_t<std::uint64_t>& capacity, bool includeElevation,
        bool fillDisk)>;
    static void SetMapImageBuild(const MapImageBuild_t& build);
    // The build in force; the Pocket PC transfer worker builds through it
    // too.
    static MapImageBuild_t GetMapImageBuild();

    // The job's content kinds, database, direction and image path.
    GpsXferThread_t(XferWorker_t& worker, const GpsXferJob_t& job);
    virtual ~GpsXferThread_t();

    // The whole transfer inside the workers' catch ladder.
    void Run();

    // Direction 0 runs the send body, 1 the receive body.
    virtual void Transfer(const win::Event_t& stop, iod::Channel_t& channel, iol::Link_t& link,
                          const ioa::ProductData_t& product, GpsProgress_t& progress);
    // The image as one region file.
    virtual void SendMapImage(iod::Channel_t& channel, iol::Link_t& link, GpsProgress_t& progress,
                              std::int16_t region, bin::istream& image, std::uint32_t size);
    virtual bool IsSerial() const { return false; }

protected:
    virtual std::unique_ptr<iol::Link_t> OpenLink(win::Event_t& stop);
    XferWorker_t& Worker() { return m_worker; }

private:
    void Send(const win::Event_t& stop, iod::Channel_t& channel, iol::Link_t& link,
              const ioa::ProductData_t& product, GpsProgress_t& progress);
    void Receive(iod::Channel_t& channel, const ioa::ProductData_t& product, GpsProgress_t& progress);
    // The map region check; the region id. A refusal has been told:
    // glo::ExitThread_t.
    std::int16_t CheckMapRegion(iod::Channel_t& channel, bool receiving);
    void TellNothingReceived();
    bool OwnErrors(const std::exception_ptr& failure);

    XferWorker_t& m_worker;
    std::optional<std::wstring> m_devicePath;
    std::set<int> m_requested;
    wdb::Database_t& m_database;
    int m_direction;
    std::wstring m_imagePath;
    std::set<int> m_transferTypes;
    std::optional<std::uint32_t> m_itemLimit;
    std::optional<std::uint32_t> m_memorySize;
    // A damaged map list was told: an empty receive names no maps.
    bool m_mapListTold = false;
};

class SerialGpsXferThread_t : public GpsXferThread_t {
public:
    SerialGpsXferThread_t(XferWorker_t& worker, const GpsXferJob_t& job);

    // The port's rate on the status line first.
    void Transfer(const win::Event_t& stop, iod::Channel_t& channel, iol::Link_t& link,
                  const ioa::ProductData_t& product, GpsProgress_t& progress) override;
    // At the chosen rate when the unit takes A001; back at 9600 afterwards,
    // also when the upload ends with glo::ExitThread_t.
    void SendMapImage(iod::Channel_t& channel, iol::Link_t& link, GpsProgress_t& progress, std::int16_t region,
                      bin::istream& image, std::uint32_t size) override;
    bool IsSerial() const override { return true; }
    void ShowBaudRate(iol::Link_t& link);

protected:
    std::unique_ptr<iol::Link_t> OpenLink(win::Event_t& stop) override;

private:
    std::wstring m_portName;
    std::uint32_t m_baudRate;
};

// The worker entry (a GpsXferJob_t as the job): exactly one way to the unit,
// port and rate or device path.
std::uint32_t GpsXferThreadProc(thr::UIThreadContext_t& context);

}  // namespace dvx
