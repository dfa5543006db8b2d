#pragma once
// The device kinds a map set is sent to, each through the transfer worker
// and over the simulator a user's send would take: a removable drive and a
// mass-storage unit on folders the caller offers as drives, a phone and a
// Windows Mobile handheld (their simulators, through the mass-storage
// worker), and the GPS unit over USB (the unit simulator, in a device folder
// of its own). What each send told, whether it was done, and what the
// device holds are read back the same way for every kind.

#include "DEVSIM_ScopedFolder.h"
#include "DVX_CapabilitiesFinder.h"
#include "DVX_DescriptionFiles.h"
#include "DVX_Exception.h"
#include "DVX_FileTransfer.h"
#include "DVX_FolderDrive.h"
#include "DVX_GpsTransfers.h"
#include "DVX_MSTORXferThread.h"
#include "DVX_RemovableMediaXferThread.h"
#include "DVX_SymbianTransfer.h"
#include "DVX_UsbGps.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "DVX_WMDTransfer.h"
#include "DVX_WindowsMobileLocation.h"
#include "DVX_WorkerFixture.h"
#include "GPSSIM_Units.h"
#include "PDASIM_Phones.h"
#include "PDASIM_PocketPc.h"
#include "PPD_Connection.h"
#include "THR_CancelRequested.h"
#include "TUI_RecordingMessageBox.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_HostPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mapsettest {

namespace fs = std::filesystem;

struct Outcome_t {
    std::vector<std::wstring> told;   // the messages shown, in order
    std::vector<std::wstring> fatal;  // the fatal-error reports
    bool completed = false;           // told as done
};

inline std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Device_t {
public:
    virtual ~Device_t() = default;
    virtual std::string Name() const = 0;
    // Where it keeps its map set, on this computer.
    virtual fs::path SetPath() const = 0;
    // Whether it takes the maps' elevation subfiles.
    virtual bool TakesElevation() const { return true; }
    virtual Outcome_t Send(const wdb::Database_t& selection) = 0;

    // All it holds: path → bytes ("/" for a folder), its set ("(set)")
    // included.
    std::map<std::string, std::string> Held() const {
        std::map<std::string, std::string> held;
        std::error_code ignored;
        if (fs::is_directory(Root(), ignored)) {
            for (const auto& entry : fs::recursive_directory_iterator(Root())) {
                held[fs::relative(entry.path(), Root()).string()] = entry.is_regular_file() ? Bytes(entry.path()) : "/";
            }
        }
        held["(set)"] = fs::exists(SetPath()) ? Bytes(SetPath()) : "(none)";
        return held;
    }

protected:
    // The folder of all it holds; none beside its set when empty.
    virtual fs::path Root() const { return fs::path(); }

    // Runs a storage worker as its dialog does.
    static Outcome_t RunWorker(thr::UIThread_t::Procedure_t procedure, std::shared_ptr<void> job) {
        dvx::test::WorkerSide_t side;
        side.Run(procedure, std::move(job));
        return Outcome_t{side.Messages(), Reports(side), side.Called(L"ShowComplete")};
    }

    // The mass-storage worker's send of the maps through the transfer, with
    // the device's description file.
    static Outcome_t SendThroughStorage(const wdb::Database_t& selection,
                                        std::shared_ptr<dvx::MSTORTransferIntf_t> transfer,
                                        const fs::path& description) {
        auto params = std::make_shared<dvx::MSTORXferParams_t>();
        params->database = std::make_shared<wdb::Database_t>(selection);
        params->kinds = {0};
        params->transfer = std::move(transfer);
        params->description.reset(dvx::VorlixDeviceFileFactory_t().Create(win::WidePath(description)).Release());
        return RunWorker(&dvx::MSTORXferThreadEntry, params);
    }

private:
    static std::vector<std::wstring> Reports(const dvx::test::WorkerSide_t& side) {
        std::vector<std::wstring> reports;
        for (const auto& report : side.reports->Get()) reports.push_back(report.message);
        return reports;
    }
};

// The folder offered as the drive of the letter, through the drive's
// transfer worker.
class Drive_t : public Device_t {
public:
    Drive_t(fs::path root, wchar_t letter) : m_root(std::move(root)), m_letter(letter) {}
    std::string Name() const override { return "the drive"; }
    fs::path SetPath() const override { return m_root / "vorlix" / "vmapsupp.img"; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        auto params = std::make_shared<dvx::RemovableMediaXferParams_t>();
        params->database = std::make_shared<wdb::Database_t>(selection);
        params->kinds = {0};
        params->driveLetter = m_letter;
        return RunWorker(&dvx::RemovableMediaXferThreadEntry, params);
    }

protected:
    fs::path Root() const override { return m_root; }

private:
    fs::path m_root;
    wchar_t m_letter;
};

// A mass-storage unit on the folder offered as the drive of the letter,
// whose description offers its map set file, through the mass-storage
// worker.
class MassStorageUnit_t : public Device_t {
public:
    MassStorageUnit_t(fs::path root, wchar_t letter) : m_root(std::move(root)), m_letter(letter) {
        using namespace dvx::test;
        WriteFile(Description(),
                  Document(2, Model() + Id("42") +
                                  MassStorage(DataType("SupplementalMaps",
                                                       File({"IMG", "/Vorlix/Maps", "vmapsupp", "img"})))));
    }
    std::string Name() const override { return "the mass-storage unit"; }
    fs::path SetPath() const override { return m_root / "Vorlix" / "Maps" / "vmapsupp.img"; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        return SendThroughStorage(
            selection, std::make_shared<dvx::MSDTransfer_t>(std::wstring(1, m_letter) + L":", L"Trail Stick"),
            Description());
    }

protected:
    fs::path Root() const override { return m_root; }

private:
    fs::path Description() const { return m_root / "Vorlix" / "VorlixDevice.xml"; }

    fs::path m_root;
    wchar_t m_letter;
};

// A phone with its memory card, through the mass-storage worker.
class Phone_t : public Device_t {
public:
    Phone_t() : m_card(m_phones.AddPhone(L"P1", "Ann's phone")) {
        using namespace dvx::test;
        WriteFile(Description(), Document(2, Model() + Id("9") +
                                                 MassStorage(DataType("SupplementalMaps",
                                                                      File({"IMG", "/Vorlix", "gmapsupp", "img"})))));
    }
    std::string Name() const override { return "the phone"; }
    fs::path SetPath() const override { return m_card / "Vorlix" / "gmapsupp.img"; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        return SendThroughStorage(selection, std::make_shared<dvx::SymbianTransfer_t>(L"P1"), Description());
    }

protected:
    fs::path Root() const override { return m_card; }

private:
    fs::path Description() const { return m_card / "Vorlix" / "VorlixDevice.xml"; }

    pdasim::ScopedPhones_t m_phones;
    fs::path m_card;
};

// A Windows Mobile handheld whose storage card was chosen in its pane,
// through the mass-storage worker; the PDA program is on the device.
class WindowsMobile_t : public Device_t {
public:
    WindowsMobile_t() : m_files(m_handheld.GetFolder() / "files") {
        using namespace dvx::test;
        m_handheld.WriteFile("free", "/Storage Card\t100000000\n/Vorlix\t100000000\n");
        WriteFile(m_files / "Vorlix" / "Trova.exe", "program");
        WriteFile(m_handheld.GetFolder() / "VorlixDevice.xml",
                  Document(2, Model() + Id("7") +
                                  MassStorage(DataType("SupplementalMaps",
                                                       File({"IMG", "/Storage Card/Vorlix", "gmapsupp", "img"})))));
    }
    std::string Name() const override { return "the Windows Mobile handheld"; }
    fs::path SetPath() const override { return m_files / "Storage Card" / "Vorlix" / "gmapsupp.img"; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        const std::uint64_t old = fs::exists(SetPath()) ? fs::file_size(SetPath()) : 0;
        const dvx::WindowsMobileLocation_t card(L"/Storage Card/Vorlix/gmapsupp.img", L"Storage Card",
                                                glo::Optional_t<std::uint64_t>(100000000), old);
        return SendThroughStorage(selection, std::make_shared<dvx::WMDTransfer_t>(card, L"Pocket Roamer"),
                                  m_handheld.GetFolder() / "VorlixDevice.xml");
    }

protected:
    fs::path Root() const override { return m_files; }

private:
    pdasim::ScopedPocketPc_t m_handheld;
    ppd::ConnectionGuard_t m_link{ppd::Connection_t::Instance()};
    fs::path m_files;
};

// The GPS unit over USB, sent to as its transfer worker sends: a message
// shown ends the send with glo::ExitThread_t; any other failure leaving the
// send would reach the fatal-error report. It keeps the set as one region.
class UsbUnit_t : public Device_t {
public:
    static constexpr std::int16_t Region = 9;

    explicit UsbUnit_t(bool elevation) : m_elevation(elevation) {
        gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
        entry.protocols = std::string("P000 L001 A010 T001 A100 D110 A900") + (elevation ? " A914" : "");
        entry.regionInfo = gpssim::RegionInfo_t{static_cast<std::uint16_t>(Region), 10, 1u << 24, 0};
        gpssim::CreateUnit("unit", entry, true);
    }
    std::string Name() const override { return "the USB unit"; }
    fs::path SetPath() const override { return gpssim::RegionPath(gpssim::EntryPath("unit"), Region); }
    bool TakesElevation() const override { return m_elevation; }
    Outcome_t Send(const wdb::Database_t& selection) override {
        dvx::UsbGps_t unit(L"\\\\.\\unit", dvx::CapabilitiesFinderList_t::Get());
        tui::test::RecordingMessageBox_t box;
        dvx::TransferProgress_t progress(0, ioa::Phase_t::Initializing);
        const win::Event_t never(true, false);
        const thr::AbortSignaledFunctor_t cancel(never.GetHandle());
        Outcome_t outcome;
        try {
            unit.Send(selection, {dvx::GpsMaps}, cancel, progress, box);
            outcome.completed = true;
        } catch (const glo::ExitThread_t&) {
        } catch (const glo::Exception_t& failure) {
            outcome.fatal.push_back(failure.GetMessage() + L" (" + dvx::test::Wide(failure.GetFile()) + L")");
        }
        for (const auto& asked : box.GetAsked()) outcome.told.push_back(asked.text);
        return outcome;
    }

private:
    devsim::ScopedDeviceFolder_t m_folder;
    bool m_elevation;
};

// A kind on a folder offered as drive E.
template <typename Kind_t>
class OnDriveE_t : public dvx::test::FolderDrive_t, public Kind_t {
public:
    OnDriveE_t() : Kind_t(dvx::test::FolderDrive_t::Root(), L'E') {}
};

// Every kind that takes a map set: the drive, the mass-storage unit, the
// phone, the Windows Mobile handheld and the USB unit.
inline const std::vector<std::function<std::unique_ptr<Device_t>()>>& Kinds() {
    static const std::vector<std::function<std::unique_ptr<Device_t>()>> kinds = {
        [] { return std::unique_ptr<Device_t>(new OnDriveE_t<Drive_t>()); },
        [] { return std::unique_ptr<Device_t>(new OnDriveE_t<MassStorageUnit_t>()); },
        [] { return std::unique_ptr<Device_t>(new Phone_t()); },
        [] { return std::unique_ptr<Device_t>(new WindowsMobile_t()); },
        [] { return std::unique_ptr<Device_t>(new UsbUnit_t(false)); },
    };
    return kinds;
}

// A kind made with an old set on it.
inline std::unique_ptr<Device_t> WithOldSet(const std::function<std::unique_ptr<Device_t>()>& make) {
    std::unique_ptr<Device_t> device = make();
    dvx::test::WriteFile(device->SetPath(), "old set");
    return device;
}

// Sends to every kind in turn: refused with the one message, never the
// fatal-error report, the old set left as it was.
inline void ExpectRefusedEverywhere(const wdb::Database_t& selection, const std::wstring& told) {
    for (const auto& make : Kinds()) {
        const std::unique_ptr<Device_t> device = WithOldSet(make);
        SCOPED_TRACE(device->Name());
        const auto held = device->Held();
        const Outcome_t outcome = device->Send(selection);
        EXPECT_TRUE(outcome.fatal.empty()) << dvx::test::Narrow(outcome.fatal.front());
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.told, std::vector<std::wstring>{told});
        EXPECT_EQ(device->Held(), held);
    }
}

}  // namespace mapsettest
