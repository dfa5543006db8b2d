// unity: alone (file-local names that another source of its target defines too)
// The GPS targets against the simulated GPS unit: on a serial port behind a
// pseudo-terminal (the port's rate read with stty as well) and on USB in the
// device folder. What the unit says about aviation databases, the texts of
// its failures, and a region sent by either transfer method.

#include "AVN_AvtnSerialGps.h"
#include "AVN_AvtnUsbGps.h"
#include "BIN_MemStream.h"
#include "DEVSIM_ScopedFolder.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_SerialGps.h"
#include "DVX_UsbGps.h"
#include "XFR_FoundDevice.h"
#include "GLO_Exception.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"
#include "IOL_Exception.h"
#include "IOL_Link.h"
#include "TUI_RecordingProgressDlg.h"
#include "SPO_PortHolder.h"
#include "WIN_ConstRegValue.h"
#include "WIN_Event.h"
#include "WIN_RegKey.h"
#include "WIN_StopWatch.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));  // DLE bytes among them
    }
    return bytes;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Progress_t : public thr::PhasedProgress_t<ioa::Phase_t> {
public:
    Progress_t() : thr::PhasedProgress_t<ioa::Phase_t>(0, ioa::Phase_t{}) {}
    void SetPhase(ioa::Phase_t phase, std::uint32_t total) override {
        thr::PhasedProgress_t<ioa::Phase_t>::SetPhase(phase, total);
        phases.push_back(static_cast<int>(phase));
        if (onPhase) {
            onPhase(static_cast<int>(phase));
        }
    }
    std::vector<int> phases;
    std::function<void(int)> onPhase;
};

// The message and style of the target's error, or "(passed)".
std::pair<std::wstring, std::uint32_t> Outcome(const std::function<void()>& call) {
    try {
        call();
    } catch (const avn::AvtnDeviceError_t& e) {
        return {e.GetMessage(), e.GetStyle()};
    }
    return {L"(passed)", 0};
}

const std::pair<std::wstring, std::uint32_t> Passed{L"(passed)", 0};

void Aviation(gpssim::UnitEntry_t& entry, const char* record) {
    entry.protocols = std::string("P000 L001 A010 T001 A100 D110 A901 ") + record;
    entry.avdInfo = gpssim::AvdInfo_t{0x100, 0x2000, {1, 2, 3, 4, 5, 6, 7}, 9};
}

class SerialGpsTarget : public ::testing::Test {
protected:
    template <typename Edit>
    void Plug(Edit edit) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        Aviation(entry, "D902");
        entry.taws = {{"TAWS-1234", 4}, {"TAWS-5678", std::nullopt}, {"OBST-0001", 6}};
        edit(entry);
        gpssim::CreateUnit("unit", entry, true);
        if (!m_unit) {
            m_unit = std::make_unique<gpssim::SerialUnit_t>(gpssim::EntryPath("unit"));
        }
    }
    std::wstring Port() const {
        const std::string& path = m_unit->GetPortPath();
        return std::wstring(path.begin(), path.end());
    }
    // The port's rate as the system has it.
    std::string Stty() const {
        const std::string command = "stty -F " + m_unit->GetPortPath() + " speed 2>/dev/null";
        std::string text;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, pipe) != nullptr) {
                text = line;
            }
            ::pclose(pipe);
        }
        return text.substr(0, text.find('\n'));
    }
    void Send(avn::AvtnDevice_t& target, const Bytes& data, std::uint32_t region) {
        bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
        target.Transfer(in, region, static_cast<std::uint32_t>(data.size()), m_progress);
    }

    devsim::ScopedDeviceFolder_t m_folder;
    std::unique_ptr<gpssim::SerialUnit_t> m_unit;
    win::Event_t m_abort{true, false};
    Progress_t m_progress;
};

TEST_F(SerialGpsTarget, AUnitWithD902AnswersAndTakesARegionAtItsRate) {
    Plug([](gpssim::UnitEntry_t&) {});
    avn::AvtnSerialGps_t target(Port(), 38400, m_abort);
    EXPECT_EQ(target.GetName(), L"GPS Unit 100 Software Version 3.30");
    EXPECT_EQ(target.GetProductId(), 1000);
    EXPECT_EQ(target.GetUnitId(), 3500000001u);
    EXPECT_EQ(Outcome([&] { target.CheckNavDataSupport(); }), Passed);
    EXPECT_EQ(Outcome([&] { target.CheckTawsSupport(); }), Passed);
    const ioa::UnitAVDInfo_t info = target.GetUnitAvdInfo();
    EXPECT_EQ(info.unitId, 3500000001u);
    EXPECT_EQ(info.unitIdOffset, 0x100u);
    EXPECT_EQ(info.databaseRegion, 9);
    EXPECT_EQ(info.transferKind, ioa::UnitAVDInfo_t::RegionFileTransfer);
    // The unit's order; a database without a region is left out.
    const std::vector<avn::TawsDatabase_t> taws = target.GetTawsDatabases();
    ASSERT_EQ(taws.size(), 2u);
    EXPECT_EQ(taws[0].region, 4);
    EXPECT_EQ(taws[0].partNumber, L"TAWS-1234");
    EXPECT_EQ(taws[1].region, 6);
    EXPECT_EQ(taws[1].partNumber, L"OBST-0001");
    EXPECT_EQ(taws[1].mark, 120);
    EXPECT_EQ(target.GetFinishText(),
              L"If possible, please put your GPS in Simulator Mode. Then, press Finish to update your aviation "
              L"database.");
    tui::test::RecordingProgressDlg_t dialog;
    target.GetCompletionMessage(dialog);
    EXPECT_EQ(dialog.GetCalls(),
              (std::vector<std::wstring>{L"SetTitle Update Complete", L"SetItemText 5881 ",
                                         L"SetItemText 5882 The update was successful.", L"SetItemText 5883 "}));
    thr::PhasedProgress_t<usb::Phase_t> cardProgress(0, usb::Phase_t{});
    EXPECT_THROW(target.WriteCardImage(L"card.img", m_abort, cardProgress), glo::Assert_t);

    // The region goes at 38400 and the port is at 9600 before and after.
    EXPECT_EQ(Stty(), "9600");
    std::string during;
    m_progress.onPhase = [&](int phase) {
        if (phase == 12) {
            during = Stty();
        }
    };
    const Bytes data = Pattern(3000);
    Send(target, data, 5);
    EXPECT_EQ(m_progress.phases, (std::vector<int>{4, 12}));
    EXPECT_EQ(during, "38400");
    EXPECT_EQ(Stty(), "9600");
    EXPECT_EQ(m_unit->GetRate(), 9600u);
    EXPECT_EQ(ReadFile(gpssim::RegionPath(gpssim::EntryPath("unit"), 5)), data);
}

TEST_F(SerialGpsTarget, ARefusedRegionPassesAndThePortIsBackAt9600) {
    Plug([](gpssim::UnitEntry_t& e) { e.faults.regionStatus = 3; });
    avn::AvtnSerialGps_t target(Port(), 57600, m_abort);
    EXPECT_THROW(Send(target, Pattern(500), 5), iol::Abort_t);
    EXPECT_EQ(Stty(), "9600");
    EXPECT_EQ(m_unit->GetRate(), 9600u);
}

TEST_F(SerialGpsTarget, ARegionAt115200EndsSoonAfterItsLastData) {
    // The unit goes back to 9600 by itself after the region; the target
    // finds it there at once rather than asking it at 115200 for 15 s.
    Plug([](gpssim::UnitEntry_t&) {});
    avn::AvtnSerialGps_t target(Port(), 115200, m_abort);
    const Bytes data = Pattern(20000);
    const win::StopWatch_t watch;
    Send(target, data, 5);
    EXPECT_LT(watch.GetElapsed(), 5000u);
    EXPECT_EQ(ReadFile(gpssim::RegionPath(gpssim::EntryPath("unit"), 5)), data);
    EXPECT_EQ(Stty(), "9600");
    EXPECT_EQ(m_unit->GetRate(), 9600u);
}

TEST_F(SerialGpsTarget, AfterAPullTheNextTransferFindsTheUnitAtItsRate) {
    // The cable is pulled in mid-region and put back: the unit is still at
    // 115200 and its target's next transfer brings it back to 9600.
    Plug([](gpssim::UnitEntry_t& e) { e.faults.unplugAfter = 12; });
    const fs::path port = m_unit->LinkIntoDeviceFolder("unit");
    avn::AvtnSerialGps_t target(port.wstring(), 115200, m_abort);
    const Bytes data = Pattern(20000);
    EXPECT_THROW(Send(target, data, 5), glo::CommunicationsError_t);
    Plug([](gpssim::UnitEntry_t&) {});
    m_unit->PlugBackIn();
    ASSERT_EQ(m_unit->GetRate(), 115200u);
    Send(target, data, 5);
    EXPECT_EQ(ReadFile(gpssim::RegionPath(gpssim::EntryPath("unit"), 5)), data);
    EXPECT_EQ(m_unit->GetRate(), 9600u);
}

TEST_F(SerialGpsTarget, WhatAUnitSupports) {
    // D901 only: navigation databases, no TAWS.
    Plug([](gpssim::UnitEntry_t& e) { Aviation(e, "D901"); });
    {
        avn::AvtnSerialGps_t target(Port(), 9600, m_abort);
        EXPECT_EQ(Outcome([&] { target.CheckNavDataSupport(); }), Passed);
        const std::pair<std::wstring, std::uint32_t> noTaws{avn::GpsNoTawsText, 48};
        EXPECT_EQ(Outcome([&] { target.CheckTawsSupport(); }), noTaws);
        EXPECT_EQ(Outcome([&] { target.GetTawsDatabases(); }), noTaws);
        EXPECT_EQ(target.GetUnitAvdInfo().transferKind, ioa::UnitAVDInfo_t::RegionFileTransfer);
        // Updated to a list without an aviation record the unit says no more.
        Plug([](gpssim::UnitEntry_t& e) { Aviation(e, "D903"); });
        const std::pair<std::wstring, std::uint32_t> noNav{avn::GpsNoNavDataText, 48};
        EXPECT_EQ(Outcome([&] { target.CheckNavDataSupport(); }), noNav);
    }
    // No A901, but a product of the built-in table: its record, the unit's id.
    Plug([](gpssim::UnitEntry_t& e) {
        e.productId = 22;
        e.protocols = "P000 L001 A010 T001 A100 D110";
        e.unitId = 777;
    });
    {
        avn::AvtnSerialGps_t target(Port(), 9600, m_abort);
        const ioa::UnitAVDInfo_t info = target.GetUnitAvdInfo();
        EXPECT_EQ(info.unitId, 777u);
        EXPECT_EQ(info.transferKind, ioa::UnitAVDInfo_t::AvdTransfer);
        EXPECT_TRUE(info.built);
        // Method 1: the aviation database channel, blocks of 128 bytes.
        const Bytes data = Pattern(1280);
        Send(target, data, 0);
        EXPECT_EQ(m_progress.phases, (std::vector<int>{4, 12}));
        EXPECT_EQ(ReadFile(gpssim::AvdPath(gpssim::EntryPath("unit"))), data);
        EXPECT_EQ(Stty(), "9600");
    }
    // Neither: the unit cannot become a target, and is told so with the
    // information icon; A901 with another record type alike.
    const std::pair<std::wstring, std::uint32_t> notSupported{avn::GpsNotSupportedText, 64};
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 T001 A100 D110"; });
    EXPECT_EQ(Outcome([&] { avn::AvtnSerialGps_t(Port(), 9600, m_abort); }), notSupported);
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 T001 A100 D110 A901 D903"; });
    EXPECT_EQ(Outcome([&] { avn::AvtnSerialGps_t(Port(), 9600, m_abort); }), notSupported);
}

// A unit of the aviation database transfer: a size it cannot take is told
// before its database is cleared.
void BlockUnit(gpssim::UnitEntry_t& e) {
    e.productId = 22;
    e.protocols = "P000 L001 A010 T001 A100 D110";
}

// A database goes to the unit, then databases of sizes the aviation
// database transfer cannot take (not whole blocks, none at all as a failed
// download hands on, 8 MB): each is told, and the unit keeps the first byte
// for byte.
void ExpectBadSizesLeaveTheDatabase(avn::AvtnDevice_t& target, const fs::path& avd,
                                    thr::PhasedProgress_t<ioa::Phase_t>& progress) {
    const Bytes kept = Pattern(1280);
    bin::imemstream first(kept.data(), static_cast<std::uint32_t>(kept.size()));
    target.Transfer(first, 0, static_cast<std::uint32_t>(kept.size()), progress);
    const Bytes data = Pattern(1000);
    for (const std::uint32_t size : {1000u, 0u, 8u << 20}) {
        bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(Outcome([&] { target.Transfer(in, 0, size, progress); }),
                  (std::pair<std::wstring, std::uint32_t>{avn::GpsDatabaseSizeText, 48}))
            << size;
        EXPECT_EQ(ReadFile(avd), kept) << size;
    }
}

TEST_F(SerialGpsTarget, ADatabaseOfASizeTheUnitCannotTakeLeavesItsDatabase) {
    Plug(BlockUnit);
    avn::AvtnSerialGps_t target(Port(), 38400, m_abort);
    ExpectBadSizesLeaveTheDatabase(target, gpssim::AvdPath(gpssim::EntryPath("unit")), m_progress);
}

TEST_F(SerialGpsTarget, TheTawsListIsAskedForUntilTheUnitHasOne) {
    Plug([](gpssim::UnitEntry_t& e) { e.taws = {{"TAWS-1234", std::nullopt}}; });
    avn::AvtnSerialGps_t target(Port(), 9600, m_abort);
    EXPECT_TRUE(target.GetTawsDatabases().empty());
    Plug([](gpssim::UnitEntry_t& e) { e.taws = {{"TAWS-1234", 4}}; });
    ASSERT_EQ(target.GetTawsDatabases().size(), 1u);
    // Kept from now on.
    Plug([](gpssim::UnitEntry_t& e) { e.taws = {{"TAWS-9999", 8}, {"TAWS-1234", 4}}; });
    ASSERT_EQ(target.GetTawsDatabases().size(), 1u);
    EXPECT_EQ(target.GetTawsDatabases()[0].partNumber, L"TAWS-1234");
}

TEST_F(SerialGpsTarget, FailuresBecomeTheGpsTexts) {
    EXPECT_EQ(avn::GpsNotRespondingText,
              L"The GPS is not responding. Please ensure the following and try again:\n\n1. The GPS's Interface "
              L"option is set to VORLIX or Host mode.\n2. The cable is connected to the correct port.\n3. The GPS is "
              L"turned on.");
    EXPECT_EQ(avn::GpsErrorStatusText,
              L"The GPS has returned an error status.\nThis could be due to a malfunction in the GPS or an error in "
              L"this application.\n\nIf this error continues to occur, please contact VORLIX Technical Support.");
    const std::pair<std::wstring, std::uint32_t> notResponding{avn::GpsNotRespondingText, 48};
    // No such port.
    EXPECT_EQ(Outcome([&] { avn::AvtnSerialGps_t(L"/dev/no-such-port", 9600, m_abort); }), notResponding);
    // A unit that never sends its product data.
    Plug([](gpssim::UnitEntry_t& e) { e.faults.silent = {255}; });
    EXPECT_EQ(Outcome([&] { avn::AvtnSerialGps_t(Port(), 9600, m_abort); }), notResponding);
    // A unit that goes silent later: the operations that ask it map, the
    // name does not.
    Plug([](gpssim::UnitEntry_t&) {});
    avn::AvtnSerialGps_t target(Port(), 9600, m_abort);
    Plug([](gpssim::UnitEntry_t& e) { e.faults.silent = {255}; });
    target.GetLink().SetTimeout(300);
    EXPECT_EQ(Outcome([&] { target.GetUnitId(); }), notResponding);
    EXPECT_EQ(Outcome([&] { target.CheckTawsSupport(); }), notResponding);
    EXPECT_THROW(target.GetName(), glo::Timeout_t);
    // The cached information needs the unit no more.
    EXPECT_EQ(target.GetUnitAvdInfo().unitId, 3500000001u);
}

// A port another program holds is refused before anything is written to
// it, and told as such rather than as a unit that does not answer.
TEST_F(SerialGpsTarget, APortAnotherProgramHoldsIsToldSo) {
    Plug([](gpssim::UnitEntry_t&) {});
    const spotest::PortHolder_t holder(m_unit->GetPortPath(), spotest::PortHolder_t::Plainly);
    EXPECT_EQ(Outcome([&] { avn::AvtnSerialGps_t(Port(), 9600, m_abort); }),
              (std::pair<std::wstring, std::uint32_t>{L"The serial port " + Port() + L" is in use by another program.",
                                                      48}));
    EXPECT_EQ(m_unit->GetCounters().framesIn, 0u);
}

TEST_F(SerialGpsTarget, ACloneTakesThePortOver) {
    Plug([](gpssim::UnitEntry_t&) {});
    avn::AvtnSerialGps_t target(Port(), 19200, m_abort);
    win::Event_t other(true, false);
    glo::AutoPtr_t<avn::AvtnDevice_t> clone = target.Clone(other);
    auto& serial = dynamic_cast<avn::AvtnSerialGps_t&>(*clone);
    EXPECT_EQ(serial.GetPortName(), Port());
    EXPECT_EQ(serial.GetBaudRate(), 19200u);
    EXPECT_EQ(serial.GetUnitId(), 3500000001u);
    EXPECT_THROW(target.GetLink(), glo::Assert_t);
    EXPECT_THROW(target.GetProductId(), glo::Assert_t);
}

TEST_F(SerialGpsTarget, TheFactoryMakesASerialTargetAtThePanesRate) {
    Plug([](gpssim::UnitEntry_t&) {});
    xfr::FoundDevice_t found;
    found.portName = Port();
    found.unitName = L"Kite";
    found.productData.productId = 1000;
    dvx::SerialGps_t unit(found, dvx::CapabilitiesFinderList_t::Get());
    glo::AutoPtr_t<avn::AvtnDevice_t> target = avn::CreateAvtnDevice(unit, m_abort);
    auto* serial = dynamic_cast<avn::AvtnSerialGps_t*>(target.GetUnchecked());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->GetPortName(), Port());
    // No settings pane: the highest rate.
    EXPECT_EQ(serial->GetBaudRate(), 115200u);
    // A unit without aviation databases: the factory fails with the text.
    target.Reset();
    Plug([](gpssim::UnitEntry_t& e) { e.protocols = "P000 L001 A010 T001 A100 D110"; });
    EXPECT_EQ(Outcome([&] { avn::CreateAvtnDevice(unit, m_abort); }),
              (std::pair<std::wstring, std::uint32_t>{avn::GpsNotSupportedText, 64}));
}

// The "Usb" trace channel is on for these tests: link re-creation is traced.
class UsbTraceOn_t : public ::testing::Environment {
public:
    void SetUp() override { win::RegValue_t<bool>(win::GetProgramSettingsKey(), L"ShowUsbDebug").Set(true); }
};

[[maybe_unused]] ::testing::Environment* const g_trace = ::testing::AddGlobalTestEnvironment(new UsbTraceOn_t);

// The re-creation lines of the USB trace since the last look, without their
// time stamps.
std::vector<std::string> RecreateTrace() {
    static std::size_t seen = 0;
    std::vector<std::string> lines;
    std::ifstream in(fs::path(win::GetProgramTempFolder()) / "DebugUsb.txt");
    std::size_t number = 0;
    for (std::string line; std::getline(in, line); ++number) {
        const std::size_t at = line.find("AVN_AtnUsbGps::");
        if (number >= seen && at != std::string::npos) {
            lines.push_back(line.substr(at));
        }
    }
    seen = number;
    return lines;
}

class UsbGpsTarget : public ::testing::Test {
protected:
    static void Plug(const std::string& name, const std::function<void(gpssim::UnitEntry_t&)>& edit = nullptr) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        Aviation(entry, "D902");
        entry.taws = {{"TAWS-1234", 4}};
        entry.trace = true;
        if (edit) {
            edit(entry);
        }
        gpssim::CreateUnit(name, entry, true);
    }
    static std::wstring Path(const std::string& name) { return L"\\\\.\\" + std::wstring(name.begin(), name.end()); }
    // The packet ids the unit took from the PC, in order.
    static std::vector<int> Taken(const std::string& name) {
        std::vector<int> ids;
        std::ifstream in(gpssim::TracePath(gpssim::EntryPath(name)));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("pc ", 0) == 0) {
                ids.push_back(std::stoi(line.substr(3)));
            }
        }
        return ids;
    }
    void Send(avn::AvtnDevice_t& target, const Bytes& data, std::uint32_t region) {
        bin::imemstream in(data.data(), static_cast<std::uint32_t>(data.size()));
        target.Transfer(in, region, static_cast<std::uint32_t>(data.size()), m_progress);
    }

    devsim::ScopedDeviceFolder_t m_folder;
    win::Event_t m_abort{true, false};
    Progress_t m_progress;
};

TEST_F(UsbGpsTarget, ARegionGoesOnANewLinkToTheSameUnit) {
    Plug("gps0");
    avn::AvtnUsbGps_t target(Path("gps0"), m_abort);
    EXPECT_EQ(target.GetUnitAvdInfo().unitId, 3500000001u);
    RecreateTrace();
    ASSERT_EQ(target.GetTawsDatabases().size(), 1u);
    const Bytes data = Pattern(70000);
    Send(target, data, 12);
    EXPECT_EQ(ReadFile(gpssim::RegionPath(gpssim::EntryPath("gps0"), 12)), data);
    EXPECT_EQ(m_progress.phases, (std::vector<int>{4, 12}));
    EXPECT_EQ(target.GetLink().GetTimeout(), avn::AvtnUsbGps_t::RecreatedLinkTimeout);
    EXPECT_EQ(target.GetDevicePath(), Path("gps0"));
    EXPECT_EQ(RecreateTrace(), (std::vector<std::string>{"AVN_AtnUsbGps::RecreateLink entry.",
                                                         "AVN_AtnUsbGps::RecreateLink success."}));
}

TEST_F(UsbGpsTarget, MethodOneGoesThroughTheAviationDatabaseChannel) {
    Plug("gps0", [](gpssim::UnitEntry_t& e) {
        e.productId = 48;
        e.protocols = "P000 L001 A010 T001 A100 D110";
    });
    avn::AvtnUsbGps_t target(Path("gps0"), m_abort);
    EXPECT_EQ(target.GetUnitAvdInfo().transferKind, ioa::UnitAVDInfo_t::AvdTransfer);
    EXPECT_EQ(Outcome([&] { target.CheckTawsSupport(); }),
              (std::pair<std::wstring, std::uint32_t>{avn::GpsNoTawsText, 48}));
    const Bytes data = Pattern(128 * 40);
    Send(target, data, 0);
    EXPECT_EQ(ReadFile(gpssim::AvdPath(gpssim::EntryPath("gps0"))), data);
}

TEST_F(UsbGpsTarget, ADatabaseOfASizeTheUnitCannotTakeLeavesItsDatabase) {
    Plug("gps0", BlockUnit);
    avn::AvtnUsbGps_t target(Path("gps0"), m_abort);
    ExpectBadSizesLeaveTheDatabase(target, gpssim::AvdPath(gpssim::EntryPath("gps0")), m_progress);
}

TEST_F(UsbGpsTarget, AStopEndsTheLookForTheUnit) {
    Plug("gps0");
    avn::AvtnUsbGps_t target(Path("gps0"), m_abort);
    gpssim::RemoveUnit("gps0");  // unplugged: the transfer looks for it again
    const win::StopWatch_t watch;
    std::thread stop([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_abort.Set();
    });
    EXPECT_THROW(Send(target, Pattern(600), 12), glo::Terminate_t);
    stop.join();
    EXPECT_LT(watch.GetElapsed(), 1500u);  // the lookup itself would go on for 15 s
}

TEST_F(UsbGpsTarget, TheFactoryMakesAUsbTarget) {
    // The device kind names itself from the program's texts.
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    Plug("gps0");
    dvx::UsbGps_t unit(Path("gps0"), dvx::CapabilitiesFinderList_t::Get());
    glo::AutoPtr_t<avn::AvtnDevice_t> target = avn::CreateAvtnDevice(unit, m_abort);
    auto* usbGps = dynamic_cast<avn::AvtnUsbGps_t*>(target.GetUnchecked());
    ASSERT_NE(usbGps, nullptr);
    EXPECT_EQ(usbGps->GetDevicePath(), Path("gps0"));
    // A clone opens the unit anew; the old target holds no link.
    win::Event_t other(true, false);
    glo::AutoPtr_t<avn::AvtnDevice_t> clone = target->Clone(other);
    EXPECT_EQ(clone->GetUnitId(), 3500000001u);
    EXPECT_THROW(usbGps->GetLink(), glo::Assert_t);
}

TEST_F(UsbGpsTarget, AUnitBackUnderAnotherPathGetsTheData) {
    // The unit never says it is ready: it goes away while preparing and
    // comes back as another device.
    Plug("gps0", [](gpssim::UnitEntry_t& e) { e.faults.silent = {74}; });
    avn::AvtnUsbGps_t target(Path("gps0"), m_abort);
    m_progress.onPhase = [&](int phase) {
        if (phase == 4) {
            gpssim::RemoveUnit("gps0");
            Plug("gps3");
        }
    };
    const Bytes data = Pattern(600);
    Send(target, data, 12);
    EXPECT_EQ(target.GetDevicePath(), Path("gps3"));
    // Data and completion went to the unit under its new path, without a
    // second start.
    const std::vector<int> taken = Taken("gps3");
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 75), 0);
    EXPECT_GE(std::count(taken.begin(), taken.end(), 36), 1);
    EXPECT_EQ(taken.back(), 45);
}

TEST_F(UsbGpsTarget, AUnitThatDoesNotComeBackIsNotResponding) {
    Plug("gps0", [](gpssim::UnitEntry_t& e) { e.faults.silent = {74}; });
    avn::AvtnUsbGps_t target(Path("gps0"), m_abort);
    target.SetLookupTime(300);
    m_progress.onPhase = [&](int phase) {
        if (phase == 4) {
            gpssim::RemoveUnit("gps0");
        }
    };
    const Bytes data = Pattern(600);
    RecreateTrace();
    EXPECT_EQ(Outcome([&] { Send(target, data, 12); }),
              (std::pair<std::wstring, std::uint32_t>{avn::GpsNotRespondingText, 48}));
    EXPECT_EQ(RecreateTrace(), (std::vector<std::string>{"AVN_AtnUsbGps::RecreateLink entry.",
                                                         "AVN_AtnUsbGps::RecreateLink success.",
                                                         "AVN_AtnUsbGps::RecreateLink entry.",
                                                         "AVN_AtnUsbGps::RecreateLink could not retrieve device ID."}));
    // No unit at all: the construction fails alike.
    EXPECT_EQ(Outcome([&] { avn::AvtnUsbGps_t(Path("gps0"), m_abort); }),
              (std::pair<std::wstring, std::uint32_t>{avn::GpsNotRespondingText, 48}));
}

}  // namespace
