// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_PpdXferThread.h"

#include "BIN_FileStream.h"
#include "DVX_GpsProgressWorker.h"
#include "DVX_GpsTransfers.h"
#include "DVX_PpdProgressThread.h"
#include "DVX_XferWorker.h"
#include "GLO_Exception.h"
#include "IOA_Protocols.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxIntf.h"
#include "WDB_Database.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"

#include <utility>  // std::in_range, which the cast header uses

#include "GLO_NumericCast.h"

#include <algorithm>
#include <vector>

namespace dvx {

namespace {

constexpr std::uint32_t RefusedText = 8294;

// The first description serves as the device's name in the title and the messages. The assertion
// guards front(), which is undefined on an empty list.
const std::wstring& FirstDescription(const ioa::ProductData_t& product) {
    GLO_ASSERT(!product.descriptions.empty());
    return product.descriptions.front();
}

// Nothing came from the handheld.
bool HoldsNothing(const wdb::Database_t& database) {
    // Category names go to a program-wide table and not into the database, so a receive that
    // brought only those still counts as nothing.
    return database.GetMaps().empty() && database.GetWaypoints().empty() && database.GetRoutes().empty() &&
           database.GetTracks().empty();
}

}  // namespace

PpdXferThread_t::PpdXferThread_t(XferWorker_t& worker, const PpdXferRequest_t& request)
    : m_worker(worker),
      m_database(request.database),
      m_direction(request.direction),
      m_imagePath(request.imagePath),
      m_requested(request.types),
      m_location(request.location) {}

// Runs the whole transfer on the worker: device, progress worker, exchange steps, refusals,
// completion. Complete has to stay last, because each early end leaves by exception and must not
// bring up the completion texts. Failures go to OwnErrors first.
void PpdXferThread_t::Run() {
    m_worker.Run(
        [this] {
            const std::unique_ptr<ppd::Device_t> made = ppd::CreateDevice();
            GLO_ASSERT(made != nullptr);
            // The product data and the write stream are the remote API
            // device's.
            auto* device = dynamic_cast<ppd::RapiDevice_t*>(made.get());
            GLO_ASSERT(device != nullptr);
            const ioa::ProductData_t product = device->GetProductData();
            m_working = m_requested;
            // Tested before the progress worker is made, so an empty request just closes the
            // dialog.
            if (m_working.empty()) {
                m_worker.Dialog().Close();
                return;
            }
            // Declared before the exchange, which writes to this object's progress by reference;
            // it is therefore destroyed after it.
            const GpsProgressWorker_t progressThread(&PpdProgressThread_t::Entry, m_worker, m_direction);
            m_worker.Dialog().SetTitle(win::ResourceString_t(m_direction == 0 ? 5781 : 5782, __FILE__, __LINE__)
                                           .Format1(FirstDescription(product), __FILE__, __LINE__));
            PpdExchange_t::Rules_t rules;
            // Only points count in the send's track progress. A chunk of points that does not come
            // back ends the receive with ppd::Exception_t, which OwnErrors then reports.
            rules.countTracks = false;
            rules.missingPointsFail = true;
            PpdExchange_t exchange(*device, progressThread.GetProgress(), m_worker.StopEvent(), rules);
            if (m_direction == 0) {
                Send(*device, exchange, progressThread.GetProgress(), product);
            } else {
                Receive(exchange);
            }
            TellRefusals(exchange.GetRefusals(), FirstDescription(product));
            progressThread.Complete();
        },
        [this](const std::exception_ptr& failure) { return OwnErrors(failure); });
}

// Handles the failures that PpdFailureMessage has a text for and returns false for the others,
// leaving them to the worker. An exception while showing the message is swallowed, so that the
// dialog is still closed and the link still reset.
bool PpdXferThread_t::OwnErrors(const std::exception_ptr& failure) {
    std::wstring text;
    std::uint32_t icon = 0;
    if (!PpdFailureMessage(failure, text, icon)) {
        return false;
    }
    try {
        m_worker.MessageBox().Show(text, icon, 0);
    } catch (...) {
    }
    m_worker.CloseQuietly();
    try {
        // The second rethrow only finds out the type. The first two handlers stand before the one
        // for ppd::Exception_t, so those failures never request a fresh link, whatever they derive
        // from.
        std::rethrow_exception(failure);
    } catch (const ppd::InitializationError_t&) {
    } catch (const ppd::UnknownApiVersion_t&) {
    } catch (const ppd::Exception_t&) {
        // The next use of the link starts it afresh; nothing when it is
        // closed already.
        ppd::Connection_t::Instance().RequestReinitialise();
    } catch (...) {
    }
    return true;
}

void PpdXferThread_t::TellRefusals(const PpdExchange_t::Refusals_t& refused, const std::wstring& deviceName) {
    if (!refused.Any()) {
        return;
    }
    m_worker.MessageBox().Show(
        m_direction == 0 ? win::ResourceString_t(RefusedText, __FILE__, __LINE__)
                               .Format({deviceName, std::to_wstring(refused.waypoints), std::to_wstring(refused.tracks),
                                        std::to_wstring(refused.points), std::to_wstring(refused.categories)},
                                       __FILE__, __LINE__)
                         : FormatMissing(refused, deviceName),
        tui::MbIconExclamation, 0);
    // After a send any refusal ends the thread before Complete, as the handheld now lacks
    // something. A receive ends here only when it is empty-handed: with 1 of 20 waypoints missing,
    // the other 19 are kept and the transfer completes.
    if (m_direction == 0 || HoldsNothing(*m_database)) {
        throw glo::ExitThread_t();
    }
}

void PpdXferThread_t::Send(ppd::RapiDevice_t& device, PpdExchange_t& exchange, GpsProgress_t& progress,
                           const ioa::ProductData_t& product) {
    // Clears the status text, then sends maps, waypoints and tracks in that order. Category names
    // have no data type of their own here and go with the waypoints.
    m_worker.Dialog().SetItemText(StatusItem, std::wstring());
    if (HasDataType(m_working, DataMaps)) {
        SendMaps(device, progress, product);
    }
    if (HasDataType(m_working, DataWaypoints)) {
        exchange.SendWaypoints(*m_database);
        exchange.SendCategoryNames();
    }
    if (HasDataType(m_working, DataTracks)) {
        exchange.SendTracks(*m_database);
    }
}

// Works in two stages: the map set image is built into the file at m_imagePath, then that file is
// streamed to the location. The image's size is known only after the build, so the phase for the
// second stage is set in between.
void PpdXferThread_t::SendMaps(ppd::RapiDevice_t& device, GpsProgress_t& progress,
                               const ioa::ProductData_t& product) {
    GLO_ASSERT(m_location.IsSet());
    const ppd::TrovaStorageLocation_t& location = m_location.Get();
    const glo::Optional_t<std::uint64_t> free = location.GetFreeSpace();
    GLO_ASSERT(free.IsSet());
    // The map set already there is replaced.
    const std::uint64_t capacity = free.Get() + location.GetUsedSpace();
    const glo::Optional_t<ioa::Protocols_t>& protocols = device.GetProtocols();
    // A device that gives no protocol list is treated like one that does not list A914: elevation
    // is false for the build.
    const bool elevation = protocols.IsSet() && protocols.Get().Contains({'A', 914});
    const win::Event_t& cancel = m_worker.StopEvent();
    GpsPhaseChange_t phases(progress);
    GpsXferThread_t::GetMapImageBuild()(m_worker.MessageBox(), progress, cancel, phases, m_imagePath, *m_database,
                    FirstDescription(product), glo::Optional_t<std::uint64_t>(capacity), elevation, false);

    std::uint32_t size = 0;
    // The size is needed as a 32-bit number for the progress and for opening the location. The
    // temporary file object is gone at the end of this statement, before the stream below opens
    // the same path.
    glo::NarrowToULong(win::File_t(m_imagePath, win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                                   win::FileShareRead | win::FileShareWrite)
                           .GetSize(),
                       size, __FILE__, __LINE__);
    bin::ifstream image;
    image.open(m_imagePath);
    if (!image.good()) {
        throw glo::FileError_t(__FILE__, __LINE__, m_imagePath);
    }
    progress.SetPhase(ioa::Phase_t::UserDataTransfer, size);
    std::vector<std::uint8_t> buffer(WriteSize);
    // The handheld is told the full size before the first block, so the loop must deliver exactly
    // that many bytes.
    device.OpenLocationForWrite(location, size);
    std::uint32_t left = size;
    while (left > 0) {
        // Tested once per block, so a stop takes effect after the block being written.
        if (cancel.Wait(0)) {
            // The stream is released with the device, which ends the
            // unfinished write on the handheld; the link starts afresh next
            // time.
            ppd::Connection_t::Instance().RequestReinitialise();
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        // The last block is cut to what is left: if WriteSize were 4096, an image of 10000 bytes
        // would go as 4096, 4096 and 1808.
        const std::uint32_t asked = std::min(WriteSize, left);
        const std::uint32_t read = image.readsome(buffer.data(), asked);
        if (image.fail()) {
            throw glo::FileError_t(__FILE__, __LINE__, m_imagePath);
        }
        // A short read would mean that the file no longer holds the size announced to the
        // handheld.
        GLO_ASSERT(read == asked);
        device.Write(buffer.data(), read);
        left -= read;
        progress.Advance(read);
        if (image.eof()) {
            break;
        }
    }
}

void PpdXferThread_t::Receive(PpdExchange_t& exchange) {
    m_worker.Dialog().SetItemText(StatusItem, std::wstring());
    // Waypoints, routes, tracks, the active route, the maps, the volume name
    // and the journal.
    m_database->Clear();
    if (HasDataType(m_working, DataMaps)) {
        // The location is required only when maps are asked for; the other steps do without one.
        GLO_ASSERT(m_location.IsSet());
        exchange.ReceiveCbx(m_location.Get(), *m_database);
    }
    if (HasDataType(m_working, DataWaypoints)) {
        exchange.ReceiveWaypoints(*m_database);
        exchange.ReceiveCategoryNames();
    }
    if (HasDataType(m_working, DataTracks)) {
        exchange.ReceiveTracks(*m_database);
    }
    // Records that did not come back whole are told instead (Run).
    if (HoldsNothing(*m_database) && !exchange.GetRefusals().Any()) {
        // Leaving here skips TellRefusals and Complete in Run, so the user sees this one message
        // and no completion texts. The text goes by the requested types.
        m_worker.MessageBox().Show(NoDataText(m_requested), tui::MbIconExclamation, 0);
        throw glo::ExitThread_t();
    }
}

std::uint32_t PpdXferThread_t::Entry(thr::UIThreadContext_t& context) {
    const std::shared_ptr<PpdXferRequest_t> request = context.GetJob<PpdXferRequest_t>();
    GLO_ASSERT(request != nullptr && request->database != nullptr);
    // The worker goes on with its own copy of the request, which is then handed to the transfer
    // object.
    const PpdXferRequest_t copy = *request;
    XferWorker_t worker(context, XferWorker_t::Transfer);
    PpdXferThread_t(worker, copy).Run();
    return 0;
}

}  // namespace dvx
