#include "InstallProgressPage.h"

#include "InstallActions.h"
#include "InstallPages.h"
#include "InstallerEngine.h"
#include "RegistryAccess.h"
#include "SetupResources.h"
#include "SetupText.h"

#include <QApplication>
#include <QProgressBar>

#include <sys/stat.h>

#include <initializer_list>

namespace {

// The nearest existing folder of a path: where its file system is asked.
std::wstring ExistingFolderOf(std::wstring path) {
    struct stat info {};
    while (!path.empty() && ::stat(setuptext::Native(path).c_str(), &info) != 0) {
        const std::size_t slash = path.rfind(L'/');
        path = slash == 0 || slash == std::wstring::npos ? std::wstring(L"/") : path.substr(0, slash);
    }
    return path;
}

// A language library text with its placeholders ("%s", "%d") filled in
// order, in one pass: an argument's own "%" signs stay as they are.
std::wstring Filled(const std::wstring& format, std::initializer_list<std::wstring> arguments) {
    std::wstring text;
    auto argument = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && (format[i + 1] == L's' || format[i + 1] == L'd') &&
            argument != arguments.end()) {
            text += *argument++;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

// The folder value of a key, or the default. Nothing is written here: the
// install registers its folders once it has succeeded, so that a failed one
// leaves no value pointing nowhere.
std::wstring PlannedFolder(RegRootKey hive, const wchar_t* key, const std::wstring& fallback) {
    std::wstring folder;
    if (!CInstallActions::ReadRegString(hive, key, installkeys::InstallDirValue, folder) || folder.empty()) {
        folder = fallback;
    }
    return folder;
}

}  // namespace

CInstallProgressState& CInstallMSIProgressDlg::State() {
    static CInstallProgressState state;
    return state;
}

void CInstallMSIProgressDlg::OnInitDialog() {
    if (CBrowserMenuItem* cancel = SetUpItem(1048, 0, 267)) {
        cancel->hide();
        cancel->setEnabled(false);
    }
    SetLeaveControl(1048);
    SetUpItem(1022, 9, -1, 0, 0, true);
    SetUpItem(1049, 9, -1, 0, 0, true);
    if (CBrowserMenuItem* percent = SetUpItem(1050, 9, -1, 0, 0, true)) {
        percent->SetTextFormat(DT_RIGHT | DT_WORDBREAK);
    }
    if (CBrowserMenuItem* picture = SetUpItem(1047, 0, 0)) {
        picture->ShowBitmap(129);
    }
    if (QProgressBar* bar = Bar()) {
        bar->setValue(0);
        bar->hide();
        // What the bar measures, for assistive technology, which reads no
        // painted title.
        bar->setAccessibleName(setupres::Text(269));
    }
    if (CBrowserMenuItem* percent = Item(1050)) {
        percent->hide();
    }
    update();
}

QProgressBar* CInstallMSIProgressDlg::Bar() const { return dynamic_cast<QProgressBar*>(Control(1053)); }

void CInstallMSIProgressDlg::OnPageShown() {
    update();
    if (RunInstall()) {
        Controller()->ShowPage(PAGE_FINISH);
    } else if (State().installStatus == -1) {
        Controller()->Exit();
    } else if (State().installStatus == 101) {
        Controller()->ShowPage(PAGE_FINISH);
    }
}

void CInstallMSIProgressDlg::OnCommand(int id) {
    if (id != 1048) {
        return;
    }
    if (CSetupMessageBox::Get().Show(this, setupres::String(268), L"Skyferry\u2122", SB_YESNO | SB_ICONQUESTION) ==
        SB_IDYES) {
        m_cancelled = true;
        State().cancelRequested = true;
    }
}

std::wstring CInstallMSIProgressDlg::PackagePath() {
    return CInstallActions::GetMediumRoot() + L"bin/" + setupres::String(223) + L".tar";
}

void CInstallMSIProgressDlg::ShowProgressSection(bool show, std::uint64_t expected) {
    m_expected = expected;
    m_counted = 0;
    if (QProgressBar* bar = Bar()) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setVisible(show);
    }
    if (CBrowserMenuItem* percent = Item(1050)) {
        percent->setVisible(show);
    }
    if (!show) {
        if (CBrowserMenuItem* action = Item(1049)) {
            action->SetText(std::wstring());
        }
    }
    update();
}

bool CInstallMSIProgressDlg::RunInstall() {
    CInstallProgressState& state = State();
    state.installStatus = -1;
    CBrowserMenuItem* cancel = Item(1048);
    if (cancel != nullptr) {
        cancel->show();
    }
    state.cancelRequested = false;
    m_cancelled = false;
    if (CBrowserMenuItem* title = Item(1022)) {
        title->SetText(269u);
    }

    CInstallerEngine& engine = CInstallerEngine::Get();
    engine.SetInternalUI(INSTALLUILEVEL_NONE | INSTALLUILEVEL_SOURCERESONLY);
    engine.SetExternalUI(&ExternalUiHandler, 0x3FDF, this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;

    // The folders: the one recorded, else the default; its file system must
    // have the room. The refusal names the folder asked and its free space.
    const RegRootKey hive = installkeys::InstallHive();
    const std::wstring folder = PlannedFolder(hive, installkeys::ProductKey, installkeys::DefaultInstallDir());
    const std::wstring checked = ExistingFolderOf(folder);
    const std::uint64_t free = CInstallActions::GetFreeMegabytes(checked);
    if (free < 1540) {
        CSetupMessageBox::Get().Show(this, Filled(setupres::String(280), {checked, std::to_wstring(free)}),
                                     std::wstring(), SB_ICONINFORMATION);
        Controller()->Exit();
        return false;
    }
    // Name and value pairs: a folder with blanks or quotes stays one value.
    const CInstallerEngine::Properties properties{
        {L"TARGETDIR", folder},
        {L"LANG", setupres::String(203)},
        {L"UPDATERDIR", PlannedFolder(hive, installkeys::UpdaterKey, folder + L"/Refreshly")}};

    if (cancel != nullptr) {
        cancel->show();
    }
    if (CBrowserMenuItem* percent = Item(1050)) {
        percent->SetText(std::wstring());
    }
    ShowProgressSection(true);

    // Installed already: again into its folder, from this medium's package.
    std::wstring product;
    unsigned code = 0;
    m_lastError.clear();
    const bool reinstall =
        CInstallActions::ReadRegString(hive, installkeys::InstalledKey, installkeys::InstalledValue, product);
    if (reinstall) {
        code = engine.ReinstallProduct(setupres::String(159), REINSTALLMODE_FILEEQUALVERSION, PackagePath());
    } else {
        if (cancel != nullptr) {
            cancel->setEnabled(true);
            cancel->Redraw();
        }
        code = engine.InstallProduct(PackagePath(), properties);
    }

    if (!CInstallActions::ReadRegString(hive, installkeys::InstalledKey, installkeys::InstalledValue, product)) {
        SetupMessageBox(197, SB_ICONERROR, this);
        Controller()->Exit();
        return false;
    }
    if (CInstallActions::IsUserAdmin()) {
        const bool drivers = CInstallActions::InstallGpsDrivers(0);
        // The uninstall takes the rules away with the package.
        if (!CPackageInstaller::RecordRules(CInstallActions::TakeInstalledRules())) {
            setuptext::DebugOutput(L"The installed udev rules were not recorded\n");
        }
        // The program is there, its USB drivers are not: say so before the
        // finish page follows.
        if (!drivers) {
            SetupMessageBox(279, SB_ICONWARNING, this);
        }
    }
    const bool ok = code == ERROR_SUCCESS || code == ERROR_SUCCESS_REBOOT_INITIATED ||
                    code == ERROR_SUCCESS_REBOOT_REQUIRED;
    if (!ok) {
        state.installStatus = 101;
        // Registered, yet the run reported a failure: say so before the
        // finish page follows. A failed re-install takes all of it back:
        // what failed, and that the install stays as it was.
        std::wstring text = Filled(setupres::String(reinstall ? 281 : 278), {std::to_wstring(code)});
        if (reinstall && !m_lastError.empty()) {
            text = m_lastError + L"\n\n" + text;
        }
        CSetupMessageBox::Get().Show(this, text, std::wstring(), SB_ICONWARNING);
    }
    if (cancel != nullptr) {
        cancel->hide();
    }
    ShowProgressSection(false);
    CInstallActions::PumpMessages();
    return ok;
}

int CInstallMSIProgressDlg::ExternalUiHandler(void* context, unsigned messageType, const wchar_t* message) {
    auto* page = static_cast<CInstallMSIProgressDlg*>(context);
    const unsigned kind = messageType & 0xFF000000u;
    if ((kind == INSTALLMESSAGE_ERROR || kind == INSTALLMESSAGE_FATALEXIT) && message != nullptr) {
        page->m_lastError = message;
    }
    if (kind == INSTALLMESSAGE_PROGRESS) {
        // The run is on this thread: let a click on the cancel link arrive.
        CInstallActions::PumpMessages();
    }
    return HandleInstallerMessage(State(), *page, &setupres::String, messageType, message);
}

void CInstallMSIProgressDlg::SetActionText(const std::wstring& text) {
    if (CBrowserMenuItem* action = Item(1049)) {
        action->SetText(text);
        action->Redraw();
    }
}

void CInstallMSIProgressDlg::SetPercentText(const std::wstring& text) {
    if (CBrowserMenuItem* percent = Item(1050)) {
        percent->SetText(text);
    }
}

void CInstallMSIProgressDlg::SetBarRange(int minimum, int maximum) {
    if (QProgressBar* bar = Bar()) {
        bar->setRange(minimum, maximum);
    }
}

void CInstallMSIProgressDlg::SetBarPosition(int position) {
    if (QProgressBar* bar = Bar()) {
        bar->setValue(position);
    }
}

void CInstallMSIProgressDlg::ShowBarAndCancel(bool show) {
    if (QProgressBar* bar = Bar()) {
        bar->setVisible(show);
    }
    if (CBrowserMenuItem* cancel = Item(1048)) {
        cancel->setVisible(show);
    }
}

int CInstallMSIProgressDlg::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags,
                                       unsigned) {
    return CSetupMessageBox::Get().Show(nullptr, text, caption, flags);
}

void CInstallMSIProgressDlg::Beep(unsigned) { QApplication::beep(); }

int CInstallMSIProgressDlg::AdvanceProgress(std::uint64_t count) {
    m_counted += count;
    const int percent = m_expected == 0 ? 0 : static_cast<int>(static_cast<double>(m_counted) / m_expected * 100.0);
    return ShowPhaseProgress(percent, -1);
}

int CInstallMSIProgressDlg::ShowPhaseProgress(int percent, int phase) {
    static const unsigned phaseTexts[] = {246, 247, 251, 248, 250, 253, 252, 254, 259,
                                          258, 255, 257, 256, 255, 260, 261, 262};
    if (phase != m_lastPhase) {
        m_lastPhase = phase;
        if (phase >= 0 && phase <= 16) {
            SetActionText(setupres::String(phaseTexts[phase]));
        }
    }
    if (percent != m_lastPercent) {
        const bool raised = percent < 1;
        const int shown = raised ? 1 : percent;
        SetBarPosition(shown);
        if (!(raised && m_lastPercent == 1)) {
            wchar_t text[32];
            std::swprintf(text, 32, L"%d%%", shown);
            SetPercentText(text);
            m_lastPercent = shown;
        }
    }
    CInstallActions::PumpMessages();
    return percent;
}
