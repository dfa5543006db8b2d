/*
 * Shows the offer of one update and, when the user accepts, downloads its installer and puts it in
 * place. The runner builds the dialog for an offer and runs it; OnInitDialog fills in the texts
 * and OnOK does the download. Whether an installer is there afterwards is told by IsDownloaded and
 * not by the dialog's result, which is OK after a failed transfer too. A failure to store the file
 * on this computer leaves as UpdateFailure_t.
 */
#include "UPD_SoftwareUpdatesDialog.h"

#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"
#include "NET_BinaryDownloader.h"
#include "NET_HttpXferDialogs.h"
#include "WIN_Error.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "WIN_VersionInfo.h"

namespace upd {

namespace {

std::wstring VersionText(const Version_t& version) {
    return win::Version_t(version[0], version[1], version[2], version[3]).ToString();
}

}  // namespace

// A text of exactly MaxShownChanges characters is shown whole. A longer one keeps that many and
// gains the notice, so the result can exceed the limit.
std::wstring ShownChanges(const std::wstring& description) {
    if (description.size() <= MaxShownChanges) {
        return description;
    }
    return description.substr(0, MaxShownChanges) + L"\n\n" + win::ResourceText(9831);
}

// Only a line feed without a carriage return before it gains one: "a\nb\r\nc" becomes
// "a\r\nb\r\nc". A line feed at the very start has nothing before it and gains one too.
std::wstring ToCrLf(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) {
            result += L'\r';
        }
        result += text[i];
    }
    return result;
}

SoftwareUpdatesDialog_t::SoftwareUpdatesDialog_t(const UpdateInfo_t& info, QWidget* parent)
    : afx::Dialog_t(TemplateId, win::GetProgramSettingsKey(), L"SoftwareUpdatesDialog", parent), m_info(info) {
    // The code below reads files.front() without a check, so the offer must hold its one file.
    GLO_ASSERT(m_info.files.size() == 1);
}

SoftwareUpdatesDialog_t::~SoftwareUpdatesDialog_t() = default;

bool SoftwareUpdatesDialog_t::OnInitDialog() {
    afx::NoRegDialog_t::OnInitDialog();
    AddControl(IdcOffer, afx::ResizeStretch, afx::ResizeKeepStart);
    AddControl(IdcChangesLabel, afx::ResizeStretch, afx::ResizeKeepStart);
    AddControl(IdcChanges, afx::ResizeStretch, afx::ResizeStretch);
    AddControl(IdcQuestion, afx::ResizeStretch, afx::ResizeFollowEnd);
    AddControl(afx::IdOk, afx::ResizeKeepCentre, afx::ResizeFollowEnd);
    AddControl(afx::IdCancel, afx::ResizeKeepCentre, afx::ResizeFollowEnd);
    m_grip.Create(*this);
    SetMinTrackSize();
    RestorePlacement();

    const UpdateFile_t& file = m_info.files.front();
    // The text is cut first, so the limit counts the description's own characters, and the line
    // feeds of the notice are converted as well.
    afx::SetWindowText(afx::GetDlgItem(*this, IdcChanges), ToCrLf(ShownChanges(file.changeDescription)));
    const std::wstring version = VersionText(file.version);
    const std::wstring offer = win::ResourceString_t(9811, __FILE__, __LINE__)
                                   .Format({m_info.productName, version,
                                            win::FormatByteSize(static_cast<std::uint64_t>(file.size) * 1024),
                                            EstimateDownloadTime(file.size)},
                                           __FILE__, __LINE__);
    afx::SetWindowText(afx::GetDlgItem(*this, IdcOffer), offer);
    const std::wstring question =
        win::ResourceString_t(9812, __FILE__, __LINE__).Format({m_info.productName, version}, __FILE__, __LINE__);
    afx::SetWindowText(afx::GetDlgItem(*this, IdcQuestion), question);
    return true;
}

void SoftwareUpdatesDialog_t::OnSize(std::int32_t width, std::int32_t height) {
    afx::Dialog_t::OnSize(width, height);
    // A size change can arrive before OnInitDialog has created the grip.
    if (m_grip.IsCreated()) {
        m_grip.Reposition();
    }
}

void SoftwareUpdatesDialog_t::OnOK() {
    SavePlacement();
    // The program keeps no documents of its own to save before it closes.
    const UpdateFile_t& file = m_info.files.front();
    const std::vector<net::DownloadItem_t> items{net::DownloadItem_t{file.size, file.location}};
    m_downloaded.clear();
    const std::wstring title =
        win::ResourceString_t(9830, __FILE__, __LINE__).Format1(m_info.productName, __FILE__, __LINE__);
    net::HttpXferDialog_t download(items, m_downloaded, true, title);
    if (download.DoModal() == afx::IdOk) {
        PlaceInstaller(m_downloaded);
    } else {
        m_downloaded.clear();
        // Without a local failure, as when the server answers 404, the dialog just ends with
        // nothing downloaded. A win::Error_t is passed on as UpdateFailure_t with the same code;
        // an exception of another type leaves unchanged.
        if (const std::exception_ptr failure = download.GetLocalFailure()) {
            // The installer could not be stored: the update client tells it.
            try {
                std::rethrow_exception(failure);
            } catch (const win::Error_t& error) {
                throw UpdateFailure_t(__FILE__, __LINE__, error.GetCode());
            }
        }
    }
    afx::Dialog_t::OnOK();
}

std::uint32_t SoftwareUpdatesDialogRunner_t::DoModal(const UpdateInfo_t& info) {
    SoftwareUpdatesDialog_t dialog(info);
    const int result = dialog.DoModal();
    // Read while the dialog still exists; the runner keeps it for the caller, who cannot tell from
    // the result whether a download succeeded.
    m_downloaded = dialog.IsDownloaded();
    return static_cast<std::uint32_t>(result);
}

}  // namespace upd
