#include "BIO_ImageThreads.h"

#include "BIO_ScreenDecoder.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "ERR_FatalDialog.h"
#include "ERR_ProxyFatalDialog.h"
#include "GLO_Exception.h"
#include "IOS_SerialLink.h"
#include "IOU_UsbLink.h"
#include "THR_UIThread.h"
#include "TUI_ProxyMessageBox.h"
#include "TUI_ProxyProgressDlg.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"

#include <memory>
#include <utility>

namespace bio {

namespace {

// The configured rate for the time of a transfer on a serial link; the guard
// asks for 9600 baud again when it goes, failures ignored.
std::unique_ptr<ios::BaudRateNegotiator_t> SerialRate(iol::Link_t& link, std::optional<std::uint32_t> baudRate)
{
    auto* serial = dynamic_cast<ios::SerialLink_t*>(&link);
    if (serial == nullptr) {
        return nullptr;
    }
    GLO_ASSERT(baudRate.has_value());
    auto guard = std::make_unique<ios::BaudRateNegotiator_t>(*serial);
    guard->ChangeBaudRate(*baudRate);
    return guard;
}

void Complete(const ThreadReport_t& report, const win::Event_t& stop)
{
    if (!stop.Wait(0)) {
        report.dialog->ShowComplete();
        report.dialog->Close();
    }
}

}  // namespace

namespace {

// The screenshot on an open link; false when the unit has no screen
// download (told, the dialog closed). Failures leave as exceptions.
bool ShootScreen(iol::Link_t& link, std::optional<std::uint32_t> baudRate, const ThreadReport_t& report,
                 std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& bits)
{
    ioa::Channel_t channel(link);
    if (FindScreenFormat(channel.GetProductData().productId) == nullptr) {
        report.messageBox->Show(win::ResourceString_t(text::NoScreenDownload, __FILE__, __LINE__).GetText(), tui::MbOk,
                                0);
        report.dialog->Close();
        return false;
    }
    const auto guard = SerialRate(link, baudRate);
    report.dialog->DisableCancel();
    report.dialog->SetItemText(StatusItem, win::ResourceString_t(text::ReceivingScreenShot, __FILE__, __LINE__).GetText());
    DialogProgress_t progress(*report.dialog);
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> pixels;
    GetScreenShot(channel, info, pixels, progress);
    header.swap(info);
    bits.swap(pixels);
    return true;
}

}  // namespace

void RunScreenShot(iol::Link_t& link, std::optional<std::uint32_t> baudRate, const ThreadReport_t& report,
                   const win::Event_t& stop, std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& bits)
{
    try {
        if (ShootScreen(link, baudRate, report, header, bits)) {
            Complete(report, stop);
        }
    } catch (...) {
        ReportImageFailure(report);
    }
}

void RunImageTransfer(iol::Link_t& link, std::optional<std::uint32_t> baudRate, const ThreadReport_t& report,
                      const win::Event_t& stop, const std::function<void(Channel_t&, const TransferUi_t&)>& transfer)
{
    try {
        {
            Channel_t channel(link);
            const auto guard = SerialRate(link, baudRate);
            DialogProgress_t progress(*report.dialog);
            transfer(channel, TransferUi_t{*report.dialog, *report.messageBox, progress});
        }
        Complete(report, stop);
    } catch (...) {
        ReportImageFailure(report);
    }
}

namespace {

// The link a worker opens: a serial port at 9600 baud, or the USB device;
// both end their operations with glo::Terminate_t once `stop` is set.
std::unique_ptr<iol::Link_t> OpenLink(const UnitLinkArgs_t& args, win::Event_t& stop)
{
    if (args.portName.IsSet()) {
        return std::make_unique<ios::SerialLink_t>(stop, args.portName.Get(), 9600);
    }
    GLO_ASSERT(args.devicePath.IsSet());
    return std::make_unique<iou::UsbLink_t>(stop, args.devicePath.Get(), false);
}

// The rate a serial worker switches to; none on USB.
std::optional<std::uint32_t> ConfiguredRate(const UnitLinkArgs_t& args)
{
    if (args.portName.IsSet() && args.baudRate.IsSet()) {
        return args.baudRate.Get();
    }
    return std::nullopt;
}

// The worker's copy of its start record; the dialog may drop its own.
template <typename Args>
Args CopyArgs(const thr::UIThreadContext_t& context)
{
    const auto args = context.GetJob<Args>();
    GLO_ASSERT(args != nullptr);
    return *args;
}

// What every worker has on the dialog's side: its proxies on the access
// point, and the stop event it shares with the dialog.
struct Worker_t {
    explicit Worker_t(thr::UIThreadContext_t& context, ImageThread_t thread)
        : dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint())),
          messageBox(dio::RemoteReference_t({dio::MessageBoxClass, 1}, context.GetAccessPoint())),
          fatal(dio::RemoteReference_t({dio::FatalDialogClass, 1}, context.GetAccessPoint())),
          stop(context.DuplicateStopEvent())
    {
        report.thread = thread;
        report.dialog = &dialog;
        report.messageBox = &messageBox;
        report.fatal = &fatal;
        report.localFatal = &localFatal;
    }

    tui::ProxyProgressDlg_t dialog;
    tui::ProxyMessageBox_t messageBox;
    err::ProxyFatalDialog_t fatal;
    // Shown on the worker itself when the cross-thread calls fail.
    err::FatalDialog_t localFatal;
    win::Event_t stop;
    ThreadReport_t report;
};

// A single-image or image-list worker: the link stays open from its opening
// to the end of the procedure, after any report.
std::uint32_t RunTransferThread(thr::UIThreadContext_t& context, ImageThread_t thread, const UnitLinkArgs_t& args,
                                std::wstring imageName,
                                const std::function<void(Channel_t&, const TransferUi_t&)>& transfer)
{
    Worker_t worker(context, thread);
    worker.report.noResponseText = args.devicePath.IsSet() ? text::UsbNoResponse : text::SerialNoResponse;
    worker.report.imageName = std::move(imageName);
    std::unique_ptr<iol::Link_t> link;
    try {
        // Exactly one way to the unit: port and rate together, or the device.
        const bool serial = args.portName.IsSet() && args.baudRate.IsSet() && !args.devicePath.IsSet();
        const bool usb = !args.portName.IsSet() && !args.baudRate.IsSet() && args.devicePath.IsSet();
        GLO_ASSERT(serial || usb);
        link = OpenLink(args, worker.stop);
    } catch (...) {
        ReportImageFailure(worker.report);
        return 0;
    }
    RunImageTransfer(*link, ConfiguredRate(args), worker.report, worker.stop, transfer);
    return 0;
}

}  // namespace

std::uint32_t GpsScreenShotThread_t::ThreadProc(thr::UIThreadContext_t& context)
{
    win::StructuredException_t::InstallTranslator();
    const auto args = CopyArgs<Args_t>(context);
    Worker_t worker(context, ImageThread_t::ScreenShot);
    worker.report.noResponseText = args.devicePath.IsSet() ? text::UsbNoResponse : text::SerialNoResponse;
    try {
        GLO_ASSERT(args.header != nullptr && args.bits != nullptr);
        // The link goes before any report: a serial port is back at 9600
        // baud and closed when the message shows.
        const auto link = OpenLink(args, worker.stop);
        if (ShootScreen(*link, ConfiguredRate(args), worker.report, *args.header, *args.bits)) {
            Complete(worker.report, worker.stop);
        }
    } catch (...) {
        ReportImageFailure(worker.report);
    }
    return 0;
}

std::uint32_t GpsSingleXferThread_t::ThreadProc(thr::UIThreadContext_t& context)
{
    win::StructuredException_t::InstallTranslator();
    const auto args = CopyArgs<Args_t>(context);
    return RunTransferThread(context, ImageThread_t::SingleImage, args, L"\t" + args.fileName + L"\n",
                             [&args](Channel_t& channel, const TransferUi_t& ui) {
                                 TransferSingleImage(channel, ui, args.direction != 0, args.image, args.fileName);
                             });
}

std::uint32_t GpsXferThread_t::ThreadProc(thr::UIThreadContext_t& context)
{
    win::StructuredException_t::InstallTranslator();
    const auto args = CopyArgs<Args_t>(context);
    // The files are checked whole before the first is sent, so a mismatch
    // met later has no one file to blame: 8611 names them all.
    std::wstring files;
    for (const std::wstring& file : ImageFileNames(args.folder, args.images)) {
        files += L"\t" + file + L"\n";
    }
    return RunTransferThread(context, ImageThread_t::ImageList, args, files,
                             [&args](Channel_t& channel, const TransferUi_t& ui) {
                                 TransferImageList(channel, ui, args.direction != 0, args.images, args.folder);
                             });
}

}  // namespace bio
