// Setup's USB link: the device file of the first GPS unit, three threads and
// a receive queue, all process-wide.

#include "UsbLink.h"

#include "SetupText.h"

#include "USB_DeviceDriver.h"
#include "USB_GpsControls.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace setupusb {

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// When the packet-size request fails: the smallest bulk packet size a
// full-speed endpoint has. Every packet size of a faster endpoint is a
// multiple of it, so a whole multiple of the real size still gets its
// zero-length write (at worst one more than needed, which a unit ignores).
constexpr std::uint16_t FallbackPacketSize = 64;
constexpr std::uint32_t StartSessionTimeout = 3000;
constexpr std::size_t BulkReadSize = 4096;

// A packet handed to the writer: the writer holds it as long as it writes,
// so a sender that gave up cannot free it underneath.
struct PendingWrite_t {
    std::uint64_t serial = 0;
    Bytes_t bytes;
    std::uint32_t timeout = win::Infinite;
};

struct Link_t {
    // Set once the device opens; cleared by a close, or by InterruptThread when its read fails.
    std::atomic<bool> open{false};
    // Set when the unit's SessionStarted packet arrives, not when the StartSession packet is
    // written. Application packets dispatched before that are dropped.
    std::atomic<bool> session{false};
    // The three threads use the device and the events without taking useLock. That holds because
    // StartLocked makes them before it starts a thread, and CloseLocked joins the threads before
    // it releases them.
    std::unique_ptr<usb::DeviceFileIntf_t> device;
    std::optional<win::Event_t> stop;
    std::optional<win::Event_t> dataAvailable;
    std::optional<win::Event_t> writeRequest;
    std::optional<win::Event_t> writeDone;
    std::thread bulkReader;
    std::thread interruptReader;
    std::thread writer;

    std::mutex queueLock;
    std::deque<Bytes_t> queue;

    // Held shared by each Send while it uses the events, and exclusively
    // while they are made or taken away: a close waits for the Sends under
    // way, which its stop event ends.
    std::shared_mutex useLock;

    // The hand-over of one write: guarded by writeLock.
    std::mutex writeLock;
    // One slot, not a queue. It stays filled after its write, so the writer compares serials to
    // tell a new request from one it has already written.
    std::shared_ptr<const PendingWrite_t> pending;
    // Rises by one with each accepted Send and is never set back, not even by a new open, so a
    // serial names one request for the life of the process.
    std::uint64_t nextSerial = 0;
    std::uint64_t doneSerial = 0;
    int outcome = SendDone;
};

Link_t& TheLink() {
    static Link_t link;
    return link;
}

struct TestDriver_t {
    usb::DeviceDriverIntf_t* driver = nullptr;
    std::wstring path;
};

TestDriver_t& TheTestDriver() {
    static TestDriver_t testDriver;
    return testDriver;
}

// Serialises open and close against each other (a query's thread and a
// test's tear-down).
std::mutex& LifeLock() {
    // Lock order: this lock first, then useLock, then queueLock or writeLock. The last two are
    // never held together.
    static std::mutex lock;
    return lock;
}

void SetPriority(std::thread& thread, int policy) {
    sched_param parameter{};
    // The ordinary Linux policies accept no priority but 0, so a high value is asked for only
    // under SCHED_FIFO.
    parameter.sched_priority = policy == SCHED_FIFO ? ::sched_get_priority_max(SCHED_FIFO) : 0;
    // Raising a priority needs rights Setup may not have; the link works
    // without them.
    static_cast<void>(::pthread_setschedparam(thread.native_handle(), policy, &parameter));
}

// Acts on one whole packet. It reads the header unchecked, so it relies on SplitPackets handing on
// nothing shorter than HeaderSize. Packets of other layers or ids, and application packets outside
// a session, are dropped silently.
void DispatchOne(const std::uint8_t* bytes, std::size_t length) {
    Link_t& link = TheLink();
    const std::uint8_t layer = bytes[0];
    const std::uint16_t id = IdOf(bytes);
    if (layer == UsbLayer && id == usbid::DataAvailable) {
        // The event is tested too, because DispatchUsbPacket can be called while no link is open
        // and the events do not exist.
        if (link.session.load() && link.dataAvailable) {
            link.dataAvailable->Set();
        }
    } else if (layer == UsbLayer && id == usbid::SessionStarted) {
        link.session.store(true);
    } else if (layer == ApplicationLayer && link.session.load()) {
        // The bytes lie in a reader's buffer that is reused after this call, so the queue needs a
        // copy of its own. It is made before the lock is taken to keep the hold short.
        Bytes_t copy(bytes, bytes + length);
        std::lock_guard<std::mutex> hold(link.queueLock);
        link.queue.push_back(std::move(copy));
    }
}

bool Stopped(const Link_t& link) { return link.stop->Wait(0); }

// Puts interrupt messages together from fixed-size pieces. A piece shorter than InterruptPieceSize
// ends a message, so one that fills exactly two pieces ends with a third, empty read.
void InterruptThread() {
    Link_t& link = TheLink();
    const usb::DriverWait_t wait{&*link.stop, win::Infinite};
    Bytes_t message;
    bool overlong = false;
    for (;;) {
        const std::size_t held = message.size();
        message.resize(held + usb::gps::InterruptPieceSize);
        std::uint32_t done = 0;
        const std::uint32_t error = link.device->Control(usb::gps::InterruptRead, nullptr, 0, message.data() + held,
                                                         usb::gps::InterruptPieceSize, done, wait);
        if (error != win::ErrorSuccess) {
            if (!Stopped(link)) {
                setuptext::DebugOutput(L"USB interrupt read failed: " + std::to_wstring(error) + L"\n");
            }
            // Only the flag changes here. A thread cannot join itself, so the threads, the events
            // and the device stay until CloseLocked runs.
            link.open.store(false);
            return;
        }
        done = std::min<std::uint32_t>(done, usb::gps::InterruptPieceSize);
        message.resize(held + done);
        if (message.size() > LargestInterruptMessage) {
            // Far beyond any message a unit sends: drop it up to its end.
            overlong = true;
            message.clear();
        }
        if (done == usb::gps::InterruptPieceSize) {
            continue;
        }
        // An overlong message was cleared on the way, and whatever gathered after that is its
        // tail, which must not be taken for the start of a packet.
        if (!overlong && !message.empty()) {
            DispatchUsbPacket(message.data(), message.size());
        }
        overlong = false;
        message.clear();
    }
}

// Sleeps until DispatchOne signals data, then reads until an empty read ends the burst. Bytes of
// an unfinished packet wait in stream between reads: a packet of 5012 bytes read as 4096 and 916
// is handed on after the second read.
void BulkThread() {
    Link_t& link = TheLink();
    const usb::DriverWait_t wait{&*link.stop, win::Infinite};
    Bytes_t stream;
    std::vector<std::uint8_t> buffer(BulkReadSize);
    for (;;) {
        const std::uint32_t woken = win::WaitForMultiple({*link.stop, *link.dataAvailable}, false, win::Infinite);
        // Index 1 is the data event. The stop event, or any other result of the wait, ends the
        // thread.
        if (woken != win::WaitObject0 + 1) {
            return;
        }
        // Reset before reading, not after: a notice that arrives during the burst then sets the
        // event again and brings another round of reads instead of being lost.
        link.dataAvailable->Reset();
        bool garbage = false;
        for (;;) {
            std::uint32_t done = 0;
            const std::uint32_t error = link.device->Read(buffer.data(), BulkReadSize, done, wait);
            if (error != win::ErrorSuccess) {
                return;
            }
            if (done == 0) {
                break;
            }
            done = std::min<std::uint32_t>(done, BulkReadSize);
            // The rest of a garbage burst is still read, so that the pipe is empty before the next
            // one, but not parsed. SplitPackets clears the flag on entry, so calling it again in
            // this burst would lose the mark.
            if (garbage) {
                continue;
            }
            // A read may hold several packets, or part of a long one.
            stream.insert(stream.end(), buffer.begin(), buffer.begin() + done);
            const std::size_t taken = SplitPackets(stream.data(), stream.size(), garbage, DispatchOne);
            stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(taken));
            if (garbage) {
                stream.clear();
            }
        }
        // What is left at the end of a burst is no whole packet.
        stream.clear();
    }
}

int WriteOnce(usb::DeviceFileIntf_t& device, const std::uint8_t* bytes, std::uint32_t length,
              const usb::DriverWait_t& wait) {
    std::uint32_t done = 0;
    const std::uint32_t error = device.Write(bytes, length, done, wait);
    // A write that succeeds but moves fewer bytes than asked counts as failed.
    if (error == win::ErrorSuccess && done == length) {
        return SendDone;
    }
    // The driver layer's requests leave nothing pending when they return, so
    // there is nothing to cancel; its Cancel would end the other threads'
    // requests as well.
    return error == win::ErrorTimeout ? SendTimedOut : SendFailed;
}

// Runs on the writer thread. The sender's time-out goes unreduced to each of up to three driver
// requests, so the writer can still be busy when the sender has already given up.
int Write(usb::DeviceFileIntf_t& device, const PendingWrite_t& request, const win::Event_t& stop) {
    const usb::DriverWait_t wait{&stop, request.timeout};
    std::uint8_t sizeBytes[2] = {};
    std::uint32_t done = 0;
    std::uint16_t packetSize = FallbackPacketSize;
    if (device.Control(usb::gps::PacketSize, nullptr, 0, sizeBytes, 2, done, wait) == win::ErrorSuccess &&
        done == 2) {
        const auto answered = static_cast<std::uint16_t>(sizeBytes[0] | (sizeBytes[1] << 8));
        if (answered != 0) {
            packetSize = answered;
        }
    }
    const auto length = static_cast<std::uint32_t>(request.bytes.size());
    int outcome = WriteOnce(device, request.bytes.data(), length, wait);
    // A bulk transfer ends at a short packet, so one that fills its last packet needs an empty
    // write to mark its end. With 64-byte packets, 128 bytes get one and the 12-byte start packet
    // does not.
    if (outcome == SendDone && length % packetSize == 0) {
        outcome = WriteOnce(device, nullptr, 0, wait);
    }
    return outcome;
}

void WriterThread() {
    Link_t& link = TheLink();
    for (;;) {
        const std::uint32_t woken = win::WaitForMultiple({*link.stop, *link.writeRequest}, false, win::Infinite);
        if (woken != win::WaitObject0 + 1) {
            return;
        }
        // Reset before the slot is read. Send fills the slot first and signals afterwards, so a
        // request stored after this line wakes the thread again.
        link.writeRequest->Reset();
        std::shared_ptr<const PendingWrite_t> request;
        {
            std::lock_guard<std::mutex> hold(link.writeLock);
            request = link.pending;
        }
        // doneSerial is read without the lock, since this thread alone changes it while the
        // threads run.
        if (!request || request->serial <= link.doneSerial) {
            continue;
        }
        const int outcome = Write(*link.device, *request, *link.stop);
        {
            std::lock_guard<std::mutex> hold(link.writeLock);
            link.doneSerial = request->serial;
            link.outcome = outcome;
        }
        // Signalled after the serial and outcome are stored, so the Send it wakes finds its own
        // serial there.
        link.writeDone->Set();
    }
}

void JoinIfRunning(std::thread& thread) {
    if (thread.joinable()) {
        thread.join();
    }
}

// The caller holds LifeLock. Each step copes with members that were never made, so this also
// clears up after a StartLocked that failed halfway.
void CloseLocked() {
    Link_t& link = TheLink();
    link.session.store(false);
    // The stop event must be set before useLock is asked for. A Send without a time-out holds that
    // lock shared and leaves its wait only when the writer finishes or this event is set; the
    // other order could block for good.
    if (link.stop) {
        link.stop->Set();
    }
    const std::unique_lock<std::shared_mutex> unused(link.useLock);
    JoinIfRunning(link.interruptReader);
    JoinIfRunning(link.bulkReader);
    JoinIfRunning(link.writer);
    {
        std::lock_guard<std::mutex> hold(link.queueLock);
        link.queue.clear();
    }
    {
        std::lock_guard<std::mutex> hold(link.writeLock);
        link.pending.reset();
    }
    link.device.reset();
    link.stop.reset();
    link.dataAvailable.reset();
    link.writeRequest.reset();
    link.writeDone.reset();
    link.open.store(false);
}

// Steps 1 to 4 of an open: false when anything is missing.
bool StartLocked() {
    Link_t& link = TheLink();
    const std::unique_lock<std::shared_mutex> making(link.useLock);
    try {
        link.stop.emplace(true, false);
        link.dataAvailable.emplace(true, false);
        link.writeRequest.emplace(true, false);
        link.writeDone.emplace(true, false);
    } catch (const std::exception&) {
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(link.writeLock);
        link.pending.reset();
        // Starts level with the last serial given out, so nothing from an earlier link counts as
        // outstanding: after serial 7, doneSerial is 7 and the next Send gets 8.
        link.doneSerial = link.nextSerial;
        link.outcome = SendDone;
    }
    try {
        const TestDriver_t& test = TheTestDriver();
        usb::DeviceDriverIntf_t& driver = test.driver != nullptr ? *test.driver : usb::GetDeviceDriver();
        const std::vector<std::wstring> units =
            test.driver != nullptr ? std::vector<std::wstring>{test.path} : driver.ListDevices(usb::DeviceKind_t::GpsUnit);
        if (units.empty()) {
            return false;
        }
        std::uint32_t error = 0;
        link.device = driver.Open(units.front(), error);
        if (!link.device) {
            setuptext::DebugOutput(L"USB unit does not open: " + std::to_wstring(error) + L"\n");
            return false;
        }
        // Set before the threads start, because InterruptThread may fail at once and clear it;
        // setting it afterwards would hide that.
        link.open.store(true);
        link.bulkReader = std::thread(BulkThread);
        link.interruptReader = std::thread(InterruptThread);
        link.writer = std::thread(WriterThread);
    } catch (const std::exception&) {
        // Threads already started are left running here; OpenUsbLink calls CloseLocked on false,
        // and that joins them.
        return false;
    }
    SetPriority(link.interruptReader, SCHED_FIFO);
    return true;
}

// Copies the packet into the slot, wakes the writer and waits for its own serial to be done. A
// time-out withdraws nothing: the request stays in the slot and may still reach the unit after
// SendTimedOut.
int Send(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t timeout) {
    Link_t& link = TheLink();
    const std::shared_lock<std::shared_mutex> use(link.useLock);
    if (!link.writeRequest || !link.stop || bytes == nullptr) {
        return SendFailed;
    }
    std::uint64_t serial = 0;
    {
        auto request = std::make_shared<PendingWrite_t>();
        request->bytes.assign(bytes, bytes + length);
        request->timeout = timeout;
        std::lock_guard<std::mutex> hold(link.writeLock);
        serial = ++link.nextSerial;
        request->serial = serial;
        link.pending = std::move(request);
        link.outcome = SendPending;
    }
    link.writeRequest->Set();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Worked out afresh on each turn, so waking for an earlier write does not lengthen the
        // wait. With a time-out of 3000 and 1200 ms spent, 1800 remain; past the limit it is 0.
        std::uint32_t left = win::Infinite;
        if (timeout != win::Infinite) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            left = spent.count() >= timeout ? 0 : timeout - static_cast<std::uint32_t>(spent.count());
        }
        std::uint32_t woken = win::WaitFailed;
        try {
            woken = win::WaitForMultiple({*link.writeDone, *link.stop}, false, left);
        } catch (const std::exception&) {
            return SendFailed;
        }
        if (woken == win::WaitTimeout) {
            return SendTimedOut;
        }
        if (woken != win::WaitObject0) {
            return SendFailed;  // the link closes
        }
        std::lock_guard<std::mutex> hold(link.writeLock);
        // Being woken is not enough, since the event may stem from an earlier request; the serial
        // decides. Both resets happen under writeLock, so the event of a write not yet recorded
        // cannot be wiped out.
        if (link.doneSerial >= serial) {
            link.writeDone->Reset();
            return link.outcome;
        }
        // The end of an earlier write that its sender gave up on.
        link.writeDone->Reset();
    }
}

}  // namespace

// Lowest byte first: bytes 0, 16, 0, 0 at offsets 8 to 11 give 16 << 8 = 4096.
std::uint32_t DataSizeOf(const std::uint8_t* header) {
    return std::uint32_t{header[8]} | (std::uint32_t{header[9]} << 8) | (std::uint32_t{header[10]} << 16) |
           (std::uint32_t{header[11]} << 24);
}

std::uint16_t IdOf(const std::uint8_t* header) {
    return static_cast<std::uint16_t>(header[4] | (header[5] << 8));
}

// Holds LifeLock throughout, so a close on another thread waits until the start packet is sent or
// times out. True says only that the packet was written; the session begins when DispatchOne sees
// the unit's answer.
bool OpenUsbLink() {
    std::lock_guard<std::mutex> life(LifeLock());
    // Whatever is left of an earlier link (its interrupt reader ended) goes
    // first, threads and all.
    CloseLocked();
    if (!StartLocked()) {
        CloseLocked();
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint8_t start[HeaderSize] = {UsbLayer, 0, 0, 0, usbid::StartSession, 0, 0, 0, 0, 0, 0, 0};
    // Sent after StartLocked has returned, because Send takes useLock shared and StartLocked holds
    // it exclusively.
    return Send(start, HeaderSize, StartSessionTimeout) == SendDone;
}

void CloseUsbLink() {
    std::lock_guard<std::mutex> life(LifeLock());
    CloseLocked();
}

bool IsUsbLinkOpen() { return TheLink().open.load(); }

int SendUsbPacket(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t timeout) {
    return Send(bytes, length, timeout);
}

int SendUsbPacketWait(const std::uint8_t* bytes, std::uint32_t length) { return Send(bytes, length, win::Infinite); }

// The readers append at the back, so with a single consumer the front packet stays the same until
// PopUsbPacket, unless the link closes in between.
void PeekUsbPacket(bool& present, std::uint32_t& length) {
    Link_t& link = TheLink();
    std::lock_guard<std::mutex> hold(link.queueLock);
    present = !link.queue.empty();
    length = present ? static_cast<std::uint32_t>(link.queue.front().size()) : 0;
}

bool PopUsbPacket(std::uint8_t* buffer, std::size_t bufferSize) {
    Link_t& link = TheLink();
    std::lock_guard<std::mutex> hold(link.queueLock);
    if (link.queue.empty()) {
        return false;
    }
    const Bytes_t packet = std::move(link.queue.front());
    link.queue.pop_front();
    // The packet has already left the queue, so a null buffer discards it just as a short one
    // does.
    if (buffer == nullptr || packet.size() > bufferSize) {
        return false;
    }
    std::memcpy(buffer, packet.data(), packet.size());
    return true;
}

// Takes one complete message. Unlike BulkThread, which keeps an unfinished tail for the next read,
// it drops whatever SplitPackets leaves over.
void DispatchUsbPacket(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr) {
        return;
    }
    bool garbage = false;
    static_cast<void>(SplitPackets(bytes, length, garbage, DispatchOne));
}

void SetSessionForTest(bool started) { TheLink().session.store(started); }

// Takes LifeLock because StartLocked reads this setting under it. A link already open keeps its
// device.
void UseDriverForTest(usb::DeviceDriverIntf_t* driver, const std::wstring& path) {
    std::lock_guard<std::mutex> life(LifeLock());
    TheTestDriver() = TestDriver_t{driver, path};
}

std::size_t QueuedPacketCount() {
    Link_t& link = TheLink();
    std::lock_guard<std::mutex> hold(link.queueLock);
    return link.queue.size();
}

}  // namespace setupusb
