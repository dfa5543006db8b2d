/*
 * Talks to a GPS unit over a link that is opened for each operation and closed with it. Exchange
 * wraps the short queries and settings, SendFrame and ReceiveFrame the whole transfers; all three
 * hold m_unitLock, so that operations on one unit do not overlap. The public Send and Receive
 * overloads supply the abort event and the progress, and hand failures to EndFailedTransfer. Maps
 * go to the unit as an image file built on the host first, while waypoints, routes and tracks go
 * from the database through the channel. SendRegions is a path of its own: it walks a stream of
 * records and leaves each region to SendRegion.
 */
#include "DVX_Gps.h"

#include "BIN_FileStream.h"
#include "BIN_Stream.h"
#include "BIO_Gfx.h"
#include "DVX_CreateMapImage.h"
#include "DVX_GpsTransfers.h"
#include "DVX_IOAProgressAdapter.h"
#include "DVX_MapPhaseChange.h"
#include "DVX_UserData.h"
#include "IOA_AVDChannel.h"
#include "IOA_Channel.h"
#include "IOD_Channel.h"
#include "IOL_Link.h"
#include "WDB_Database.h"
#include "WIN_DebugServer.h"
#include "WIN_Encoding.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"

#include <exception>
#include <memory>
#include <string>

namespace dvx {

namespace {

// Capability codes the common initialiser adds.
constexpr int AviationDatabaseCode = 16;
constexpr int ImageTransferCode = 13;
constexpr int AlwaysCode = 26;

constexpr std::uint8_t RegionRecordType = 'R';

void Trace(const std::string& text) { win::DebugServer_t::Get().WriteText(text); }

// Sends wait this long for the unit: a map region or a long list may take it
// a while to store.
constexpr std::uint32_t SendLinkTimeout = 15000;

// Elevation subfiles go into the map set when the unit lists this protocol.
constexpr ioa::ProtocolEntry_t ElevationProtocol{'A', 914};

constexpr std::uint32_t TooManyMapsText = 5780;

// A pause before every step but the first, and before the first as well when
// something went before it.
class StepPauses_t {
public:
    StepPauses_t(ioa::Channel_t& channel, bool pauseFirst) : m_channel(channel), m_pause(pauseFirst) {}
    void Next() {
        // With waypoints and tracks chosen and nothing sent before, the waypoints go at once and
        // only the tracks wait for a pause. After a map set pauseFirst is true, and both wait.
        if (m_pause) {
            m_channel.Pause();
        }
        m_pause = true;
    }

private:
    ioa::Channel_t& m_channel;
    bool m_pause;
};

}  // namespace

// Thrown by SendRegions when SendRegion reports false; it carries no message of its own, only the
// place.
RegionTranferFailure_t::RegionTranferFailure_t(const char* file, unsigned line)
    : glo::CommunicationsError_t(file, line, std::wstring()) {}

Gps_t::Gps_t() = default;

Gps_t::~Gps_t() = default;

// Fills what GetDataTypes and GetProductData return, so it has to run before either is of use. The
// finders derive capabilities from the unit's protocols; the codes added after them depend on the
// product id alone or on nothing.
void Gps_t::Initialize(const ioa::Protocols_t& protocols, const ioa::ProductData_t& productData,
                       CapabilitiesFinderList_t& finders) {
    finders.FindCapabilities(protocols, m_capabilities);
    m_productData = productData;
    const auto& avdLayouts = ioa::GetBuiltInAvdInfo();
    // Being listed in the table is enough; the layout itself is not looked at here.
    if (avdLayouts.find(productData.productId) != avdLayouts.end()) {
        m_capabilities.insert(AviationDatabaseCode);
    }
    // The screen formats name every product that transfers images.
    if (bio::FindScreenFormat(productData.productId) != nullptr) {
        m_capabilities.insert(ImageTransferCode);
    }
    m_capabilities.insert(AlwaysCode);
}

const DataTypes_t& Gps_t::GetDataTypes() { return m_capabilities; }

const ioa::ProductData_t& Gps_t::GetProductData() { return m_productData; }

// Runs the body on a channel over a new link. The locals go in reverse order, so the channel ends
// before its link, the link before the abort event it was opened with, and the lock is released
// last. The body must not keep the channel, which is gone when Exchange returns. No caller can
// reach the event, so an exchange cannot be cancelled from outside.
void Gps_t::Exchange(const std::function<void(ioa::Channel_t&)>& body) {
    const win::CriticalSectionLock_t lock(m_unitLock);
    win::Event_t abort(true, false);
    const glo::AutoPtr_t<iol::Link_t> link = OpenLink(abort);
    GLO_ASSERT(link.GetUnchecked() != nullptr);
    ioa::Channel_t channel(*link);
    body(channel);
}

void Gps_t::SetName(const std::wstring& name) {
    Exchange([&name](ioa::Channel_t& channel) {
        ioa::UnitNamePacket_t packet;
        packet.name = name;
        iol::Link_t& link = channel.GetLink();
        // Uses the link's present timeout and reads no reply here; a failure to send leaves
        // through Exchange as an exception.
        link.SendPacket(packet, link.GetTimeout());
    });
}

glo::Optional_t<std::uint64_t> Gps_t::GetMapCapacity() {
    ioa::VmapRgnInfo_t info;
    Exchange([&info](ioa::Channel_t& channel) { channel.GetMapRegionInfo(info); });
    // The result always holds a value: a unit that cannot be asked makes Exchange throw instead of
    // giving none. SendMapSet hands the same field to CreateMapImage.
    return glo::Optional_t<std::uint64_t>(info.third);
}

ioa::ProductInventory_t Gps_t::GetProductInventory() {
    ioa::ProductInventory_t inventory;
    Exchange([&inventory](ioa::Channel_t& channel) { channel.GetProductInventory(inventory); });
    return inventory;
}

std::uint32_t Gps_t::GetDisconnectTimeout() {
    std::uint32_t timeout = 0;
    Exchange([&timeout](ioa::Channel_t& channel) { timeout = channel.GetDisconnectTimeout(); });
    return timeout;
}

ioa::InitFixData_t Gps_t::DefaultInitFixData() {
    ioa::InitFixData_t data;
    data.first = 255;
    data.second = 255;
    data.value = 0xFFFF;
    return data;
}

ioa::InitFixData_t Gps_t::GetInitFixData() {
    ioa::InitFixData_t data;
    Exchange([&data](ioa::Channel_t& channel) {
        // The catch sits inside the body, so only a failed query yields the default; a link that
        // cannot be opened still throws to the caller. The whole structure is assigned, which
        // overwrites anything a broken reply had already filled in.
        try {
            channel.GetInitFixData(data);
        } catch (const glo::Exception_t&) {
            // Units without the command stay silent: they get the default.
            data = DefaultInitFixData();
        }
    });
    return data;
}

void Gps_t::Send(const wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t&,
                 TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) {
    try {
        win::Event_t never(true, false);
        SendFrame(data, types, never, progress, messageBox);
    } catch (...) {
        // This also catches the glo::ExitThread_t that SendFrame throws when no kind is chosen or
        // the map set is refused, so EndFailedTransfer must deal with ordinary early exits as well
        // as with real errors.
        EndFailedTransfer(std::current_exception(), messageBox);
    }
}

void Gps_t::Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                 tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) {
    try {
        // Made inside the try, so that a failure to set up the dialog's progress or to duplicate
        // the event handle ends the same way as a failed transfer.
        IOAProgressAdapter_t progress(dialog, DirectionToUnit, GetName());
        // The same event as the caller's: its Abort button reaches the link.
        win::Event_t linkAbort(abort.GetHandle().Duplicate());
        SendFrame(data, types, linkAbort, progress, messageBox);
    } catch (...) {
        EndFailedTransfer(std::current_exception(), messageBox);
    }
}

void Gps_t::Receive(wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t&,
                    TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) {
    try {
        win::Event_t never(true, false);
        ReceiveFrame(data, types, never, progress, messageBox);
        // ReceiveFrame leaves this phase to its callers, because the dialog overload may first
        // have to tell that nothing came. SendFrame sets it itself.
        progress.SetPhase(ioa::Phase_t::Complete, 0);
    } catch (...) {
        EndFailedTransfer(std::current_exception(), messageBox);
    }
}

glo::AutoPtr_t<wdb::Database_t> Gps_t::Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                               tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) {
    // Created before the try and returned after it: should EndFailedTransfer return, the caller
    // gets a database with whatever had arrived before the failure.
    glo::AutoPtr_t<wdb::Database_t> database(NewDatabaseFromPreferences().release());
    try {
        IOAProgressAdapter_t progress(dialog, DirectionFromUnit, GetName());
        win::Event_t linkAbort(abort.GetHandle().Duplicate());
        // These are the kinds ChooseTransferKinds settled on, not the ones asked for, so the
        // message below names nothing that was never requested from the unit.
        DataTypes_t chosen = ReceiveFrame(*database, types, linkAbort, progress, messageBox);
        if (m_mapListTold) {
            chosen.erase(GpsMaps);  // the unit has maps; what was wrong is told
        }
        // An emptied set means the user already knows. If only maps were chosen and their list was
        // told as wrong, nothing more is shown; if waypoints were chosen too and none came, the
        // text is made for the waypoints alone.
        if (!chosen.empty() && database->GetMaps().empty() && database->GetWaypoints().empty() &&
            database->GetRoutes().empty() && database->GetTracks().empty()) {
            messageBox.Show(NoDataText(chosen), tui::MbIconExclamation | tui::MbOk, 0);
        }
        progress.SetPhase(ioa::Phase_t::Complete, 0);
    } catch (...) {
        EndFailedTransfer(std::current_exception(), messageBox);
    }
    return database;
}

// One link serves the whole transfer: the kinds are chosen from the protocols the unit reports,
// then the map set goes, then the user data. Any exception closes the link and frees the unit on
// its way out.
void Gps_t::SendFrame(const wdb::Database_t& data, const DataTypes_t& types, win::Event_t& abort,
                      TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) {
    const win::CriticalSectionLock_t lock(m_unitLock);
    const glo::AutoPtr_t<iol::Link_t> link = OpenLink(abort);
    GLO_ASSERT(link.GetUnchecked() != nullptr);
    iod::Channel_t channel(*link);
    const DataTypes_t chosen = ChooseTransferKinds(channel.GetProtocols(), types, false, messageBox);
    if (chosen.empty()) {
        throw glo::ExitThread_t();
    }
    // Set only after the kinds are chosen, so it holds for the map set and all the user data but
    // not for the questions before them.
    link->SetTimeout(SendLinkTimeout);
    const bool maps = chosen.count(GpsMaps) != 0;
    if (maps) {
        SendMapSet(data, *link, channel, abort, progress, messageBox);
    }
    // The last argument asks for a pause before the first list when a map set has just gone over
    // the same channel.
    SendUserData(data, chosen, *link, channel, progress, maps);
    progress.SetPhase(ioa::Phase_t::Complete, 0);
}

// Both refusals, a bad region status and too many maps, come before the image is built and before
// anything is written to the unit. Each ends the whole transfer, so the user data is not sent
// either.
void Gps_t::SendMapSet(const wdb::Database_t& data, iol::Link_t& link, iod::Channel_t& channel, win::Event_t& abort,
                       TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) {
    ioa::VmapRgnInfo_t info;
    channel.GetMapRegionInfo(info);
    if (!CheckMapRegionStatus(info.trailing, false, messageBox)) {
        throw glo::ExitThread_t();
    }
    const std::size_t maps = data.GetMaps().size();
    // With 12 maps and info.second at 10 the message is given 2, the number of maps to leave out.
    // The test also keeps the unsigned subtraction from wrapping; exactly 10 maps pass.
    if (maps > info.second) {
        messageBox.Show(win::ResourceString_t(TooManyMapsText, __FILE__, __LINE__)
                            .Format1(std::to_wstring(maps - info.second), __FILE__, __LINE__),
                        tui::MbIconExclamation | tui::MbOk, 0);
        throw glo::ExitThread_t();
    }
    // Declared before the stream, so the stream is closed before the temporary file's object goes.
    const win::SmartTempFile_t image(L"tmp");
    MapPhaseChange_t<ioa::Phase_t> phases(progress);
    CreateMapImage(messageBox, progress, abort, phases, image.GetPath(), data, GetName(),
                   glo::Optional_t<std::uint64_t>(info.third), channel.GetProtocols().Supports(ElevationProtocol),
                   false);
    // Measured on the finished file, since the region sender takes the length separately from the
    // stream.
    const std::uint32_t size = MapImageFileSize(image.GetPath());
    bin::ifstream stream(image.GetPath(), fil::File_t::ShareDenyNone);
    if (!stream.is_open()) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    // The region written is the one the unit itself named in info.first, not a fixed number.
    SendRegionFile(link, channel, progress, stream, size, static_cast<std::int16_t>(info.first));
}

// The order is fixed whatever the set holds. A GpsMaps entry is ignored here, as SendFrame has
// dealt with it already.
void Gps_t::SendUserData(const wdb::Database_t& data, const DataTypes_t& types, iol::Link_t&,
                         iod::Channel_t& channel, TransferProgress_t& progress, bool pauseFirst) {
    StepPauses_t pauses(channel, pauseFirst);
    if (types.count(GpsWaypoints) != 0) {
        pauses.Next();
        channel.SendWaypoints(data, progress);
    }
    if (types.count(GpsRoutes) != 0) {
        pauses.Next();
        channel.SendRoutes(data, progress);
    }
    if (types.count(GpsTracks) != 0) {
        pauses.Next();
        channel.SendTracks(data, progress);
    }
}

DataTypes_t Gps_t::ReceiveFrame(wdb::Database_t& data, const DataTypes_t& types, win::Event_t& abort,
                                TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) {
    const win::CriticalSectionLock_t lock(m_unitLock);
    // Cleared under the lock before anything can fail; a value left from an earlier receive would
    // otherwise suppress the message that no data came.
    m_mapListTold = false;
    const glo::AutoPtr_t<iol::Link_t> link = OpenLink(abort);
    GLO_ASSERT(link.GetUnchecked() != nullptr);
    iod::Channel_t channel(*link);
    const DataTypes_t chosen = ChooseTransferKinds(channel.GetProtocols(), types, true, messageBox);
    if (chosen.empty()) {
        throw glo::ExitThread_t();
    }
    ReceiveUserData(data, chosen, *link, channel, progress, messageBox, false);
    return chosen;
}

void Gps_t::ReceiveUserData(wdb::Database_t& data, const DataTypes_t& types, iol::Link_t&, iod::Channel_t& channel,
                            TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox, bool pauseFirst) {
    StepPauses_t pauses(channel, pauseFirst);
    if (types.count(GpsMaps) != 0) {
        pauses.Next();
        ioa::VmapRgnInfo_t info;
        channel.GetMapRegionInfo(info);
        // Unlike in SendMapSet, a bad status here skips only the maps; the other chosen kinds are
        // still received.
        if (CheckMapRegionStatus(info.trailing, true, messageBox)) {
            const win::SmartTempFile_t list(L"tmp");
            // The two steps are the arrival of the list file and the reading of it into the
            // database.
            progress.SetPhase(ioa::Phase_t::UserDataTransfer, 2);
            channel.ReceiveUserDataFile(list.GetPath(), progress);
            progress.Advance(1);
            m_mapListTold = ReadUnitMapList(list.GetPath(), data, messageBox);
            progress.Advance(1);
        }
    }
    if (types.count(GpsWaypoints) != 0) {
        pauses.Next();
        channel.ReceiveWaypoints(data, progress);
        TellLockedWaypoints(channel.GetLockedWaypoints(), messageBox);
    }
    if (types.count(GpsRoutes) != 0) {
        pauses.Next();
        channel.ReceiveRoutes(data, progress);
    }
    if (types.count(GpsTracks) != 0) {
        pauses.Next();
        channel.ReceiveTracks(data, progress);
    }
}

void Gps_t::SendRegionFile(iol::Link_t&, ioa::Channel_t& channel, TransferProgress_t& progress,
                           bin::istream& stream, std::uint32_t size, std::int16_t region) {
    channel.SendRegionFile(region, size, stream, progress);
}

// Each record starts with a length and a type byte, and the length counts what follows the type: a
// record of another type with length 20 is passed over by skipping 20 bytes. For an R record the
// length is not used. Its region, delay and size are read, then size bytes of data follow, and the
// next record is expected right after them.
void Gps_t::SendRegions(bin::istream& stream, TransferProgress_t& progress, void* argument) {
    Trace("\ndvx::Gps_t: Start Send Regions");
    for (;;) {
        std::uint32_t length = 0;
        std::uint8_t type = 0;
        stream >> length >> type;
        Trace("\ndvx::Gps_t: Read a Record: " + std::to_string(length) + "\t" + std::string(1, char(type)));
        // The normal end of the stream is noticed here too, when no further header can be read; a
        // header cut short ends the loop the same way.
        if (stream.fail()) {
            break;
        }
        if (type != RegionRecordType) {
            stream.ignore(length);
            continue;
        }
        std::uint16_t region = 0;
        std::uint32_t delay = 0;
        std::uint32_t size = 0;
        stream >> region >> delay >> size;
        if (stream.fail()) {
            // A region record cut short ends the file like its end does.
            break;
        }
        Trace("\ndvx::Gps_t: Read a Region: " + std::to_string(region) + "\tDelay Value:" + std::to_string(delay) +
              "\tRegion Size: " + std::to_string(size));
        if (region != 0) {
            Trace("\ndvx::Gps_t: Found a Region to Start Sending: " + std::to_string(region));
            // SendRegion has to consume exactly size bytes of the stream, because nothing here
            // moves to the next record afterwards.
            const bool sent = SendRegion(argument, stream, region, size, progress);
            Trace("\ndvx::Gps_t: Region Sent: " + std::to_string(region));
            if (!sent) {
                // Stops at the first region that fails: later records stay unread and the Complete
                // phase is not set.
                throw RegionTranferFailure_t(__FILE__, __LINE__);
            }
        } else {
            // Region 0 is not sent, but its data has to be skipped to reach the next record. Its
            // delay still counts below.
            stream.ignore(size);
        }
        if (delay != 0) {
            Trace("\ndvx::Gps_t: Enforcing a Delay for " + std::to_string(delay));
            progress.SetPhase(ioa::Phase_t::RegionDelay, 0);
        }
    }
    progress.SetPhase(ioa::Phase_t::Complete, 0);
}

// A class that uses SendRegions must override this: the base version throws for the first region
// other than 0. An override gets the argument of SendRegions unchanged and returns false to have
// the transfer fail.
bool Gps_t::SendRegion(void*, bin::istream&, std::uint16_t, std::uint32_t, TransferProgress_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

}  // namespace dvx
