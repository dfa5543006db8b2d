#pragma once
// The common GPS unit: the device kind of the units that speak the link and
// application protocol. The USB and serial units derive from it and supply
// only OpenLink. Every exchange runs in one frame: the unit lock, a link of
// its own and a channel on it, all given back before the exchange returns,
// also when it fails. The lock is re-entrant and keeps two threads from
// talking to the unit at once; the second waits.
//
// The capability codes and the product data are fixed by the derived class's
// constructor through Initialize and never change afterwards.

#include "DVX_CapabilitiesFinder.h"
#include "DVX_Device.h"
#include "DVX_Exception.h"
#include "GLO_AutoPtr.h"
#include "IOA_AppPackets.h"
#include "IOA_ProductData.h"
#include "WIN_CriticalSection.h"

#include <cstdint>
#include <functional>

namespace bin {
class istream;
}
namespace iol {
class Link_t;
}
namespace ioa {
class Channel_t;
class Protocols_t;
}  // namespace ioa
namespace iod {
class Channel_t;
}

namespace dvx {

// A region of a region update file that the unit did not take.
class RegionTranferFailure_t : public glo::CommunicationsError_t {
public:
    RegionTranferFailure_t(const char* file, unsigned line);
};

class Gps_t : public Device_t {
public:
    ~Gps_t() override;

    const DataTypes_t& GetDataTypes() override;

    using Device_t::Receive;
    using Device_t::Send;
    // The transfers of maps, waypoints, routes and tracks (content kinds of
    // DVX_GpsTransfers.h). Kinds the unit lacks are listed once; a failure
    // is shown through the message box; both end in glo::ExitThread_t.
    // Cancellation (glo::Terminate_t) and the map set build's own failures
    // pass unchanged. The phased forms ignore the functor: their link stops
    // on an event of their own that is never set.
    void Send(const wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
              TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) override;
    void Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
              tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    void Receive(wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                 TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) override;
    // A new database with the waypoint preferences; when it stays empty the
    // user is told which of the chosen kinds the unit had none of.
    glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;

    // The unit name packet (525), with the link's time-out; no answer.
    void SetName(const std::wstring& name) override;
    // The capacity field of the map region information (95).
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;
    // Device command 151, answered by the inventory packet 247.
    ioa::ProductInventory_t GetProductInventory() override;

    // Device command 685, answered by packet 1523; the value as the unit
    // sends it.
    virtual std::uint32_t GetDisconnectTimeout();
    // A new link to the unit that stops once the event is set.
    virtual glo::AutoPtr_t<iol::Link_t> OpenLink(win::Event_t& abort) = 0;
    virtual const ioa::ProductData_t& GetProductData();
    // The link is not used; the channel sends the region.
    virtual void SendRegionFile(iol::Link_t& link, ioa::Channel_t& channel, TransferProgress_t& progress,
                                bin::istream& stream, std::uint32_t size, std::int16_t region);
    // Device command 644, answered by packet 1501; a unit that does not
    // answer gets the default packet (255, 255, -1). Failing to open the
    // link or to build the channel still reaches the caller.
    virtual ioa::InitFixData_t GetInitFixData();
    // Waypoints, routes and tracks of the kinds, in this order, with a pause
    // on the channel before each but the first (before the first too when
    // asked). The link is the channel's.
    virtual void SendUserData(const wdb::Database_t& data, const DataTypes_t& types, iol::Link_t& link,
                              iod::Channel_t& channel, TransferProgress_t& progress, bool pauseFirst);
    // The unit's map list (when its map memory can be read), waypoints,
    // routes and tracks of the kinds into the database, with the same pauses.
    virtual void ReceiveUserData(wdb::Database_t& data, const DataTypes_t& types, iol::Link_t& link,
                                 iod::Channel_t& channel, TransferProgress_t& progress,
                                 tui::MessageBoxIntf_t& messageBox, bool pauseFirst);
    // Sends the regions of a region update file through SendRegion and
    // announces delays and the end on the progress (phases 15 and 14).
    // RegionTranferFailure_t when SendRegion refuses a region.
    virtual void SendRegions(bin::istream& stream, TransferProgress_t& progress, void* argument);
    // No GPS kind sends single regions this way: glo::Assert_t.
    virtual bool SendRegion(void* argument, bin::istream& stream, std::uint16_t region, std::uint32_t size,
                            TransferProgress_t& progress);

    // The default initial-fix packet.
    static ioa::InitFixData_t DefaultInitFixData();

protected:
    Gps_t();

    // Fills the capability codes and the product data: what the finders
    // allow, 16 for units with a built-in aviation database layout, 13 for
    // units with image transfer, and 26 always.
    void Initialize(const ioa::Protocols_t& protocols, const ioa::ProductData_t& productData,
                    CapabilitiesFinderList_t& finders);

    // Runs the body with a plain application channel inside the unit
    // exchange frame: lock, link, channel; then channel, link, lock, also
    // when the body fails. The abort event is a new one that is never set.
    void Exchange(const std::function<void(ioa::Channel_t&)>& body);

    win::CriticalSection_t& GetUnitLock() { return m_unitLock; }

private:
    // The bodies of the transfers inside the unit exchange frame; the caller
    // turns their failures into messages.
    void SendFrame(const wdb::Database_t& data, const DataTypes_t& types, win::Event_t& abort,
                   TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox);
    DataTypes_t ReceiveFrame(wdb::Database_t& data, const DataTypes_t& types, win::Event_t& abort,
                             TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox);
    // Builds the map set image of the database's maps and sends it as the
    // unit's map region.
    void SendMapSet(const wdb::Database_t& data, iol::Link_t& link, iod::Channel_t& channel, win::Event_t& abort,
                    TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox);

    win::CriticalSection_t m_unitLock;
    // The last receive told a damaged map list: its empty result names no
    // maps.
    bool m_mapListTold = false;
    DataTypes_t m_capabilities;
    ioa::ProductData_t m_productData;
};

}  // namespace dvx
