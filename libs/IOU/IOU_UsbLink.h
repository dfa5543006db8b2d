#pragma once
// The link to a GPS unit on the maker's USB driver. Opening it opens the
// unit's device file (a path of iou::FindDevices), checks the driver's
// interface version, learns the USB packet size, starts the two reader
// threads (the interrupt pipe's and the bulk pipe's), starts a session with
// the unit, which names the unit's id, and asks for the unit's maximum
// transfer size (255 when the unit does not say). Application packets the
// readers receive are queued for GetFrame; frames are sent on the caller's
// thread as layer-20 packets.
//
// Failures: iou::Exception_t for the device and the packet format (a reader
// that fails stores its failure, and every later GetFrame and SendFrame
// raises it), iou::FutureApi_t for a driver newer than this link,
// glo::Timeout_t when the unit does not start the session in the link's
// time-out, glo::Terminate_t once the abort event is set.

#include "GLO_NonCopyable.h"
#include "IOL_Link.h"

#include <cstdint>
#include <memory>
#include <string>

namespace usb {
class DeviceDriverIntf_t;
}

namespace iou {

class UsbLinkImpl_t;

class UsbLink_t : public iol::Link_t, public glo::NonCopyable_t {
public:
    // The flag is unused (every caller passes false). All failures leave the
    // constructor; no link results.
    UsbLink_t(win::Event_t& abortEvent, const std::wstring& devicePath, bool unused = false);
    // The same on a driver of the caller's (tests script one).
    UsbLink_t(win::Event_t& abortEvent, const std::wstring& devicePath, bool unused, usb::DeviceDriverIntf_t& driver);
    // Stops both readers (their transfers cancelled, each waited for to the
    // end) and closes the device; packets still queued are dropped.
    ~UsbLink_t() override;

    iol::Frame_t GetFrame(std::uint32_t timeout) override;
    void SendFrame(const iol::Frame_t& frame, std::uint32_t timeout) override;
    int GetMaxDataSize() override;

    // The unit's id from the session-started packet.
    std::uint32_t GetUnitId() const;

private:
    std::unique_ptr<UsbLinkImpl_t> m_impl;
};

}  // namespace iou
