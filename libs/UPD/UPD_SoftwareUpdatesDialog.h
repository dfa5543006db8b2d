#pragma once
// The dialog that offers an update: which version, how large, how long a 56k
// modem would take, what changed, and whether to take it. "Yes" downloads
// the installer (net::HttpXferDialog_t) and places it at the installer path;
// the update client then starts it. Resizable; its placement is kept under
// the program's settings key as "SoftwareUpdatesDialog".

#include "UPD_Update.h"
#include "UPD_Updater.h"

#include "AFX_Dialog.h"
#include "AFX_SizeGrip.h"
#include "WIN_SmartTempFile.h"

#include <string>
#include <vector>

namespace upd {

class SoftwareUpdatesDialog_t : public afx::Dialog_t {
public:
    // The information must offer exactly one update (glo::Assert_t).
    explicit SoftwareUpdatesDialog_t(const UpdateInfo_t& info, QWidget* parent = nullptr);
    ~SoftwareUpdatesDialog_t() override;

    // Whether the download gave a file (which is then at the installer path).
    bool IsDownloaded() const { return !m_downloaded.empty(); }

    static constexpr std::uint32_t TemplateId = 9802;
    static constexpr std::uint32_t IdcOffer = 9803;
    static constexpr std::uint32_t IdcChanges = 9804;
    static constexpr std::uint32_t IdcQuestion = 9806;
    static constexpr std::uint32_t IdcChangesLabel = 9820;

protected:
    bool OnInitDialog() override;
    // Downloads and places the installer. Exactly one file must come
    // (upd::InvalidResponse_t); a file that cannot be stored or placed is
    // upd::UpdateFailure_t. A cancelled or failed download ends the dialog
    // all the same, without a file.
    void OnOK() override;
    void OnSize(std::int32_t width, std::int32_t height) override;

private:
    UpdateInfo_t m_info;
    std::vector<win::SmartTempFilePtr_t> m_downloaded;
    afx::SizeGrip_t m_grip;
};

// The update client's dialog in the program: the dialog above.
class SoftwareUpdatesDialogRunner_t : public UpdateDialogIntf_t {
public:
    std::uint32_t DoModal(const UpdateInfo_t& info) override;
    bool HasDownloadedInstaller() const override { return m_downloaded; }

private:
    bool m_downloaded = false;
};

// Each bare line feed preceded by a carriage return, for the edit control; a
// line feed that has its carriage return already keeps the one.
std::wstring ToCrLf(const std::wstring& text);

// The change description as the dialog shows it: one longer than
// MaxShownChanges characters (far more than anyone reads there, and more than
// the box lays out at once) is cut there, followed by text 9831 saying so.
std::wstring ShownChanges(const std::wstring& description);
inline constexpr std::size_t MaxShownChanges = 20000;

}  // namespace upd
