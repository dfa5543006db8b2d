/*
 * Carries out one transfer between a GPS unit and the database on a worker thread, over USB or a
 * serial port. GpsXferThreadProc picks the USB or the serial class from the job and calls Run,
 * which opens the link and the channel, settles the content kinds and then goes through the
 * virtual Transfer to Send or Receive. The serial class hooks in by overriding OpenLink, Transfer
 * and SendMapImage. CheckMapRegion must come before a map upload because it fills in the limits
 * that Send reads. Once the user has been told why a transfer cannot go on, glo::ExitThread_t
 * unwinds it; other failures reach OwnErrors through the worker.
 */
#include "DVX_GpsXferThread.h"

#include "BIN_FileStream.h"
#include "DVX_CreateMapImage.h"
#include "DVX_GpsProgressWorker.h"
#include "DVX_GpsTransfers.h"
#include "DVXMAP_MapImagePhaseChange.h"
#include "DVX_SerialRateSteps.h"
#include "DVX_XferWorker.h"
#include "GLO_Exception.h"
#include "GLO_Optional.h"
#include "IOA_AppPackets.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOL_Exception.h"
#include "IOS_SerialLink.h"
#include "IOU_UsbLink.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxIntf.h"
#include "WDB_Database.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"
#include "pc/DVX_GpsXferDialog.h"

#include <utility>  // std::in_range, which the cast header uses

#include "GLO_NumericCast.h"

#include <mutex>
#include <thread>
#include <vector>

namespace dvx {

namespace {

// Set by Send for its whole body, map build included; Receive keeps the link's own time-out.
constexpr std::uint32_t SendTimeout = 15000;
constexpr int ToUnit = 0;
constexpr int FromUnit = 1;

std::wstring Text1(std::uint32_t number, const std::wstring& value) {
    return win::ResourceString_t(number, __FILE__, __LINE__).Format1(value, __FILE__, __LINE__);
}

// The link's time-out for the send body, the saved one back on every exit.
class TimeoutGuard_t {
public:
    // The old time-out is read in the initializer list, before the body overwrites it.
    TimeoutGuard_t(iol::Link_t& link, std::uint32_t timeout) : m_link(link), m_saved(link.GetTimeout()) {
        link.SetTimeout(timeout);
    }
    // Runs during unwinding too, for instance when Send throws glo::ExitThread_t. The link has to
    // outlive the guard, which holds because Run resets it only after Transfer has returned.
    ~TimeoutGuard_t() { m_link.SetTimeout(m_saved); }
    TimeoutGuard_t(const TimeoutGuard_t&) = delete;
    TimeoutGuard_t& operator=(const TimeoutGuard_t&) = delete;

private:
    iol::Link_t& m_link;
    std::uint32_t m_saved;
};

// Proximity waypoints have no send step: on a send they count as not
// supported, so the user hears that they were not transferred.
ioa::Protocols_t WithoutProximitySend(const ioa::Protocols_t& protocols) {
    std::vector<ioa::ProtocolEntry_t> entries;
    for (const ioa::ProtocolEntry_t& entry : protocols.GetEntries()) {
        if (!(entry.tag == 'A' && entry.number == 400)) {
            entries.push_back(entry);
        }
    }
    return ioa::Protocols_t(std::move(entries));
}

// Guards installedBuild, which can be set on one thread and read on a transfer's thread.
std::mutex buildLock;
GpsXferThread_t::MapImageBuild_t installedBuild;

// The reference points into the product data, so it is good only as long as that object lives.
const std::wstring& FirstDescription(const ioa::ProductData_t& product) {
    GLO_ASSERT(!product.descriptions.empty());
    return product.descriptions.front();
}

}  // namespace

void GpsXferThread_t::SetMapImageBuild(const MapImageBuild_t& build) {
    const std::lock_guard lock(buildLock);
    installedBuild = build;
}

GpsXferThread_t::MapImageBuild_t GpsXferThread_t::GetMapImageBuild() {
    const std::lock_guard lock(buildLock);
    // Handed out as a copy, so the lock is not held while a build runs, and a later
    // SetMapImageBuild does not disturb one under way.
    return installedBuild ? installedBuild : MapImageBuild_t(&CreateMapImage);
}

// The database is kept by reference and must outlive this object. The requested kinds go into a
// set, so duplicates in the job collapse.
GpsXferThread_t::GpsXferThread_t(XferWorker_t& worker, const GpsXferJob_t& job)
    : m_worker(worker),
      m_requested(job.kinds.begin(), job.kinds.end()),
      m_database(*job.database),
      m_direction(job.direction),
      m_imagePath(job.tempPath) {
    // Stays unset for a serial job, whose OpenLink override never reads it.
    if (!job.devicePath.empty()) {
        m_devicePath = job.devicePath;
    }
}

GpsXferThread_t::~GpsXferThread_t() = default;

// Needs a device path: the optional is dereferenced unchecked, and GpsXferThreadProc asserts that
// a USB job has one.
std::unique_ptr<iol::Link_t> GpsXferThread_t::OpenLink(win::Event_t& stop) {
    return std::make_unique<iou::UsbLink_t>(stop, *m_devicePath, false);
}

void GpsXferThread_t::Run() {
    m_worker.Run(
        [this] {
            // Link, channel and progress worker are declared in order of dependence, so an
            // exception destroys them in reverse and the channel never outlives the link it refers
            // to.
            std::unique_ptr<iol::Link_t> link = OpenLink(m_worker.StopEvent());
            auto channel = std::make_unique<iod::Channel_t>(*link);
            const ioa::Protocols_t& listed = channel->GetProtocols();
            m_transferTypes = ChooseTransferKinds(m_direction == ToUnit ? WithoutProximitySend(listed) : listed,
                                                  m_requested, m_direction == FromUnit, m_worker.MessageBox());
            // No kind is left to transfer: the dialog closes before a progress worker is started
            // or product data is asked for.
            if (m_transferTypes.empty()) {
                m_worker.Dialog().Close();
                return;
            }
            const GpsProgressWorker_t progressThread(&GpsProgressThreadProc, m_worker, m_direction);
            std::this_thread::yield();
            const ioa::ProductData_t product = channel->GetProductData();
            // Called for its assertion alone: a product without a description stops here, before
            // Send or Receive needs the name for the title.
            FirstDescription(product);
            Transfer(m_worker.StopEvent(), *channel, *link, product, progressThread.GetProgress());
            // The channel goes first because it was built on the link. Both are gone before
            // completion is reported.
            channel.reset();
            link.reset();
            // Reached only when Transfer returns normally; an exception skips it, so a failed
            // transfer is not reported as complete.
            progressThread.Complete();
        },
        [this](const std::exception_ptr& failure) { return OwnErrors(failure); });
}

// Rethrows the failure to sort it by type. The empty handlers, and an abort or refusal by the
// unit, fall through to the message below; true means dealt with here, false leaves the failure to
// the worker.
bool GpsXferThread_t::OwnErrors(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const iol::Abort_t& abort) {
        // Another reason is a stop the user asked for: nothing to tell.
        if (abort.GetReason() != iol::Abort_t::UnitAborted && abort.GetReason() != iol::Abort_t::UnitRefused) {
            return true;
        }
    } catch (const glo::CommunicationsError_t&) {
    } catch (const iod::SendLimitExceeded_t&) {
    } catch (const iod::InvalidUserData_t&) {
    } catch (const iod::WaypointLocked_t&) {
    } catch (...) {
        return false;
    }
    // The transfer's own errors: their message, then Close; a failure while
    // telling is swallowed.
    try {
        EndFailedTransfer(failure, m_worker.MessageBox());
    } catch (...) {
    }
    m_worker.CloseQuietly();
    return true;
}

void GpsXferThread_t::Transfer(const win::Event_t& stop, iod::Channel_t& channel, iol::Link_t& link,
                               const ioa::ProductData_t& product, GpsProgress_t& progress) {
    if (m_direction == ToUnit) {
        this->Send(stop, channel, link, product, progress);
    } else {
        this->Receive(channel, product, progress);
    }
}

// Asks the unit about its map memory and stores the size and the map limit as a side effect. Send
// dereferences both, so it must call this first.
std::int16_t GpsXferThread_t::CheckMapRegion(iod::Channel_t& channel, bool receiving) {
    GLO_ASSERT(m_transferTypes.count(GpsMaps) != 0);
    ioa::VmapRgnInfo_t info;
    channel.GetMapRegionInfo(info);
    m_memorySize = info.third;
    m_itemLimit = info.second;
    if (!CheckMapRegionStatus(info.trailing, receiving, m_worker.MessageBox())) {
        throw glo::ExitThread_t();
    }
    return static_cast<std::int16_t>(info.first);
}

void GpsXferThread_t::Send(const win::Event_t& stop, iod::Channel_t& channel, iol::Link_t& link,
                           const ioa::ProductData_t& product, GpsProgress_t& progress) {
    m_worker.Dialog().SetTitle(Text1(5781, FirstDescription(product)));
    const TimeoutGuard_t timeout(link, SendTimeout);
    // Makes the pause fall between two steps, not before the first or after the last.
    bool stepRan = false;
    if (m_transferTypes.count(GpsMaps) != 0) {
        const std::int16_t region = CheckMapRegion(channel, false);
        const std::size_t maps = m_database.GetMaps().size();
        // A count equal to the limit passes. With a limit of 10 and 12 maps, the message names the
        // 2 that are too many and nothing is sent, waypoints, routes and tracks included.
        if (*m_itemLimit < maps) {
            m_worker.MessageBox().Show(Text1(5780, std::to_wstring(maps - *m_itemLimit)), tui::MbIconExclamation, 0);
            throw glo::ExitThread_t();
        }
        GpsPhaseChange_t phases(progress);
        // The build's last argument fills the disk to its capacity; no unit's
        // map set is padded, least of all one that goes over a serial line.
        const bool elevation = channel.GetProtocols().Supports({'A', 914});
        // Writes the map set to m_imagePath, which is then opened as an existing file. The memory
        // size from CheckMapRegion is the capacity the build is given.
        GetMapImageBuild()(m_worker.MessageBox(), progress, stop, phases, m_imagePath, m_database,
                        FirstDescription(product), glo::Optional_t<std::uint64_t>(*m_memorySize), elevation, false);
        std::uint32_t size = 0;
        // The region file's size is passed on in 32 bits. The temporary file object ends with this
        // statement, before the stream opens the same path.
        glo::NarrowToULong(win::File_t(m_imagePath, win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                                       win::FileShareRead | win::FileShareWrite)
                               .GetSize(),
                           size, __FILE__, __LINE__);
        bin::ifstream image;
        image.open(m_imagePath);
        if (!image.is_open()) {
            throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
        }
        // A virtual call: on a serial port the override changes the rate around the upload.
        SendMapImage(channel, link, progress, region, image, size);
        stepRan = true;
    }
    // A kind that was not chosen returns before the pause and leaves stepRan alone. With only
    // routes and tracks chosen, routes go at once, then comes one pause, then tracks.
    const auto step = [&](int kind, void (iod::Channel_t::*send)(const wdb::Database_t&, iod::Channel_t::Progress_t&)) {
        if (m_transferTypes.count(kind) == 0) {
            return;
        }
        if (stepRan) {
            channel.Pause();
        }
        (channel.*send)(m_database, progress);
        stepRan = true;
    };
    step(GpsWaypoints, &iod::Channel_t::SendWaypoints);
    step(GpsRoutes, &iod::Channel_t::SendRoutes);
    step(GpsTracks, &iod::Channel_t::SendTracks);
}

// The link is unnamed because only the serial override needs it.
void GpsXferThread_t::SendMapImage(iod::Channel_t& channel, iol::Link_t&, GpsProgress_t& progress,
                                   std::int16_t region, bin::istream& image, std::uint32_t size) {
    channel.SendRegionFile(region, size, image, progress);
}

void GpsXferThread_t::Receive(iod::Channel_t& channel, const ioa::ProductData_t& product, GpsProgress_t& progress) {
    m_worker.Dialog().SetTitle(Text1(5782, FirstDescription(product)));
    // Emptied before anything is read, since the check at the end takes any content as received. A
    // transfer that fails later does not bring the old content back.
    m_database.Clear();
    bool stepRan = false;
    if (m_transferTypes.count(GpsMaps) != 0) {
        // Called for the check and its message; the region id is of no use when receiving.
        CheckMapRegion(channel, true);
        // The total of 2 matches the two advances below: one for the file fetched, one for the map
        // list read from it.
        progress.SetPhase(ioa::Phase_t::UserDataTransfer, 2);
        channel.ReceiveUserDataFile(m_imagePath, progress);
        progress.Advance(1);
        m_mapListTold = ReadUnitMapList(m_imagePath, m_database, m_worker.MessageBox());
        progress.Advance(1);
        stepRan = true;
    }
    const auto step = [&](int kind, void (iod::Channel_t::*receive)(wdb::Database_t&, iod::Channel_t::Progress_t&)) {
        if (m_transferTypes.count(kind) == 0) {
            return;
        }
        if (stepRan) {
            channel.Pause();
        }
        (channel.*receive)(m_database, progress);
        stepRan = true;
    };
    step(GpsWaypoints, &iod::Channel_t::ReceiveWaypoints);
    // Asked only after the waypoint step has run, and told before routes begin.
    if (m_transferTypes.count(GpsWaypoints) != 0) {
        TellLockedWaypoints(channel.GetLockedWaypoints(), m_worker.MessageBox());
    }
    step(GpsRoutes, &iod::Channel_t::ReceiveRoutes);
    step(GpsTracks, &iod::Channel_t::ReceiveTracks);
    if (m_database.GetMaps().empty() && m_database.GetWaypoints().empty() && m_database.GetRoutes().empty() &&
        m_database.GetTracks().empty()) {
        TellNothingReceived();
        // Ends the transfer as not completed, even when TellNothingReceived had nothing to add.
        throw glo::ExitThread_t();
    }
}

void GpsXferThread_t::TellNothingReceived() {
    // A copy, so the chosen kinds stay intact. If maps and waypoints were chosen and the map list
    // was already told, only waypoints are named; if maps alone were chosen, no second message
    // appears.
    std::set<int> kinds = m_transferTypes;
    if (m_mapListTold) {
        kinds.erase(GpsMaps);  // the unit has maps; what was wrong is told
    }
    if (!kinds.empty()) {
        m_worker.MessageBox().Show(NoDataText(kinds), tui::MbIconExclamation, 0);
    }
}

// ------------------------------------------------------------------ serial

SerialGpsXferThread_t::SerialGpsXferThread_t(XferWorker_t& worker, const GpsXferJob_t& job)
    : GpsXferThread_t(worker, job), m_portName(*job.portName), m_baudRate(job.baudRate.value()) {}

std::unique_ptr<iol::Link_t> SerialGpsXferThread_t::OpenLink(win::Event_t& stop) {
    auto link = std::make_unique<ios::SerialLink_t>(stop, m_portName, ios::SerialLink_t::DefaultRate);
    // A unit an earlier upload left at the chosen rate (a cable pulled in
    // mid-transfer) is asked back to 9600 before it is spoken to.
    link->ReturnToDefaultRate(m_baudRate);
    return link;
}

void SerialGpsXferThread_t::ShowBaudRate(iol::Link_t& link) {
    // The qualifier is needed because this member hides the free function of the same name. A link
    // that is not serial makes the cast throw std::bad_cast.
    dvx::ShowBaudRate(dynamic_cast<ios::SerialLink_t&>(link),
                      [this](const std::wstring& text) { Worker().Dialog().SetItemText(StatusItem, text); });
}

void SerialGpsXferThread_t::Transfer(const win::Event_t& stop, iod::Channel_t& channel, iol::Link_t& link,
                                     const ioa::ProductData_t& product, GpsProgress_t& progress) {
    ShowBaudRate(link);
    GpsXferThread_t::Transfer(stop, channel, link, product, progress);
}

void SerialGpsXferThread_t::SendMapImage(iod::Channel_t& channel, iol::Link_t& link, GpsProgress_t& progress,
                                         std::int16_t region, bin::istream& image, std::uint32_t size) {
    auto& serial = dynamic_cast<ios::SerialLink_t&>(link);
    const RateText_t show = [this](const std::wstring& text) { Worker().Dialog().SetItemText(StatusItem, text); };
    try {
        // Inside the try block, so that a negotiation failing halfway also brings the rate back.
        NegotiateBaudRate(serial, channel.GetProtocols().Contains({'A', 1}), m_baudRate, show);
        GpsXferThread_t::SendMapImage(channel, link, progress, region, image, size);
    } catch (const glo::ExitThread_t&) {
        RestoreDefaultBaud(serial, Worker().StopEvent(), show);
        throw;
    } catch (...) {
        // Whatever else ended the upload (the unit's abort, a Stop, a pulled
        // cable), unit and port go back to 9600 before it is told, so that
        // the user's next try finds the unit; the upload's own failure is
        // what the user hears.
        try {
            serial.ReturnToDefaultRate();
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the upload's failure and not one
        // from resetting the rate.
        throw;
    }
    // Restored before returning to Send, so waypoints, routes and tracks go at the default rate.
    RestoreDefaultBaud(serial, Worker().StopEvent(), show);
}

std::uint32_t GpsXferThreadProc(thr::UIThreadContext_t& context) {
    const std::shared_ptr<GpsXferJob_t> job = context.GetJob<GpsXferJob_t>();
    GLO_ASSERT(job != nullptr && job->database != nullptr);
    // The thread works from its own copy, so later changes to the shared job's fields do not reach
    // it.
    const GpsXferJob_t copy = *job;
    XferWorker_t worker(context, XferWorker_t::Transfer);
    // Port and rate come together and exclude a device path. A port without a rate, or a port and
    // rate with a device path, fits neither form and fails the assertion.
    const bool serial = copy.portName.has_value() && copy.baudRate.has_value() && copy.devicePath.empty();
    const bool usb = !copy.portName.has_value() && !copy.baudRate.has_value() && !copy.devicePath.empty();
    GLO_ASSERT(serial || usb);
    // Declared after the worker it refers to, and therefore destroyed before it.
    std::unique_ptr<GpsXferThread_t> thread = serial ? std::make_unique<SerialGpsXferThread_t>(worker, copy)
                                                     : std::make_unique<GpsXferThread_t>(worker, copy);
    thread->Run();
    return 0;
}

}  // namespace dvx
