#include "BIO_ImageThreads.h"

#include "BIO_ScreenDecoder.h"
#include "GLO_Exception.h"
#include "IOS_SerialLink.h"
#include "WIN_Utilities.h"

#include <memory>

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

void RunScreenShot(iol::Link_t& link, std::optional<std::uint32_t> baudRate, const ThreadReport_t& report,
                   const win::Event_t& stop, std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& bits)
{
    try {
        {
            ioa::Channel_t channel(link);
            if (FindScreenFormat(channel.GetProductData().productId) == nullptr) {
                report.messageBox->Show(win::ResourceString_t(text::NoScreenDownload, __FILE__, __LINE__).GetText(),
                                        tui::MbOk, 0);
                report.dialog->Close();
                return;
            }
            const auto guard = SerialRate(link, baudRate);
            report.dialog->DisableCancel();
            report.dialog->SetItemText(StatusItem,
                                       win::ResourceString_t(text::ReceivingScreenShot, __FILE__, __LINE__).GetText());
            DialogProgress_t progress(*report.dialog);
            std::vector<std::uint8_t> info;
            std::vector<std::uint8_t> pixels;
            GetScreenShot(channel, info, pixels, progress);
            header.swap(info);
            bits.swap(pixels);
        }
        Complete(report, stop);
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

}  // namespace bio
