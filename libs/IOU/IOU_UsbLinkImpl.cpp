/*
 * Runs the session with a GPS unit over its USB device. Construction opens the device, starts a
 * reader thread for each pipe and only then exchanges the session packets, because the answers
 * arrive through the readers. The readers pass finished packets to m_receiver, from which the
 * calling thread takes them, while sends go straight to the device. A reader's failure is kept in
 * m_receiver and raised in the caller's next send, receive or poll. Closing ends both readers
 * before the device goes away.
 */
#include "impl/IOU_UsbLinkImpl.h"

#include "GLO_Exception.h"
#include "IOU_UsbLink.h"
#include "USB_GpsControls.h"
#include "WIN_DebugServer.h"
#include "WIN_Delay.h"
#include "WIN_Error.h"
#include "WIN_StopWatch.h"
#include "WIN_Wait.h"

#include <thread>
#include <vector>

namespace iou {

namespace {

// The trace channel "Usb".
win::DebugServer_t& Trace() { return win::GetUsbDebugServer(); }

// The header is zeroed, then filled low byte first: layer in byte 0, id in bytes 4 and 5, data
// size in bytes 8 to 11. For 300 bytes of data the size reads 2C 01 00 00. UsbHeaderSize must be
// at least 12.
std::vector<std::uint8_t> UsbPacket(std::uint8_t layer, const iol::Frame_t& frame) {
    const auto size = static_cast<std::uint32_t>(frame.GetSize());
    std::vector<std::uint8_t> packet(UsbHeaderSize, 0);
    packet[0] = layer;
    packet[4] = static_cast<std::uint8_t>(frame.GetId());
    packet[5] = static_cast<std::uint8_t>(frame.GetId() >> 8);
    for (int i = 0; i < 4; ++i) {
        packet[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    packet.insert(packet.end(), frame.GetData().begin(), frame.GetData().end());
    return packet;
}

// Size may be at most 4, since shifting this type by 32 bits or more is undefined. The bytes 40 02
// give 0x0240, which is 576.
std::uint32_t LittleEndian(const std::uint8_t* bytes, std::uint32_t size) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        value |= std::uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

}  // namespace

// Sorts driver codes into the exceptions callers tell apart: an aborted operation becomes
// Terminate_t, which RunReader takes as a normal stop, and a time-out becomes Timeout_t. Success
// simply returns.
void ThrowOnDriverError(std::uint32_t error, const char* file, unsigned line) {
    switch (error) {
    case win::ErrorSuccess: return;
    case win::ErrorOperationAborted: throw glo::Terminate_t(file, line);
    case win::ErrorTimeout: throw glo::Timeout_t(file, line);
    default:
        throw Exception_t(file, line, std::to_wstring(error) + L" : " + win::GetSystemMessage(error, 1033));
    }
}

UsbLinkImpl_t::UsbLinkImpl_t(UsbLink_t& owner, const std::wstring& path, usb::DeviceDriverIntf_t& driver)
    : m_owner(owner) {
    Trace().WriteText("Constructing link for DeviceId: ");
    Trace().WriteWide(path);
    Trace().WriteText("\n");
    try {
        Open(path, driver);
        StartReaders();
        StartSession();
    } catch (...) {
        // The destructor does not run when a constructor throws, so a half-built link has to end
        // its threads and close its device here.
        Close();
        throw;
    }
}

UsbLinkImpl_t::~UsbLinkImpl_t() {
    Trace().WriteText("Destructing link.\n");
    Close();
}

void UsbLinkImpl_t::Open(const std::wstring& path, usb::DeviceDriverIntf_t& driver) {
    std::uint32_t error = 0;
    m_device = driver.Open(path, error);
    if (!m_device && error == win::ErrorSharingViolation) {
        throw UnitInUse_t(__FILE__, __LINE__);
    }
    if (!m_device) {
        throw Exception_t(__FILE__, __LINE__,
                          L"Cannot open " + path + L": " + std::to_wstring(error) + L" : " +
                              win::GetSystemMessage(error, 1033));
    }
    const std::uint32_t version = Inquire(usb::gps::InterfaceVersion, 4, "interface version");
    if (version > InterfaceVersion) {
        throw FutureApi_t(__FILE__, __LINE__, L"Driver interface version " + std::to_wstring(version));
    }
    m_packetSize = static_cast<std::uint16_t>(Inquire(usb::gps::PacketSize, 2, "packet size"));
    // Every write would be "a whole multiple" of nothing: a driver that says
    // 0 cannot be written to as the protocol asks.
    if (m_packetSize == 0) {
        throw Exception_t(__FILE__, __LINE__, L"The driver reports a USB packet size of 0");
    }
}

// The information requests complete at once, with exactly their size.
std::uint32_t UsbLinkImpl_t::Inquire(std::uint32_t code, std::uint32_t size, const char* what) {
    // Size must not exceed these 4 bytes. A different byte count is refused below, so a partial
    // answer never passes for a value.
    std::uint8_t answer[4] = {};
    std::uint32_t done = 0;
    const std::uint32_t error =
        m_device->Control(code, nullptr, 0, answer, size, done, usb::DriverWait_t{&m_owner.GetAbortEvent(), 0});
    if (error != win::ErrorSuccess || done != size) {
        throw Exception_t(__FILE__, __LINE__,
                          L"The driver's " + glo::NarrowToWide(what, glo::Utf8CodePage, true) + L" request " +
                              (error != win::ErrorSuccess
                                   ? L"failed: " + std::to_wstring(error) + L" : " + win::GetSystemMessage(error, 1033)
                                   : L"returned " + std::to_wstring(done) + L" bytes"));
    }
    return LittleEndian(answer, size);
}

// Needs m_device open, since a reader may use it as soon as its thread starts.
void UsbLinkImpl_t::StartReaders() {
    m_bulkReader = std::make_unique<win::Thread_t>(ReadBulkThread, this);
    m_interruptReader = std::make_unique<win::Thread_t>(ReadInterruptThread, this);
    for (win::Thread_t* reader : {m_bulkReader.get(), m_interruptReader.get()}) {
        try {
            reader->SetPriority(ReaderPriority);
        } catch (const win::Error_t& e) {
            // Real-time priority needs a right most users lack; the readers
            // then run at the ordinary priority, which serves a unit too.
            if (e.GetCode() != win::ErrorAccessDenied) {
                throw;
            }
            Trace().WriteText("Reader threads keep the ordinary priority: no right to real-time priority.\n");
        }
    }
    std::this_thread::yield();
}

// Tests the condition before the time, so even a time-out of 0 gives it one look. A reader's
// stored failure ends the wait at once instead of passing for a time-out. False means that the
// time ran out.
template <typename Done>
bool UsbLinkImpl_t::Poll(Done done, std::uint32_t timeout) {
    const win::StopWatch_t watch;
    while (!done()) {
        m_receiver.RethrowFailure();
        if (watch.GetElapsed() > timeout) {
            return false;
        }
        win::Delay_t::Wait(1, m_owner.GetAbortEvent());
    }
    return true;
}

void UsbLinkImpl_t::StartSession() {
    const std::uint32_t timeout = m_owner.GetTimeout();
    SendFrameWithTimeout(iol::Frame_t(transport::StartSession), timeout, TransportLayer);
    if (!Poll([this] { return m_receiver.IsSessionStarted(); }, timeout)) {
        throw glo::Timeout_t(__FILE__, __LINE__);
    }
    SendFrameWithTimeout(iol::Frame_t(transport::RequestMaxTransferSize), timeout, TransportLayer);
    // This answer is optional: 0 means none yet, and a silent unit gets the default size instead
    // of an exception. The time-out starts afresh for this poll.
    if (!Poll([this] { return m_receiver.GetMaxDataSize() != 0; }, timeout)) {
        m_receiver.SetMaxDataSize(UnannouncedMaxDataSize);
    }
}

// Serves a link at any stage of construction, as the pointers are checked first, and may run again
// because they are reset.
void UsbLinkImpl_t::Close() noexcept {
    // Both readers are told to stop and their transfers cancelled before
    // either is waited for; each is waited for to its end, so that no reader
    // outlives the link it reads for.
    for (const auto* reader : {&m_interruptReader, &m_bulkReader}) {
        if (*reader) {
            try {
                // Set before the cancel, so that a reader caught between two transfers still finds
                // its stop signal at the next wait.
                win::SetEvent((*reader)->GetStopEvent().GetHandle());
            } catch (const glo::Exception_t&) {
                // the cancel below still ends its transfer
            }
        }
    }
    if (m_device) {
        m_device->Cancel();
    }
    for (auto* reader : {&m_interruptReader, &m_bulkReader}) {
        if (*reader) {
            (*reader)->Stop(win::Infinite);
            reader->reset();
        }
    }
    // Comes last, because both readers call through m_device until they end.
    m_device.reset();
}

// An exception must not leave a thread's function, so all are caught here. Failures go into the
// receiver, where RethrowFailure raises them on the caller's thread; Terminate_t is the normal way
// out and stores nothing.
template <typename Loop>
void UsbLinkImpl_t::RunReader(UsbLinkImpl_t& link, Loop loop) {
    try {
        loop();
    } catch (const glo::Terminate_t&) {
        // stopped
    } catch (const glo::Exception_t& e) {
        link.m_receiver.StoreFailure(e);
    } catch (...) {
        link.m_receiver.StoreFailure();
    }
}

// The Thread_t outlives its thread: the link always waits for a reader's end.
std::uint32_t UsbLinkImpl_t::ReadInterruptThread(win::Thread_t& thread) {
    const win::Event_t& stop = thread.GetStopEvent();
    auto& link = *static_cast<UsbLinkImpl_t*>(thread.GetArgument());
    RunReader(link, [&] { link.ReadInterrupt(stop); });
    return 0;
}

std::uint32_t UsbLinkImpl_t::ReadBulkThread(win::Thread_t& thread) {
    const win::Event_t& stop = thread.GetStopEvent();
    auto& link = *static_cast<UsbLinkImpl_t*>(thread.GetArgument());
    RunReader(link, [&] { link.ReadBulk(stop); });
    return 0;
}

// Joins reads of step bytes until one comes back short, which marks the end of the packet. With a
// step of 64, 138 bytes arrive as 64, 64 and 10, while 128 bytes take a third read of 0. The
// result is empty when the first read brings nothing.
template <typename Request>
UsbReceiver_t::Packet_t UsbLinkImpl_t::ReadPacket(std::uint32_t step, Request request) {
    UsbReceiver_t::Packet_t packet(new iol::RawBytes_t(step, step));
    std::uint32_t done = 0;
    do {
        // Checked before each read, so that an endless run of full reads cannot grow the buffer
        // without limit.
        if (packet->GetUsed() > LargestTransferSize) {
            throw Exception_t(__FILE__, __LINE__,
                              L"The unit sends a USB packet of more than " + std::to_wstring(LargestTransferSize) +
                                  L" bytes");
        }
        done = 0;
        ThrowOnDriverError(request(packet->PrepareRead(), step, done), __FILE__, __LINE__);
        packet->AddUsed(done);
    } while (done == step);
    return packet;
}

// The loop has no exit of its own: a cancelled transfer reaches it as Terminate_t out of
// ReadPacket. Unlike the bulk reader, it hands empty packets to the receiver too.
void UsbLinkImpl_t::ReadInterrupt(const win::Event_t& stop) {
    for (;;) {
        const UsbReceiver_t::Packet_t packet =
            ReadPacket(InterruptReadSize, [&](std::uint8_t* into, std::uint32_t size, std::uint32_t& done) {
                return m_device->Control(usb::gps::InterruptRead, nullptr, 0, into, size, done,
                                         usb::DriverWait_t{&stop, win::Infinite});
            });
        m_receiver.Dispatch(packet);
    }
}

void UsbLinkImpl_t::ReadBulk(const win::Event_t& stop) {
    for (;;) {
        switch (win::WaitForMultiple({stop, m_receiver.GetDataAvailable()}, false, win::Infinite)) {
        case win::WaitObject0: return;
        case win::WaitObject0 + 1: break;
        default: throw win::Error_t(__FILE__, __LINE__);
        }
        // Reset before reading: an announcement that comes during the burst then leaves the event
        // set and starts another round. A reset after the burst could wipe it out and leave its
        // data unread.
        m_receiver.GetDataAvailable().Reset();
        for (;;) {
            const UsbReceiver_t::Packet_t packet =
                ReadPacket(BulkReadSize, [&](std::uint8_t* into, std::uint32_t size, std::uint32_t& done) {
                    return m_device->Read(into, size, done, usb::DriverWait_t{&stop, win::Infinite});
                });
            if (packet->GetUsed() == 0) {
                break;  // the end of the burst
            }
            m_receiver.Dispatch(packet);
        }
    }
}

iol::Frame_t UsbLinkImpl_t::GetFrameWithTimeout(std::uint32_t timeout) {
    m_receiver.RethrowFailure();
    // A cancel ends the receive also while packets wait in the queue: a unit
    // that sends faster than the transfer takes them would otherwise keep
    // the wait below, the only other place that looks, from ever running.
    if (m_owner.GetAbortEvent().Wait(0)) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
    // Reset before looking into the queue: TakePacket finds a packet queued earlier, and one
    // queued later sets the event again. In the other order a packet arriving in between would
    // lose its signal.
    m_receiver.GetPacketQueued().Reset();
    std::optional<UsbReceiver_t::Packet_t> packet = m_receiver.TakePacket();
    const std::uint32_t start = win::GetTickCount();
    while (!packet) {
        std::uint32_t left = timeout;
        if (timeout != win::Infinite) {
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
            // gives 32, so a time-out of 1000 has 968 left. Counting from the one start keeps
            // signals without a packet from lengthening the wait.
            const std::uint32_t elapsed = win::GetTickCount() - start;
            left = elapsed >= timeout ? 0 : timeout - elapsed;
        }
        switch (win::WaitForMultiple({m_owner.GetAbortEvent(), m_receiver.GetReaderFailed(),
                                      m_receiver.GetPacketQueued()},
                                     false, left)) {
        case win::WaitObject0: throw glo::Terminate_t(__FILE__, __LINE__);
        case win::WaitObject0 + 1:
            m_receiver.RethrowFailure();
            throw glo::Assert_t(__FILE__, __LINE__);  // signalled without a failure stored
        case win::WaitObject0 + 2:
            // The reader sets the event after queueing, so the signal can
            // belong to a packet an earlier call already took: then the queue
            // is empty and the wait goes on.
            m_receiver.GetPacketQueued().Reset();
            packet = m_receiver.TakePacket();
            if (packet) {
                const iol::RawBytes_t& bytes = **packet;
                Trace().WriteText("GetFrameWithTimeout complete. Id: ");
                Trace().WriteValue(static_cast<std::uint16_t>(bytes.GetBytes()[4] | (bytes.GetBytes()[5] << 8)));
                Trace().WriteText(" Size: ");
                Trace().WriteValue(bytes.GetUsed() - static_cast<std::uint32_t>(UsbHeaderSize));
                Trace().WriteText("\n");
            }
            break;
        case win::WaitTimeout: throw glo::Timeout_t(__FILE__, __LINE__);
        default: throw win::Error_t(__FILE__, __LINE__);
        }
    }
    const iol::RawBytes_t& bytes = **packet;
    const auto id = static_cast<std::uint16_t>(bytes.GetBytes()[4] | (bytes.GetBytes()[5] << 8));
    // The size comes from the bytes received, not from the header's size field, and the
    // subtraction needs at least a whole header in the packet.
    const std::uint32_t size = bytes.GetUsed() - static_cast<std::uint32_t>(UsbHeaderSize);
    return iol::Frame_t(id, bytes.GetBytes() + UsbHeaderSize, size);
}

void UsbLinkImpl_t::SendFrameWithTimeout(const iol::Frame_t& frame, std::uint32_t timeout, std::uint8_t layer) {
    m_receiver.RethrowFailure();
    const std::vector<std::uint8_t> packet = UsbPacket(layer, frame);
    const usb::DriverWait_t wait{&m_owner.GetAbortEvent(), timeout};
    std::size_t sent = 0;
    while (sent < packet.size()) {
        // A cancel ends the send even where the driver would take the write at once.
        if (m_owner.GetAbortEvent().Wait(0)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(WritePieceSize, packet.size() - sent));
        std::uint32_t done = 0;
        ThrowOnDriverError(m_device->Write(packet.data() + sent, piece, done, wait), __FILE__, __LINE__);
        // A write without progress would repeat the loop forever, and a count above the piece
        // would push sent past the end. A smaller count is accepted: the next round goes on from
        // there, with the full time-out again.
        if (done == 0 || done > piece) {
            throw Exception_t(__FILE__, __LINE__, L"A USB write moved " + std::to_wstring(done) + L" of " +
                                                      std::to_wstring(piece) + L" bytes");
        }
        sent += done;
    }
    // A transfer that fills its last USB packet ends only with a packet of
    // no bytes.
    if (packet.size() % m_packetSize == 0) {
        std::uint32_t done = 0;
        ThrowOnDriverError(m_device->Write(nullptr, 0, done, wait), __FILE__, __LINE__);
    }
    Trace().WriteText("SendFrameWithTimeout complete. Layer: ");
    Trace().WriteValue(layer);
    Trace().WriteText(" Id: ");
    Trace().WriteValue(frame.GetId());
    Trace().WriteText(" Size: ");
    Trace().WriteValue(static_cast<std::uint32_t>(frame.GetSize()));
    Trace().WriteText("\n");
}

}  // namespace iou
