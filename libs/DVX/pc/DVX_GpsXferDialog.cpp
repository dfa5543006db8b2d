/*
 * Shows the transfer with a GPS unit and switches the unit off afterwards if the user wants it.
 * The base dialog sets up the window, builds the common part of the worker's job and decides when
 * to switch off; the USB and serial dialogs add their link details, start the worker and open the
 * link for the power-off command. The flag m_turnedOff joins the two places that can switch off,
 * completion and closing, so that the command goes out from only one of them.
 */
#include "DVX_GpsXferDialog.h"

#include "AFX_GetDlgItem.h"
#include "DIO_ObjectId.h"
#include "DVX_DeviceSettings.h"
#include "DVX_GpsXferThread.h"
#include "ERR_FatalDialog.h"
#include "IOA_Channel.h"
#include "IOS_SerialLink.h"
#include "IOU_UsbLink.h"
#include "WIN_Utilities.h"
#include "pc/DVX_XferDialogTitles.h"

#include <QCheckBox>
#include <QDialog>

#include <atomic>
#include <memory>

namespace dvx {

namespace {

constexpr std::uint16_t PowerOffCommand = 8;
// Used only for the power-off link; the worker gets the dialog's own baud rate in its job.
constexpr std::uint32_t SerialLinkRate = 9600;

// Opens a link with the opener, says power off on it and closes it again; a
// unit that is gone or does not listen stays as it is.
template <typename Open_t>
void SendPowerOff(Open_t open) {
    // Only communication errors are dropped here; other exceptions reach ShowComplete or OnCancel
    // through TurnOffUnit.
    try {
        // Declared first so that it outlives the link opened with it: destruction runs channel,
        // link, event.
        win::Event_t abort(true, false);
        auto link = open(abort);
        ioa::Channel_t channel(*link);
        channel.SendCommand(PowerOffCommand);
    } catch (const glo::CommunicationsError_t&) {
    }
}

// Null stands for the standard worker, so nothing has to be installed in normal use.
std::atomic<thr::UIThread_t::Procedure_t> installedWorker{nullptr};

}  // namespace

void SetGpsXferThreadProc(thr::UIThread_t::Procedure_t procedure) { installedWorker = procedure; }

thr::UIThread_t::Procedure_t GetGpsXferThreadProc() {
    // Read once, so that the pointer tested is the one returned even if another thread installs a
    // different one in between.
    const thr::UIThread_t::Procedure_t installed = installedWorker;
    return installed != nullptr ? installed : &GpsXferThreadProc;
}

GpsXferDialog_t::GpsXferDialog_t(int direction, const std::wstring& tempPath,
                                 std::shared_ptr<wdb::Database_t> database, const DataTypes_t& kinds)
    : tui::ProgressDlg_t(nullptr, 0, false, TemplateId, glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_direction(direction),
      m_tempPath(tempPath),
      m_database(std::move(database)),
      m_kinds(kinds) {}

// By now the derived part is gone, so this class's StopWorker runs and an override in a derived
// dialog would not be reached.
GpsXferDialog_t::~GpsXferDialog_t() {
    try {
        StopWorker();
    } catch (...) {
        // Going away: nothing to tell anyone.
    }
}

void GpsXferDialog_t::StopWorker() { m_worker.reset(); }

// Fills the fields both kinds of unit share. The derived dialog must add the device path, or the
// port and rate, before it passes the job to StartWorker.
std::shared_ptr<GpsXferJob_t> GpsXferDialog_t::MakeJob() const {
    auto job = std::make_shared<GpsXferJob_t>();
    job->direction = m_direction;
    job->database = m_database;
    job->kinds = m_kinds;
    job->tempPath = m_tempPath;
    return job;
}

void GpsXferDialog_t::StartWorker(std::shared_ptr<GpsXferJob_t> job) {
    const thr::UIThread_t::Procedure_t procedure = GetGpsXferThreadProc();
    GLO_ASSERT(procedure != nullptr);
    m_worker = std::make_unique<thr::UIThread_t>(procedure, GetCallWindow(), dio::CallMessage, std::move(job));
}

// A missing control, or one that is not a check box, counts as not ticked.
bool GpsXferDialog_t::IsBoxTicked() const {
    const auto* box = qobject_cast<const QCheckBox*>(afx::GetDlgItem(*this, TurnOffBox));
    return box != nullptr && box->isChecked();
}

// Leaves the worker unstarted: the derived dialogs call this first and start it afterwards, when
// title and box are already set.
bool GpsXferDialog_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    // Only 1 selects the receiving title; every other value shows the sending one.
    const std::uint32_t title = m_direction == 1 ? kReceivingTitle : kSendingTitle;
    SetTitle(win::ResourceString_t(title, __FILE__, __LINE__).GetText());
    SetItemText(tui::IdcLine2, std::wstring());
    auto* box = qobject_cast<QCheckBox*>(afx::GetDlgItem(*this, TurnOffBox));
    GLO_ASSERT(box != nullptr);
    box->setChecked(DeviceSettings_t::Instance().TurnOff().GetValue());
    return result;
}

void GpsXferDialog_t::ShowComplete() {
    tui::ProgressDlg_t::ShowComplete();
    QDialog* window = GetWindow();
    QWidget* box = afx::GetDlgItem(*this, TurnOffBox);
    // The window ends where the box began; the box keeps its distance from
    // the lower edge.
    const int shrink = window->height() - box->y();
    // With a window 200 high and the box at 150, shrink is 50: the window becomes 150 high and the
    // box moves to 100, still 50 above the edge. A box at or below the lower edge gives zero or
    // less, and the layout stays.
    if (shrink > 0) {
        window->setFixedHeight(window->height() - shrink);
        box->move(box->x(), box->y() - shrink);
    }
    if (IsBoxTicked()) {
        TurnOffUnit();
        // Set even when the unit could not be reached, because SendPowerOff drops that error;
        // closing the dialog then does not try again.
        m_turnedOff = true;
    }
}

void GpsXferDialog_t::OnCancel() {
    // Cancelling an unfinished transfer skips this block, so the stored setting keeps its value
    // and no command is sent.
    if (IsFinished()) {
        const bool ticked = IsBoxTicked();
        DeviceSettings_t::Instance().TurnOff().Set(ticked);
        // Covers a box ticked only after completion. If it was ticked at completion and cleared
        // since, the unit is already off and only the setting changes.
        if (ticked && !m_turnedOff) {
            TurnOffUnit();
            m_turnedOff = true;
        }
    }
    tui::ProgressDlg_t::OnCancel();
}

// Goes through OnCancel so that the box is stored on this way out too. Before completion the key
// does nothing, which keeps Enter from ending a running transfer.
void GpsXferDialog_t::OnOK() {
    if (IsFinished()) {
        OnCancel();
    }
}

UsbGpsXferDialog_t::UsbGpsXferDialog_t(int direction, const std::wstring& tempPath,
                                       std::shared_ptr<wdb::Database_t> database,
                                       const DataTypes_t& kinds, const std::wstring& devicePath)
    : GpsXferDialog_t(direction, tempPath, std::move(database), kinds), m_devicePath(devicePath) {}

bool UsbGpsXferDialog_t::OnInitDialog() {
    const bool result = GpsXferDialog_t::OnInitDialog();
    std::shared_ptr<GpsXferJob_t> job = MakeJob();
    job->devicePath = m_devicePath;
    // Comes last because the job must be complete before the worker can read it. Port and rate
    // stay empty for a USB unit.
    StartWorker(std::move(job));
    return result;
}

void UsbGpsXferDialog_t::TurnOffUnit() {
    // Capturing this is sound because SendPowerOff calls the opener before it returns.
    SendPowerOff([this](win::Event_t& abort) { return std::make_unique<iou::UsbLink_t>(abort, m_devicePath); });
}

SerialGpsXferDialog_t::SerialGpsXferDialog_t(int direction, const std::wstring& tempPath,
                                             std::shared_ptr<wdb::Database_t> database,
                                             const DataTypes_t& kinds, const std::wstring& portName,
                                             std::uint32_t baudRate)
    : GpsXferDialog_t(direction, tempPath, std::move(database), kinds), m_portName(portName), m_baudRate(baudRate) {}

bool SerialGpsXferDialog_t::OnInitDialog() {
    const bool result = GpsXferDialog_t::OnInitDialog();
    std::shared_ptr<GpsXferJob_t> job = MakeJob();
    // Setting both optional fields marks the job as serial; the device path stays empty.
    job->portName = m_portName;
    job->baudRate = m_baudRate;
    StartWorker(std::move(job));
    return result;
}

void SerialGpsXferDialog_t::TurnOffUnit() {
    SendPowerOff([this](win::Event_t& abort) {
        return std::make_unique<ios::SerialLink_t>(abort, m_portName, SerialLinkRate);
    });
}

}  // namespace dvx
