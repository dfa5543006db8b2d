// The USB front end of the simulated unit, request by request as the driver
// layer's device file: the transport, the pipes and their waits, the faults.
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Unit.h"
#include "GPSSIM_UnitHolder.h"
#include "GPSSIM_Units.h"
#include "GPSSIM_UsbFile.h"
#include "TEST_Users.h"
#include "USB_DeviceDriver.h"
#include "USB_GpsControls.h"
#include "WIN_Error.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;

// A transport packet as the PC writes it, encoded here from the header table.
Bytes_t Packet(std::uint8_t layer, std::uint16_t id, const Bytes_t& data = {}) {
    Bytes_t bytes{layer, 0, 0, 0, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 0, 0,
                  static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8), 0, 0};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

class GpsUnitUsb : public ::testing::Test {
protected:
    GpsUnitUsb() {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.unitId = 0x01020304;
        entry.usb.maxTransfer = 2048;
        gpssim::CreateUnit("unit", entry, false);
        file = Open();
    }

    std::unique_ptr<usb::DeviceFileIntf_t> Open() {
        std::uint32_t error = 0;
        auto opened = usb::GetDeviceDriver().Open(L"\\\\.\\unit", error);
        EXPECT_EQ(error, win::ErrorSuccess);
        return opened;
    }

    std::uint32_t Write(const Bytes_t& bytes) {
        std::uint32_t done = 0;
        const std::uint32_t error = file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), done, wait);
        EXPECT_TRUE(error != win::ErrorSuccess || done == bytes.size());
        return error;
    }

    // One interrupt read of up to 64 bytes; the bytes, or the error.
    std::pair<std::uint32_t, Bytes_t> Interrupt(std::uint32_t timeout = 1000) {
        Bytes_t bytes(64);
        std::uint32_t done = 0;
        const std::uint32_t error = file->Control(usb::gps::InterruptRead, nullptr, 0, bytes.data(), 64, done,
                                                  usb::DriverWait_t{&abort, timeout});
        bytes.resize(done);
        return {error, bytes};
    }

    Bytes_t Bulk(std::uint32_t size = 4096) {
        Bytes_t bytes(size);
        std::uint32_t done = 0;
        EXPECT_EQ(file->Read(bytes.data(), size, done, wait), win::ErrorSuccess);
        bytes.resize(done);
        return bytes;
    }

    devsim::ScopedDeviceFolder_t folder;
    win::Event_t abort{true, false};
    usb::DriverWait_t wait{&abort, 1000};
    std::unique_ptr<usb::DeviceFileIntf_t> file;
};

TEST_F(GpsUnitUsb, IsAGpsUnitOfTheSimulator) {
    ASSERT_TRUE(file);
    EXPECT_EQ(usb::GetDeviceDriver().ListDevices(usb::DeviceKind_t::GpsUnit), std::vector<std::wstring>{L"\\\\.\\unit"});
    EXPECT_TRUE(usb::GetDeviceDriver().ListDevices(usb::DeviceKind_t::CardProgrammer).empty());
    std::uint32_t error = 0;
    EXPECT_FALSE(usb::GetDeviceDriver().Open(L"\\\\.\\unit", error));  // one open at a time
    EXPECT_EQ(error, win::ErrorSharingViolation);
    EXPECT_FALSE(usb::GetDeviceDriver().Open(L"\\\\.\\none", error));
    EXPECT_EQ(error, win::ErrorFileNotFound);

    std::uint8_t answer[4] = {};
    std::uint32_t done = 0;
    EXPECT_EQ(file->Control(usb::gps::InterfaceVersion, nullptr, 0, answer, 4, done, wait), win::ErrorSuccess);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(file->Control(usb::gps::PacketSize, nullptr, 0, answer, 2, done, wait), win::ErrorSuccess);
    EXPECT_EQ(answer[0] | (answer[1] << 8), 64);
}

// Another program with the unit open has claimed it, as a real unit's
// interface is claimed: this one's open is refused as busy until that
// program lets go - also while a rewrite of the entry changes the unit's
// faults - and then it gets the unit.
TEST_F(GpsUnitUsb, AnotherProgramWithTheUnitOpenHasItToItself) {
    file.reset();
    gpssim::OtherProgramHolding_t other(L"\\\\.\\unit");
    ASSERT_TRUE(other.IsHolding());
    std::uint32_t error = 0;
    EXPECT_FALSE(usb::GetDeviceDriver().Open(L"\\\\.\\unit", error));
    EXPECT_EQ(error, win::ErrorSharingViolation);
    gpssim::SetUnit("unit", gpssim::GetUnit("unit"));
    EXPECT_FALSE(usb::GetDeviceDriver().Open(L"\\\\.\\unit", error));
    EXPECT_EQ(error, win::ErrorSharingViolation);
    EXPECT_TRUE(other.Release());
    EXPECT_TRUE(Open());
}

// The claim binds every user who may use the unit - whoever may change the
// device folder - and refuses the rest: as root, while a program of root
// holds the unit, the user "nobody" is refused it as busy where the folder
// lets it write, and then holds it itself, so that root's open is refused
// as busy; where the folder lets it only read, nobody is refused the unit
// as closed to it (5), and holds nothing.
TEST(GpsUnitUsers, TheUnitsClaimBindsEveryUserWhoMayUseIt) {
    std::pair<uid_t, gid_t> nobody;
    if (::geteuid() != 0 || !testsupport::NobodyIds(nobody.first, nobody.second)) {
        GTEST_SKIP() << "needs root and the user nobody: a plain user cannot be another";
    }
    char pattern[] = "/tmp/skyferry-unit-users-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path base = pattern;
    fs::permissions(base, static_cast<fs::perms>(0755));
    const char* given = std::getenv("VORLIX_DEVICE_DIR");
    const std::string kept = given != nullptr ? given : "";
    for (const bool nobodyMayWrite : {true, false}) {
        SCOPED_TRACE(nobodyMayWrite ? "a device folder open to all" : "a device folder others may only read");
        const fs::path folder = base / (nobodyMayWrite ? "shared" : "roots");
        fs::create_directory(folder);
        fs::permissions(folder, static_cast<fs::perms>(nobodyMayWrite ? 01777 : 0755));
        ::setenv("VORLIX_DEVICE_DIR", folder.c_str(), 1);
        gpssim::CreateUnit("unit", gpssim::DefaultUnit(), false);
        fs::permissions(folder / "unit", static_cast<fs::perms>(0644));
        const auto nobodysOpen = [] {
            return testsupport::AsNobody([] {
                std::uint32_t error = 0;
                return usb::GetDeviceDriver().Open(L"\\\\.\\unit", error) ? 0 : static_cast<int>(error);
            });
        };
        {
            gpssim::OtherProgramHolding_t root(L"\\\\.\\unit");
            ASSERT_TRUE(root.IsHolding());
            EXPECT_EQ(nobodysOpen(), nobodyMayWrite ? 32 : 5);
        }
        {
            gpssim::OtherProgramHolding_t other(L"\\\\.\\unit", nobody);
            EXPECT_EQ(other.IsHolding(), nobodyMayWrite);
            std::uint32_t error = 0;
            EXPECT_EQ(usb::GetDeviceDriver().Open(L"\\\\.\\unit", error) == nullptr, nobodyMayWrite);
            EXPECT_EQ(error, nobodyMayWrite ? win::ErrorSharingViolation : win::ErrorSuccess);
        }
    }
    ::setenv("VORLIX_DEVICE_DIR", kept.c_str(), 1);
    fs::remove_all(base);
}

TEST_F(GpsUnitUsb, SessionSizeAndAnnouncedData) {
    EXPECT_EQ(Write(Packet(0, 5)), win::ErrorSuccess);
    EXPECT_EQ(Interrupt().second, Packet(0, 6, Bytes_t{4, 3, 2, 1}));
    EXPECT_EQ(Write(Packet(0, 16)), win::ErrorSuccess);
    EXPECT_EQ(Interrupt().second, Packet(0, 17, Bytes_t{0x00, 0x08, 0, 0}));

    EXPECT_EQ(Write(Packet(20, 254)), win::ErrorSuccess);
    EXPECT_EQ(Interrupt().second, Packet(0, 2));  // data available
    const gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
    const gpssim::Frame_t product = gpssim::ProductDataFrame(entry);
    EXPECT_EQ(Bulk(), Packet(20, 255, product.data));
    EXPECT_EQ(Bulk(), Packet(20, 253, gpssim::ProtocolsFrame(*entry.protocols).data));
    EXPECT_TRUE(Bulk().empty());  // the end of the burst
    // Nothing more to say: the interrupt read waits its time.
    EXPECT_EQ(Interrupt(100).first, win::ErrorTimeout);
}

TEST_F(GpsUnitUsb, AReadThatFillsItsBufferAndEndsThePacketIsFollowedByAnEmptyOne) {
    Write(Packet(0, 5));
    Interrupt();
    Write(Packet(20, 254));
    Interrupt();
    const gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
    const Bytes_t product = Packet(20, 255, gpssim::ProductDataFrame(entry).data);
    EXPECT_EQ(Bulk(8), Bytes_t(product.begin(), product.begin() + 8));  // a piece
    EXPECT_EQ(Bulk(static_cast<std::uint32_t>(product.size() - 8)), Bytes_t(product.begin() + 8, product.end()));
    EXPECT_TRUE(Bulk().empty());  // the packet filled the read: its end
    EXPECT_EQ(Bulk(), Packet(20, 253, gpssim::ProtocolsFrame(*entry.protocols).data));  // the burst goes on
    EXPECT_TRUE(Bulk().empty());
}

TEST_F(GpsUnitUsb, APacketThatFillsItsLastUsbPacketWaitsForTheZeroLengthWrite) {
    const Bytes_t full = Packet(0, 5, Bytes_t(52));  // 64 bytes
    Write(full);
    EXPECT_EQ(Interrupt(100).first, win::ErrorTimeout);  // not taken yet
    Write(Bytes_t());
    EXPECT_EQ(Interrupt().second, Packet(0, 6, Bytes_t{4, 3, 2, 1}));
}

TEST_F(GpsUnitUsb, WaitsEndByAbortCancelAndUnplugging) {
    abort.Set();
    EXPECT_EQ(Interrupt().first, win::ErrorOperationAborted);
    // A set abort wins over a time already gone, as the system's wait has
    // it: on a busy machine the read's thread may start after its time.
    EXPECT_EQ(Interrupt(0).first, win::ErrorOperationAborted);
    abort.Reset();
    // A cancel ends the reads that wait when it comes, as the driver's does,
    // so one that comes before the read waits is lost: the test cancels
    // until the read has ended, however late its thread starts.
    auto cancelled = std::async(std::launch::async, [this] { return Interrupt(win::Infinite).first; });
    do {
        file->Cancel();
    } while (cancelled.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
    EXPECT_EQ(cancelled.get(), win::ErrorOperationAborted);

    auto unplugged = std::async(std::launch::async, [this] { return Interrupt(win::Infinite).first; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::remove(gpssim::EntryPath("unit"));
    EXPECT_EQ(unplugged.get(), win::ErrorNotReady);
    EXPECT_EQ(Write(Packet(0, 5)), win::ErrorNotReady);
}

TEST_F(GpsUnitUsb, SessionFaults) {
    gpssim::UnitEntry_t entry = gpssim::GetUnit("unit");
    entry.faults.noSession = true;
    entry.faults.noMaxTransfer = true;
    gpssim::SetUnit("unit", entry);
    Write(Packet(0, 5));
    Write(Packet(0, 16));
    EXPECT_EQ(Interrupt(100).first, win::ErrorTimeout);
}

}  // namespace
