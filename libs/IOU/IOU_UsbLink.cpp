/*
 * Forwards the calls of iol::Link_t to UsbLinkImpl_t, which does the work. The implementation
 * refers back to this link for its abort event and time-out, so it is created after the base
 * class.
 */
#include "IOU_UsbLink.h"

#include "USB_DeviceDriver.h"
#include "impl/IOU_UsbLinkImpl.h"

namespace iou {

UsbLink_t::UsbLink_t(win::Event_t& abortEvent, const std::wstring& devicePath, bool unused)
    : UsbLink_t(abortEvent, devicePath, unused, usb::GetDeviceDriver()) {}

UsbLink_t::UsbLink_t(win::Event_t& abortEvent, const std::wstring& devicePath, bool, usb::DeviceDriverIntf_t& driver)
    : iol::Link_t(abortEvent) {
    m_impl = std::make_unique<UsbLinkImpl_t>(*this, devicePath, driver);
}

// Defined here because unique_ptr can delete only a complete UsbLinkImpl_t, which the header
// merely declares.
UsbLink_t::~UsbLink_t() = default;

iol::Frame_t UsbLink_t::GetFrame(std::uint32_t timeout) { return m_impl->GetFrameWithTimeout(timeout); }

void UsbLink_t::SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) {
    m_impl->SendFrameWithTimeout(frame, timeout, ApplicationLayer);
}

int UsbLink_t::GetMaxDataSize() { return static_cast<int>(m_impl->GetMaxDataSize()); }

std::uint32_t UsbLink_t::GetUnitId() const { return m_impl->GetUnitId(); }

}  // namespace iou
