/*
 * Serves a handheld through files alone: queries read the user's status file through ReadStatus,
 * and Transfer leaves a region file in the conduit's folder. CheckNav and CheckTaws work on a
 * status already read, so that the getters can test the very copy they take values from. During a
 * transfer PartFile_t owns the temporary name and deletes it on every early exit, until KeepAs has
 * given the file its final name.
 */
#include "AVN_AvtnPalm.h"

#include "BIN_FileStream.h"
#include "BIN_Stream.h"
#include "FIL_FileError.h"
#include "GLO_Exception.h"
#include "IOA_AVDChannel.h"
#include "PLM_Conduits.h"
#include "PLM_Exception.h"
#include "PLM_Libraries.h"
#include "PLM_PdaStatusFile.h"
#include "PLM_Utilities.h"
#include "PS1_PdaStatus.h"
#include "TUI_ProgressDlgIntf.h"
#include "WIN_DurableFile.h"
#include "WIN_Event.h"
#include "WIN_HostPath.h"
#include "XML_Exception.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace avn {

const std::wstring PalmNotSupportedText =
    L"This iTrova does not appear to support aviation database updates.  Please HotSync and try again.";
const std::wstring PalmStatusFileErrorText =
    L"There was an error obtaining information about your iTrova. Please verify that the Status and XferRegion "
    L"conduits are installed correctly and HotSync again.";

namespace {

constexpr std::uint16_t AviationApplication = 901;
constexpr std::uint16_t TawsData = 902;
// Also sets how often a transfer reports progress and looks at the abort event.
constexpr std::uint32_t ChunkSize = 1024;

bool HasAviationApplication(const ps1::PdaStatus_t& status) {
    const auto& applications = status.ProtocolCapabilities.Application;
    for (std::size_t i = 0; i < applications.size(); ++i) {
        if (applications[i].Id.Get() == AviationApplication) {
            return true;
        }
    }
    return false;
}

// Only the first Application 901 counts.
bool HasTawsData(const ps1::PdaStatus_t& status) {
    const auto& applications = status.ProtocolCapabilities.Application;
    for (std::size_t i = 0; i < applications.size(); ++i) {
        if (applications[i].Id.Get() != AviationApplication) {
            continue;
        }
        const auto& data = applications[i].Data;
        for (std::size_t j = 0; j < data.size(); ++j) {
            if (data[j].Id.Get() == TawsData) {
                return true;
            }
        }
        // Ends the search at the first match: a 901 entry without data 902, followed by a second
        // one that has it, still gives false.
        return false;
    }
    return false;
}

void CheckNav(const ps1::PdaStatus_t& status) {
    // The IsSet test also guards GetUnitAvdInfo, which calls NavDataParams.Get() right after this
    // check.
    if (!HasAviationApplication(status) || !status.NavDataParams.IsSet()) {
        RaiseDeviceError(PalmNotSupportedText, __FILE__, __LINE__);
    }
}

void CheckTaws(const ps1::PdaStatus_t& status) {
    // A status that passes has at least one TAWS entry, so GetTawsDatabases never returns an empty
    // list.
    if (!HasTawsData(status) || status.TawsParams.size() == 0) {
        RaiseDeviceError(PalmNotSupportedText, __FILE__, __LINE__);
    }
}

// The region file under its temporary name until it is complete; removed
// unless kept.
class PartFile_t {
public:
    // Takes note of the name only; the stream creates the file later. If it never does, the
    // removal finds nothing and does no harm.
    explicit PartFile_t(const std::wstring& path) : m_path(path) {}
    ~PartFile_t() {
        if (!m_kept) {
            std::error_code ignored;
            // The error code form is used because this may run while another exception is on its
            // way, when a second one would end the program.
            std::filesystem::remove(win::HostPath(m_path), ignored);
        }
    }
    // A copy would delete the file at its own end, whatever the other object had decided.
    PartFile_t(const PartFile_t&) = delete;
    PartFile_t& operator=(const PartFile_t&) = delete;

    // On the medium, under the name the conduit takes, and that name lasting
    // too: a crash or power cut before the next HotSync leaves the old file
    // or the whole new one.
    void KeepAs(const std::wstring& path) {
        const std::filesystem::path from = win::HostPath(m_path);
        const std::filesystem::path to = win::HostPath(path);
        if (win::CommitDurably(from.string(), to.string()) != 0) {
            throw fil::FileError_t(__FILE__, __LINE__, path);
        }
        // Set only after the commit succeeded, so a failed one still has its temporary file
        // removed.
        m_kept = true;
    }

private:
    std::wstring m_path;
    bool m_kept = false;
};

}  // namespace

AvtnPalm_t::AvtnPalm_t(const std::wstring& userName, win::Event_t& abortEvent)
    : AvtnDevice_t(abortEvent), m_userName(userName) {}

ps1::PdaStatus_t AvtnPalm_t::ReadStatus() const {
    // Declared before the try block, so the libraries outlive the status file object, and a
    // failure to load them is not turned into the status file text.
    const plm::Libraries_t libraries;
    try {
        plm::PdaStatusFile_t file(plm::ForUser, m_userName);
        file.Read();
        return file.GetStatus();
    } catch (const plm::Error_t&) {
        RaiseDeviceError(PalmStatusFileErrorText, __FILE__, __LINE__);
    } catch (const xml::Exception_t&) {
        RaiseDeviceError(PalmStatusFileErrorText, __FILE__, __LINE__);
    }
}

std::wstring AvtnPalm_t::GetName() { return L"iTrova"; }

void AvtnPalm_t::CheckNavDataSupport() { CheckNav(ReadStatus()); }

void AvtnPalm_t::CheckTawsSupport() { CheckTaws(ReadStatus()); }

std::int32_t AvtnPalm_t::GetProductId() { return ReadStatus().ProductData.ProductId.Get(); }

std::uint32_t AvtnPalm_t::GetUnitId() { return ReadStatus().UnitId.Get(); }

std::wstring AvtnPalm_t::GetFinishText() { return L"Press Finish to send the update to the Palm Desktop."; }

ioa::UnitAVDInfo_t AvtnPalm_t::GetUnitAvdInfo() {
    ioa::UnitAVDInfo_t info;
    CheckNavDataSupport();
    const ps1::PdaStatus_t status = ReadStatus();
    // A HotSync between the two reads may have taken the parameters away.
    CheckNav(status);
    const ps1::NavDataParams_t& nav = status.NavDataParams.Get();
    info.unitId = status.UnitId.Get();
    info.unitIdOffset = nav.UnitIdOffset.Get();
    info.partNumberOffset = nav.PartNumberOffset.Get();
    const auto& part = nav.NavDataPartNumber.Get();
    info.navDataPartNumber.assign(part.begin(), part.end());
    info.databaseRegion = nav.DatabaseRegion.Get();
    // Fixed here rather than read from the status file.
    info.transferKind = ioa::UnitAVDInfo_t::AvdTransfer;
    return info;
}

std::vector<TawsDatabase_t> AvtnPalm_t::GetTawsDatabases() {
    CheckTawsSupport();
    const ps1::PdaStatus_t status = ReadStatus();
    CheckTaws(status);
    std::vector<TawsDatabase_t> databases;
    for (std::size_t i = 0; i < status.TawsParams.size(); ++i) {
        databases.push_back({status.TawsParams[i].DatabaseRegion.Get(), status.TawsParams[i].TawsPartNumber.Get(),
                             TawsDatabaseMark});
    }
    return databases;
}

void AvtnPalm_t::Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                          thr::PhasedProgress_t<ioa::Phase_t>& progress) {
    const plm::Libraries_t libraries;
    const std::wstring conduitFolder = plm::GetConduitFolder(plm::XferRegionConduitCreator);
    const std::wstring folder = plm::GetUserFolder(plm::GetUserId(m_userName)) + L"/" + conduitFolder + L"/";
    // Region 5 gives 5.DAT, and in process 1234 the temporary name 5.DAT.1234.part. The process id
    // keeps two running programs from writing to the same temporary file.
    const std::wstring path = folder + std::to_wstring(region) + L".DAT";
    // No name the conduit takes: a HotSync meanwhile finds nothing half made.
    const std::wstring partPath = path + L"." + std::to_wstring(::getpid()) + L".part";

    // Must stand before the stream: locals are destroyed in reverse order, so on a failure the
    // file is closed first and then removed.
    PartFile_t part(partPath);
    bin::ofstream file(partPath);
    if (file.fail()) {
        throw fil::FileError_t(__FILE__, __LINE__, partPath);
    }
    progress.SetPhase(ioa::Phase_t::UserDataTransfer, size);
    // Built on a fresh duplicate, which leaves the target's own handle in place for later
    // transfers.
    win::Event_t abortEvent(GetAbortHandle().Duplicate());
    std::vector<std::uint8_t> buffer(ChunkSize);
    std::uint32_t remaining = size;
    while (remaining != 0) {
        // A size of 2500 goes out as 1024, 1024 and 452 bytes. A size of 0 skips the loop, abort
        // test included, and an empty file is put in place.
        const std::uint32_t count = remaining < ChunkSize ? remaining : ChunkSize;
        data.read(buffer.data(), count);
        if (data.fail()) {
            throw fil::FileError_t(__FILE__, __LINE__, path, L"The region data ends before its size");
        }
        file.write_bytes(buffer.data(), count);
        if (file.fail()) {
            throw fil::FileError_t(__FILE__, __LINE__, partPath);
        }
        remaining -= count;
        progress.Advance(count);
        // A failed wait is win::Error_t from the event itself.
        if (abortEvent.Wait(0)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
    }
    // Closing writes out what the stream still buffers, so a full disk may show only now. The test
    // has to come before KeepAs, or a cut-off file could replace a good one.
    file.close();
    if (file.fail()) {
        throw fil::FileError_t(__FILE__, __LINE__, partPath);
    }
    part.KeepAs(path);
}

void AvtnPalm_t::GetCompletionMessage(tui::ProgressDlgIntf_t& dialog) {
    dialog.SetTitle(L"Transfer Complete - HotSync Required");
    // The same item numbers as LineTop, LineMiddle and LineBottom in AVN_AvtnDevice.cpp, which are
    // local to that file; a change to the dialog has to be made in both places.
    dialog.SetItemText(5881, L"");
    dialog.SetItemText(5882, L"The update was successfully sent.");
    dialog.SetItemText(5883, L"Please perform a HotSync to complete the iTrova update");
}

glo::AutoPtr_t<AvtnDevice_t> AvtnPalm_t::Clone(win::Event_t& abortEvent) {
    return glo::AutoPtr_t<AvtnDevice_t>(new AvtnPalm_t(m_userName, abortEvent));
}

void AvtnPalm_t::WriteCardImage(const std::wstring&, win::Event_t&, thr::PhasedProgress_t<usb::Phase_t>&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

}  // namespace avn
