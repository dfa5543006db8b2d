/*
 * Builds the target that fits a chosen device by testing the device's dynamic type, and holds what
 * the targets share. Errors leave through RaiseDeviceError as the layer's own exception, which
 * carries text and message-box style together. The abort handle is duplicated when a target is
 * constructed, before any derived constructor body runs.
 */
#include "AVN_AvtnDevice.h"

#include "AVN_AvtnDcp.h"
#include "AVN_AvtnPalm.h"
#include "AVN_AvtnSerialGps.h"
#include "AVN_AvtnUsbGps.h"
#include "DVX_AvtnCardProgrammer.h"
#include "DVX_Palm.h"
#include "DVX_SerialGps.h"
#include "DVX_UsbGps.h"
#include "TUI_ProgressDlgIntf.h"
#include "WIN_Event.h"

namespace avn {

namespace {

// The lines of the progress dialog.
constexpr std::uint32_t LineTop = 5881;
constexpr std::uint32_t LineMiddle = 5882;
constexpr std::uint32_t LineBottom = 5883;

}  // namespace

AvtnDeviceError_t::AvtnDeviceError_t(const std::wstring& message, std::uint32_t style, const char* file,
                                     unsigned line)
    : glo::Exception_t(file, line, message), m_style(style) {}

void RaiseDeviceError(const std::wstring& message, const char* file, unsigned line, std::uint32_t style) {
    throw AvtnDeviceError_t(message, style, file, line);
}

AvtnDevice_t::AvtnDevice_t(win::Event_t& abortEvent) { m_abortHandle.DuplicateFrom(abortEvent.GetHandle()); }

AvtnDevice_t::~AvtnDevice_t() = default;

// Sets all three lines, so no text left from the transfer stands beside the result.
void SetCommonCompletionMessage(tui::ProgressDlgIntf_t& dialog) {
    dialog.SetTitle(L"Update Complete");
    dialog.SetItemText(LineTop, L"");
    dialog.SetItemText(LineMiddle, L"The update was successful.");
    dialog.SetItemText(LineBottom, L"");
}

glo::AutoPtr_t<AvtnDevice_t> CreateAvtnDevice(dvx::Device_t& device, win::Event_t& abortEvent) {
    // Each kind that matches replaces what an earlier one made.
    glo::AutoPtr_t<AvtnDevice_t> target;
    // Building a GPS target talks to the unit; a target whose construction
    // fails is freed before the exception leaves.
    if (auto* serial = dynamic_cast<dvx::SerialGps_t*>(&device)) {
        target = glo::AutoPtr_t<AvtnDevice_t>(
            new AvtnSerialGps_t(serial->GetPortName(), serial->GetBaudRate(), abortEvent));
    }
    if (auto* usbGps = dynamic_cast<dvx::UsbGps_t*>(&device)) {
        target = glo::AutoPtr_t<AvtnDevice_t>(new AvtnUsbGps_t(usbGps->GetDevicePath(), abortEvent));
    }
    if (auto* palm = dynamic_cast<dvx::Palm_t*>(&device)) {
        target = glo::AutoPtr_t<AvtnDevice_t>(new AvtnPalm_t(palm->GetUserName(), abortEvent));
    }
    if (auto* programmer = dynamic_cast<dvx::AvtnCardProgrammer_t*>(&device)) {
        // The plain pointer is kept because SetChosenProgrammer is not part of AvtnDevice_t.
        // Ownership passes to target before the identity is fetched, so an exception from there
        // still frees the object.
        auto* dcp = new AvtnDcp_t(programmer->GetDevicePath(), abortEvent);
        target = glo::AutoPtr_t<AvtnDevice_t>(dcp);
        dcp->SetChosenProgrammer(programmer->GetProgrammerIdentity());
    }
    // Still empty when none of the four casts matched, so a caller has to test it before use.
    return target;
}

}  // namespace avn
