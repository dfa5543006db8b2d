#pragma once
// The work of iou::UsbLink_t (IOU_UsbLink.h): the device file, the two
// reader threads and the hand-over to the user's thread (IOU_UsbReceiver.h).

#include "IOL_Frame.h"
#include "IOU_UsbReceiver.h"
#include "USB_DeviceDriver.h"
#include "WIN_Thread.h"

#include <cstdint>
#include <memory>
#include <string>

namespace iou {

class UsbLink_t;

class UsbLinkImpl_t : public glo::NonCopyable_t {
public:
    // Reads are made this many bytes at a time, into buffers of this size at
    // first: the interrupt pipe's and the bulk pipe's.
    static constexpr std::uint32_t InterruptReadSize = 64;
    static constexpr std::uint32_t BulkReadSize = 4096;
    // Writes go out in pieces of at most this many bytes.
    static constexpr std::uint32_t WritePieceSize = 4096;
    // The interface version this link understands.
    static constexpr std::uint32_t InterfaceVersion = 1;
    // The maximum transfer size of a unit that never announces one.
    static constexpr std::uint32_t UnannouncedMaxDataSize = 255;
    // Windows' time-critical thread priority.
    static constexpr int ReaderPriority = 15;

    UsbLinkImpl_t(UsbLink_t& owner, const std::wstring& path, usb::DeviceDriverIntf_t& driver);
    ~UsbLinkImpl_t();

    iol::Frame_t GetFrameWithTimeout(std::uint32_t timeout);
    void SendFrameWithTimeout(const iol::Frame_t& frame, std::uint32_t timeout, std::uint8_t layer);
    std::uint32_t GetMaxDataSize() const { return m_receiver.GetMaxDataSize(); }
    std::uint32_t GetUnitId() const { return m_receiver.GetUnitId(); }

private:
    void Open(const std::wstring& path, usb::DeviceDriverIntf_t& driver);
    std::uint32_t Inquire(std::uint32_t code, std::uint32_t size, const char* what);
    void StartReaders();
    void StartSession();
    void Close() noexcept;

    static std::uint32_t ReadInterruptThread(win::Thread_t& thread);
    static std::uint32_t ReadBulkThread(win::Thread_t& thread);
    // Runs a reader's loop and ends it the one way a reader ends.
    template <typename Loop>
    static void RunReader(UsbLinkImpl_t& link, Loop loop);
    void ReadInterrupt(const win::Event_t& stop);
    void ReadBulk(const win::Event_t& stop);
    // Reads one packet: requests of the buffer's growth step while a request
    // fills it; the packet's bytes (none for a zero-length completion).
    template <typename Request>
    UsbReceiver_t::Packet_t ReadPacket(std::uint32_t step, Request request);

    // Asks every millisecond whether the unit has answered, for at most the
    // time-out; false when it ran out. The link's abort event ends the wait
    // with glo::Terminate_t, a reader's failure with that failure.
    template <typename Done>
    bool Poll(Done done, std::uint32_t timeout);

    UsbLink_t& m_owner;
    UsbReceiver_t m_receiver;
    std::unique_ptr<usb::DeviceFileIntf_t> m_device;
    std::uint16_t m_packetSize = 0;
    std::unique_ptr<win::Thread_t> m_bulkReader;
    std::unique_ptr<win::Thread_t> m_interruptReader;
};

// The outcome of a driver request as the link raises it: nothing for 0,
// glo::Terminate_t for a cancelled request, glo::Timeout_t for one that ran
// out of time, iou::Exception_t with the code and its text for the rest.
void ThrowOnDriverError(std::uint32_t error, const char* file, unsigned line);

}  // namespace iou
