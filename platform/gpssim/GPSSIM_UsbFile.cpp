#include "GPSSIM_UsbFile.h"

#include "DEVSIM_Driver.h"
#include "GLO_Exception.h"
#include "GPSSIM_Unit.h"
#include "USB_GpsControls.h"
#include "WIN_DeviceHold.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace gpssim {

namespace fs = std::filesystem;

namespace {

using Clock_t = std::chrono::steady_clock;
using Bytes_t = std::vector<std::uint8_t>;

constexpr std::uint8_t TransportLayer = 0;
constexpr std::uint8_t ApplicationLayer = 20;
constexpr std::size_t HeaderSize = 12;
namespace transport {
constexpr std::uint16_t DataAvailable = 2;
constexpr std::uint16_t StartSession = 5;
constexpr std::uint16_t SessionStarted = 6;
constexpr std::uint16_t RequestMaxTransfer = 16;
constexpr std::uint16_t MaxTransfer = 17;
}  // namespace transport
// A packet announcing more than this is garbage: the unit drops what it holds.
constexpr std::uint32_t LargestIncomingData = 1u << 20;
// How often a waiting interrupt read looks whether the unit was unplugged.
constexpr std::chrono::milliseconds PlugCheck{20};

Bytes_t UsbPacket(std::uint8_t layer, std::uint16_t id, const Bytes_t& data) {
    Writer_t out;
    out.U8(layer).U8(0).U16(0).U16(id).U16(0).U32(static_cast<std::uint32_t>(data.size()));
    out.Bytes(data.data(), data.size());
    return out.Get();
}

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// The entries open as device files: one at a time, as the driver opens a
// unit without sharing.
struct OpenUnits_t {
    std::mutex lock;
    std::set<fs::path> open;
};

struct RequestHook_t {
    std::mutex lock;
    std::function<void()> hook;
};

RequestHook_t& GetRequestHook() {
    static RequestHook_t hook;
    return hook;
}

void CallRequestHook() {
    std::function<void()> hook;
    {
        RequestHook_t& current = GetRequestHook();
        const std::lock_guard<std::mutex> guard(current.lock);
        hook = current.hook;
    }
    if (hook) {
        hook();
    }
}

OpenUnits_t& GetOpenUnits() {
    static OpenUnits_t units;
    return units;
}

// A real unit's interface is claimed by one program at a time, whoever runs
// it: the claim is the unit's hold (win::DeviceHold_t) on "NAME.lock" beside
// the entry (the entry itself is replaced by every rewrite, which would free
// it), held while the device file is open. Every user who may change the
// device folder may claim the unit; one who may not is refused the unit
// (5, as a device node closed to that user is), and never uses it unclaimed.
// Where the folder's file system has no locks, the claim holds within this
// process alone.
std::unique_ptr<win::DeviceHold_t> ClaimUnit(const fs::path& entry, std::uint32_t& error) {
    auto claim = std::make_unique<win::DeviceHold_t>(entry.parent_path().string(),
                                                     entry.filename().string() + ".lock");
    switch (claim->GetState()) {
    // What another user put in the claim file's place keeps the unit from
    // everyone, as a program that never lets go would.
    case win::DeviceHold_t::State_t::InUse:
    case win::DeviceHold_t::State_t::Planted: error = win::ErrorSharingViolation; return nullptr;
    case win::DeviceHold_t::State_t::Refused: error = win::ErrorAccessDenied; return nullptr;
    default: error = win::ErrorSuccess; return claim;
    }
}

class UsbUnitFile_t : public usb::DeviceFileIntf_t {
public:
    UsbUnitFile_t(fs::path entry, std::unique_ptr<win::DeviceHold_t> claim)
        : m_unit(std::move(entry)), m_claim(std::move(claim)) {}
    UsbUnitFile_t(const UsbUnitFile_t&) = delete;
    UsbUnitFile_t& operator=(const UsbUnitFile_t&) = delete;
    ~UsbUnitFile_t() override {
        OpenUnits_t& units = GetOpenUnits();
        std::lock_guard<std::mutex> hold(units.lock);
        units.open.erase(m_unit.GetEntryPath());
    }

    std::uint32_t Control(std::uint32_t code, const void*, std::uint32_t, void* out, std::uint32_t outSize,
                          std::uint32_t& done, const usb::DriverWait_t& wait) override {
        done = 0;
        CallRequestHook();
        if (outSize != 0 && out == nullptr) {
            return win::ErrorInvalidParameter;
        }
        return Guarded([&]() -> std::uint32_t {
            const std::shared_ptr<const UnitEntry_t> entry = m_unit.Load();
            if (!entry) {
                return win::ErrorNotReady;
            }
            switch (code) {
            case usb::gps::InterfaceVersion: return Answer(entry->usb.version, 4, out, outSize, done);
            case usb::gps::PacketSize: return Answer(entry->usb.packetSize, 2, out, outSize, done);
            case usb::gps::InterruptRead:
                return ReadInterrupt(static_cast<std::uint8_t*>(out), std::min(outSize, usb::gps::InterruptPieceSize),
                                     done, wait);
            default: return win::ErrorInvalidFunction;
            }
        });
    }

    std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t& done, const usb::DriverWait_t&) override {
        done = 0;
        CallRequestHook();
        if (size != 0 && buffer == nullptr) {
            return win::ErrorInvalidParameter;
        }
        return Guarded([&]() -> std::uint32_t {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_unit.IsPlugged()) {
                return win::ErrorNotReady;
            }
            ReadBulk(static_cast<std::uint8_t*>(buffer), size, done);
            return win::ErrorSuccess;
        });
    }

    std::uint32_t Write(const void* data, std::uint32_t size, std::uint32_t& done,
                        const usb::DriverWait_t&) override {
        done = 0;
        CallRequestHook();
        if (size != 0 && data == nullptr) {
            return win::ErrorInvalidParameter;
        }
        return Guarded([&]() -> std::uint32_t {
            std::lock_guard<std::mutex> hold(m_lock);
            const std::shared_ptr<const UnitEntry_t> entry = m_unit.Load();
            if (!entry) {
                return win::ErrorNotReady;
            }
            if (entry->trace) {
                std::ofstream(TracePath(m_unit.GetEntryPath()), std::ios::app) << "usb out " << size << "\n";
            }
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            m_incoming.insert(m_incoming.end(), bytes, bytes + size);
            // A transfer ends with a write that does not fill its last USB
            // packet: a short one, or one of no bytes.
            const std::uint32_t packetSize = entry->usb.packetSize;
            if (size == 0 || packetSize == 0 || size % packetSize != 0 ||
                m_incoming.size() > HeaderSize + LargestIncomingData) {
                TakeIncoming(*entry);
            }
            done = size;
            // A waiting interrupt read is woken only when the unit has
            // something new to say: the transport's answer, or data to announce.
            if (!m_interrupt.empty() || (!m_announced && HasBulkData())) {
                m_changed.Set();
            }
            return win::ErrorSuccess;
        });
    }

    bool IsValid() const override { return true; }

    void Cancel() override {
        ++m_cancels;
        m_changed.Set();
    }

private:
    // A malformed entry or a failing file is the device's error.
    template <typename Request>
    static std::uint32_t Guarded(Request request) {
        try {
            return request();
        } catch (const glo::Exception_t&) {
            return win::ErrorIoDevice;
        }
    }

    static std::uint32_t Answer(std::uint32_t value, std::uint32_t size, void* out, std::uint32_t outSize,
                                std::uint32_t& done) {
        if (outSize < size) {
            return win::ErrorInsufficientBuffer;
        }
        for (std::uint32_t i = 0; i < size; ++i) {
            static_cast<std::uint8_t*>(out)[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        done = size;
        return win::ErrorSuccess;
    }

    // The packets of a transfer that ended, in order; what is left over is
    // no packet, and the unit drops it.
    void TakeIncoming(const UnitEntry_t& entry) {
        while (!m_incoming.empty()) {
            const std::uint32_t size = m_incoming.size() >= HeaderSize ? LittleEndian32(&m_incoming[8]) : 0;
            if (m_incoming.size() < HeaderSize || size > LargestIncomingData || m_incoming.size() < HeaderSize + size) {
                if (entry.trace) {
                    std::ofstream(TracePath(m_unit.GetEntryPath()), std::ios::app)
                        << "usb dropped " << m_incoming.size() << "\n";
                }
                m_incoming.clear();
                return;
            }
            const std::uint8_t layer = m_incoming[0];
            const auto id = static_cast<std::uint16_t>(m_incoming[4] | (m_incoming[5] << 8));
            Frame_t frame{id, Bytes_t(m_incoming.begin() + HeaderSize, m_incoming.begin() + HeaderSize + size)};
            m_incoming.erase(m_incoming.begin(), m_incoming.begin() + HeaderSize + size);
            Take(entry, layer, frame);
        }
    }

    void Take(const UnitEntry_t& entry, std::uint8_t layer, const Frame_t& frame) {
        if (layer == TransportLayer && frame.id == transport::StartSession && !entry.faults.noSession) {
            m_interrupt.push_back(UsbPacket(TransportLayer, transport::SessionStarted, Writer_t().U32(entry.unitId).Get()));
        } else if (layer == TransportLayer && frame.id == transport::RequestMaxTransfer && !entry.faults.noMaxTransfer) {
            m_interrupt.push_back(
                UsbPacket(TransportLayer, transport::MaxTransfer, Writer_t().U32(entry.usb.maxTransfer).Get()));
        } else if (layer == ApplicationLayer) {
            m_unit.Receive(frame);
        } else {
            return;
        }
        m_readyAt = Clock_t::now() + std::chrono::milliseconds(entry.faults.slow.value_or(0));
    }

    // The unit's next application packet on the bulk pipe, if it has one.
    bool HasBulkData() {
        if (m_bulkAt < m_bulk.size()) {
            return true;
        }
        if (std::optional<Frame_t> frame = m_unit.Send()) {
            m_bulk = UsbPacket(ApplicationLayer, frame->id, frame->data);
            m_bulkAt = 0;
            return true;
        }
        return false;
    }

    void ReadBulk(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& done) {
        if (m_bulkZeroDue) {
            m_bulkZeroDue = false;
            return;
        }
        if (!HasBulkData()) {
            // The end of the burst: the next data waits for its announcement.
            m_announced = false;
            m_changed.Set();
            return;
        }
        done = static_cast<std::uint32_t>(std::min<std::size_t>(size, m_bulk.size() - m_bulkAt));
        std::memcpy(buffer, m_bulk.data() + m_bulkAt, done);
        m_bulkAt += done;
        if (m_bulkAt == m_bulk.size()) {
            m_bulk.clear();
            m_bulkAt = 0;
            m_bulkZeroDue = done == size;
        }
    }

    // The next piece of an interrupt packet, when the unit has one ready.
    bool TakeInterruptPiece(std::uint8_t* out, std::uint32_t size, std::uint32_t& done) {
        if (Clock_t::now() < m_readyAt) {
            return false;
        }
        if (m_interruptZeroDue) {
            m_interruptZeroDue = false;
            return true;
        }
        if (m_interrupt.empty()) {
            if (m_announced || !HasBulkData()) {
                return false;
            }
            m_interrupt.push_back(UsbPacket(TransportLayer, transport::DataAvailable, Bytes_t()));
            m_announced = true;
        }
        const Bytes_t& packet = m_interrupt.front();
        done = static_cast<std::uint32_t>(std::min<std::size_t>(size, packet.size() - m_interruptAt));
        std::memcpy(out, packet.data() + m_interruptAt, done);
        m_interruptAt += done;
        if (m_interruptAt == packet.size()) {
            m_interrupt.pop_front();
            m_interruptAt = 0;
            m_interruptZeroDue = done == size;
        }
        return true;
    }

    std::uint32_t ReadInterrupt(std::uint8_t* out, std::uint32_t size, std::uint32_t& done,
                                const usb::DriverWait_t& wait) {
        const unsigned cancels = m_cancels.load();
        const Clock_t::time_point start = Clock_t::now();
        for (;;) {
            Clock_t::time_point readyAt;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (!m_unit.IsPlugged()) {
                    return win::ErrorNotReady;
                }
                if (TakeInterruptPiece(out, size, done)) {
                    return win::ErrorSuccess;
                }
                readyAt = m_readyAt;
            }
            auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(PlugCheck);
            const Clock_t::time_point now = Clock_t::now();
            if (readyAt > now) {
                slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(readyAt - now));
            }
            if (wait.timeout != win::Infinite) {
                const auto left = std::chrono::milliseconds(wait.timeout) -
                                  std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
                if (left <= std::chrono::milliseconds(0)) {
                    // As the system's wait, a set abort or a cancel wins over
                    // a time that ran out while the thread was not running.
                    const bool aborted =
                        (wait.abort != nullptr && win::WaitForSingle(*wait.abort, 0) == win::WaitObject0) ||
                        m_cancels.load() != cancels;
                    return aborted ? win::ErrorOperationAborted : win::ErrorTimeout;
                }
                slice = std::min(slice, left);
            }
            const auto milliseconds = static_cast<std::uint32_t>(slice.count());
            const std::uint32_t woken = wait.abort != nullptr
                                            ? win::WaitForMultiple({*wait.abort, m_changed}, false, milliseconds)
                                            : win::WaitForSingle(m_changed, milliseconds);
            if ((wait.abort != nullptr && woken == win::WaitObject0) || m_cancels.load() != cancels) {
                return win::ErrorOperationAborted;
            }
            if (woken == win::WaitFailed) {
                return win::GetLastError();
            }
        }
    }

    Unit_t m_unit;
    std::unique_ptr<win::DeviceHold_t> m_claim;
    std::mutex m_lock;
    Bytes_t m_incoming;                 // written, not yet a whole packet
    std::deque<Bytes_t> m_interrupt;    // transport packets for the interrupt pipe
    std::size_t m_interruptAt = 0;      // bytes of the first one read
    bool m_interruptZeroDue = false;
    Bytes_t m_bulk;                     // the application packet on the bulk pipe
    std::size_t m_bulkAt = 0;
    bool m_bulkZeroDue = false;
    bool m_announced = false;           // data available was said for what the bulk pipe holds
    Clock_t::time_point m_readyAt{};
    std::atomic<unsigned> m_cancels{0};
    win::Event_t m_changed{false, false};  // auto-reset: something for a waiting interrupt read
};

}  // namespace

std::unique_ptr<usb::DeviceFileIntf_t> OpenUsbUnit(const fs::path& entry, std::uint32_t& error) {
    try {
        if (!ReadEntry(entry)) {
            error = win::ErrorFileNotFound;
            return nullptr;
        }
    } catch (const glo::Exception_t&) {
        error = win::ErrorInvalidData;
        return nullptr;
    }
    OpenUnits_t& units = GetOpenUnits();
    std::lock_guard<std::mutex> hold(units.lock);
    if (units.open.count(entry) != 0) {
        error = win::ErrorSharingViolation;
        return nullptr;
    }
    // Answered as the driver answers an interface another program claimed.
    std::unique_ptr<win::DeviceHold_t> claim = ClaimUnit(entry, error);
    if (!claim) {
        return nullptr;
    }
    units.open.insert(entry);
    return std::make_unique<UsbUnitFile_t>(entry, std::move(claim));
}

void RegisterUsbFrontEnd() {
    devsim::RegisterEntryKind(devsim::EntryKind_t{"gps-unit", usb::DeviceKind_t::GpsUnit, OpenUsbUnit});
}

void SetUsbRequestHook(std::function<void()> hook) {
    RequestHook_t& current = GetRequestHook();
    const std::lock_guard<std::mutex> guard(current.lock);
    current.hook = std::move(hook);
}

}  // namespace gpssim
