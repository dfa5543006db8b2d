/*
 * Builds Setup's wizard pages and moves the user between them. A page sets up its numbered
 * controls in OnInitDialog, and OnCommand answers the same numbers, so an id has to change in both
 * places and in the page's template. From the start page one path goes through the licence to the
 * installer page; the other goes through the machine checks, a second licence, the driver
 * installer run as a child, the connect page and the driver finish page. Control passes through
 * Controller() by page key, and facts about the machine are asked of CInstallActions when a page
 * needs them.
 */
#include "InstallPages.h"

#include "ChildProcess.h"
#include "InstallActions.h"
#include "InstallerEngine.h"
#include "PlatformFacts.h"
#include "SetupResources.h"
#include "SetupText.h"
#include "TextUtilities.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The wait cursor for the length of a step.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope keeps them matched on early returns too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and take away a cursor that another scope had set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

void SetEnabled(CBrowserPage& page, int id, bool enabled) {
    if (QWidget* control = page.Control(id)) {
        control->setEnabled(enabled);
        // Only menu items are redrawn here; for another kind of control the enabling alone has to
        // do.
        if (auto* item = page.Item(id)) {
            item->Redraw();
        }
    }
}

// Asks again as long as the condition holds; false when the user cancelled
// (Setup then ends).
bool WhileAsking(CBrowserPage& page, bool (*condition)(), unsigned stringId) {
    // The condition is tested before the first box, so the user sees nothing when there is nothing
    // to wait for, and it is tested afresh after each Retry.
    while (condition()) {
        if (SetupMessageBox(stringId, SB_RETRYCANCEL | SB_ICONINFORMATION, &page) != SB_IDRETRY) {
            // Exit has already been called when false is returned, so a caller must only return
            // and not show another page.
            page.Controller()->Exit();
            return false;
        }
    }
    return true;
}

}  // namespace

// ----------------------------------------------------------------- page 1

void CGenericDlg::OnInitDialog() {
    SetUpItem(1001, 9, -1);
    SetUpItem(1009, 12, 157, 216, 1001);
    SetUpItem(1046, 12, 243, 237, 1001);
    SetUpItem(1041, 12, 238, 221, 1001);
    SetUpItem(1042, 12, 240, 222, 1001);
    SetUpItem(1032, 0, 180, 140, 1001);
    SetLeaveControl(1032);
}

void CGenericDlg::OnCommand(int id) {
    switch (id) {
        case 1009: Controller()->ShowPage(PAGE_EULA); break;
        case 1046: Controller()->ShowPage(PAGE_MAIN); break;
        case 1041: CInstallActions::OpenDocument(MakerWebSite); break;
        case 1042: CInstallActions::OpenDocument(MakerSupportPage); break;
        case 1032: Controller()->Exit(); break;
        default: break;
    }
}

// ----------------------------------------------------------------- page 3

void CGetAcrobatDlg::OnInitDialog() {
    SetUpItem(1001, 9, -1);
    SetUpItem(1043, 10, 230, 0, 0, true);
    SetUpItem(1044, 12, 220, 234, 1001);
    SetUpItem(1017, 0, 134, 139, 1001);
}

void CGetAcrobatDlg::OnCommand(int id) {
    if (id == 1044) {
        CInstallActions::OpenDocument(ReaderWebSite);
    } else if (id == 1017) {
        Controller()->ShowPage(PAGE_FINISH);
    }
}

// ----------------------------------------------------------------- page 4

std::wstring InstalledProgramPath() {
    std::wstring folder;
    // With no recorded folder the result is "/Skyferry/skyferry"; with "/opt/Vorlix" recorded it
    // is "/opt/Vorlix/Skyferry/skyferry".
    if (!CInstallActions::ReadRegString(installkeys::InstallHive(), installkeys::ProductKey,
                                        installkeys::InstallDirValue, folder)) {
        folder.clear();
    }
    return folder + L"/Skyferry/skyferry";
}

void CFinishDlg::OnInitDialog() {
    SetUpItem(1001, 9, -1);
    SetUpCheck(1031, 0, 224, 226, 1001);
    SetUpCheck(1024, 0, 225);
    SetUpItem(1036, 14, 1037, 0, 0, true);
    // This call passes 0 where other links pass the id of their text, so the label is set as a
    // literal below.
    if (CBrowserMenuItem* back = SetUpItem(1034, 0, 0, 232, 1001)) {
        back->SetText(L"Return to Menu");
    }
    SetUpItem(1032, 0, 180, 181, 1001);
    SetLeaveControl(1032);
}

void CFinishDlg::StartProgramIfTicked() {
    // The order of the tests matters: the program is started only when the box exists and is
    // ticked. A failed start is reported but not returned, so the caller still changes page or
    // exits.
    if (CBrowserCheckbox* start = Check(1024); start != nullptr && start->isChecked() &&
        !CInstallActions::RunCommand({InstalledProgramPath()}, false)) {
        // The window's user sees no error output: the box says why.
        CSetupMessageBox::Get().Show(this, setupres::String(282) + L"\n\n" + CChildProcess::LastFailure(),
                                     std::wstring(), SB_ICONWARNING);
    }
}

void CFinishDlg::OnCommand(int id) {
    if (id == 1034) {
        StartProgramIfTicked();
        Controller()->ShowPage(PAGE_START);
    } else if (id == 1032) {
        StartProgramIfTicked();
        Controller()->Exit();
    }
}

// ------------------------------------------------------------ pages 5 and 9

void CEulaDlg::OnInitDialog() {
    SetUpItem(1000, 0, 135);
    SetLeaveControl(1000);
    // Next starts disabled and only the toggled handler below enables it, so without the accept
    // box it would stay disabled.
    if (CBrowserMenuItem* next = SetUpItem(1003, 0, 134)) {
        next->setEnabled(false);
    }
    SetUpItem(1004, 12, 146, 0, 0, true);
    SetUpItem(1005, 8, 149, 0, 0, true);
    SetUpItem(1006, 8, 152, 0, 0, true);
    if (CBrowserCheckbox* accept = SetUpCheck(1015, 9, 173)) {
        accept->SetStatic(true);
        // Next follows the box's state, however it changes: a click, Space,
        // or assistive technology's toggle, which clicks nothing.
        QObject::connect(accept, &QAbstractButton::toggled, this,
                         [this](bool accepted) { SetEnabled(*this, 1003, accepted); });
    }
    // The accept box is already wired at this point, so a template without the licence field loses
    // only the licence's own set-up.
    QPlainTextEdit* edit = LicenceEdit();
    if (edit == nullptr) {
        return;
    }
    m_licenceFont = font();
    // The size follows the page's scale: a FontScale() of 1.5 gives 12 points.
    m_licenceFont.setPointSizeF(8 * FontScale());
    m_licenceFont.setWeight(QFont::Normal);
    edit->setFont(m_licenceFont);
    // Named as the page's heading names it.
    edit->setAccessibleName(setupres::Text(146));
    edit->setAccessibleDescription(setupres::Text(149));
    // Focus never leaves text selected.
    edit->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
    edit->setFocusPolicy(Qt::StrongFocus);
    std::wstring text;
    // String 203 is the language's folder name; the installer page passes the same string on as
    // LANG.
    const std::wstring path = CInstallActions::GetModuleFolder() + setupres::String(203) + L"/EULA.txt";
    if (ReadTextFile(path, text)) {
        edit->setPlainText(QString::fromStdWString(text));
    }
    edit->moveCursor(QTextCursor::Start);
}

// Null when control 1008 is absent or is of another type, so callers must test the result.
QPlainTextEdit* CEulaDlg::LicenceEdit() const { return dynamic_cast<QPlainTextEdit*>(Control(1008)); }

void CEulaDlg::OnCommand(int id) {
    switch (id) {
        case 1000:
            AskExit();
            break;
        case 1003:
            // The constructor fixed the target: PAGE_INSTALL for the program's licence,
            // PAGE_START_INSTALL for CEulaDlg2, which shares all of this code.
            Controller()->ShowPage(m_next);
            break;
        default:
            break;
    }
}

// ----------------------------------------------------------------- page 7

void CPathVerifyDlg::OnInitDialog() {
    SetUpItem(1055, 12, 271, 0, 0, true);
    SetUpItem(1056, 0, 276);
    SetUpItem(1000, 12, 135);
    SetLeaveControl(1000);
    SetUpItem(1017, 0, 134);
    SetUpItem(1057, 0, 0, 0, 0, true);
    SetUpCheck(1058, 0, 272);
    SetUpItem(1059, 8, 273, 0, 0, true);
}

void CPathVerifyDlg::OnPageShown() {
    std::wstring folder = installkeys::DefaultInstallDir();
    // Space is asked of the parent, with its slash kept: "/opt/Vorlix" is cut to "/opt/". The
    // limit is 1540 megabytes, so 1539 is refused here and the search below asks for 1540; the two
    // numbers must change together.
    if (CInstallActions::GetFreeMegabytes(folder.substr(0, folder.rfind(L'/') + 1)) <= 1539) {
        std::wstring root;
        if (!CInstallActions::FindFixedDriveWithSpace(1540, root)) {
            SetupMessageBox(193, SB_ICONINFORMATION, this);
            Controller()->Exit();
            return;
        }
        // The name is joined on directly, so root has to bring its own trailing slash.
        folder = root + L"Vorlix";
    }
    if (auto* line = dynamic_cast<QLineEdit*>(Control(1060))) {
        line->setText(QString::fromStdWString(folder));
    }
    if (CBrowserMenuItem* shown = Item(1057)) {
        shown->SetText(folder);
    }
    update();
}

void CPathVerifyDlg::OnCommand(int id) {
    auto* line = dynamic_cast<QLineEdit*>(Control(1060));
    if (id == 1000) {
        Controller()->Exit();
    } else if (id == 1056 && line != nullptr) {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Browse to the destination folder"), line->text());
        // An empty string means the dialog was cancelled, and the earlier folder stays.
        if (!chosen.isEmpty()) {
            if (CInstallActions::GetFreeMegabytes(chosen.toStdWString()) <= 1539) {
                SetupMessageBox(274, SB_ICONINFORMATION, this);
            } else {
                line->setText(chosen);
            }
        }
    } else if (id == 1017 && line != nullptr) {
        const std::wstring folder = line->text().toStdWString();
        CreateDirectoryPath(folder + L"/", 32);
        // For "/opt/Vorlix" with the box ticked, the text becomes TARGETDIR="/opt/Vorlix"
        // INSTALLDESKTOPSHORTCUT=1. A missing box counts as unticked.
        const CBrowserCheckbox* shortcut = Check(1058);
        // Kept for the installer page, which chooses its folder itself.
        m_properties = L"TARGETDIR=\"" + folder + L"\" INSTALLDESKTOPSHORTCUT=" +
                       (shortcut != nullptr && shortcut->isChecked() ? L"1" : L"0");
        Controller()->ShowPage(PAGE_INSTALL);
    }
}

// ----------------------------------------------------------------- page 8

void CMainPageDlg::OnInitDialog() {
    SetUpItem(1014, 10, 172, 0, 0, true);
    SetUpItem(1038, 0, 195, 0, 0, true);
    // Next stays disabled until OnPageShown has passed its checks.
    if (CBrowserMenuItem* next = SetUpItem(1002, 0, 134)) {
        next->setEnabled(false);
    }
    SetUpItem(1000, 0, 135);
    SetLeaveControl(1000);
}

void CMainPageDlg::OnPageShown() {
    const WaitCursor wait;
    update();
    // Holds the string id of the first check that fails, or 0 for none. The else-if chain means
    // the user gets one reason, with the version tested before rights and rights before a busy
    // installer.
    unsigned refusal = 0;
    if (CInstallActions::GetWindowsVersion() < 5) {
        refusal = 154;
    } else if (!CInstallActions::IsUserAdmin()) {
        refusal = 155;
    } else if (CInstallActions::IsInstallerBusy()) {
        refusal = 156;
    }
    if (refusal != 0) {
        SetupMessageBox(refusal, SB_ICONINFORMATION, this);
        // Through the controller, so that a restart asked for at start-up
        // still happens.
        Controller()->Exit(1);
        return;
    }
    SetEnabled(*this, 1002, true);
}

void CMainPageDlg::OnCommand(int id) {
    if (id == 1000) {
        AskExit();
    } else if (id == 1002) {
        // The programmer must be unplugged before the drivers go in. The connect page later tests
        // the same function for the opposite answer.
        if (WhileAsking(*this, &CInstallActions::IsAviationProgrammerPresent, 179)) {
            Controller()->ShowPage(PAGE_EULA2);
        }
    }
}

// ---------------------------------------------------------------- page 10

void CStartInstallDlg::OnInitDialog() {
    SetUpItem(1000, 0, 135);
    SetLeaveControl(1000);
    SetUpItem(1009, 0, 243, 0, 0, true);
    // Only the text depends on this: version 10 shows 196 even when the drivers are not current,
    // and Next runs the driver installer either way.
    const bool current = CInstallActions::AreAviationDriversCurrent() || CInstallActions::GetWindowsVersion() < 11;
    SetUpItem(1040, 10, current ? 196 : 162, 0, 0, true);
    SetUpItem(1017, 0, 134);
}

void CStartInstallDlg::OnPageShown() {
    update();
    const WaitCursor wait;
    SetEnabled(*this, 1017, true);
}

std::vector<std::wstring> CStartInstallDlg::DriverInstallerCommand() {
    // One element per argument, the program first, so a path with blanks needs no quoting.
    return {setuptext::Wide(CPlatformFacts::Get().GetPackageStepProgram()), L"--install-drivers", L"aviation"};
}

void CStartInstallDlg::OnCommand(int id) {
    if (id == 1000) {
        AskExit();
        return;
    }
    if (id != 1017) {
        return;
    }
    const WaitCursor wait;
    // The || stops at the first cancelled question, so the second is not asked once Exit has been
    // called.
    if (!WhileAsking(*this, &CInstallActions::IsDeviceInstallPending, 178) ||
        !WhileAsking(*this, &CInstallActions::IsAviationProgrammerPresent, 179)) {
        return;
    }
    // Both links are off while the child runs, so a click during the wait can neither start a
    // second driver install nor open the exit question.
    SetEnabled(*this, 1017, false);
    SetEnabled(*this, 1000, false);
    update();
    std::vector<std::string> arguments;
    for (const std::wstring& argument : DriverInstallerCommand()) {
        arguments.push_back(setuptext::Native(argument));
    }
    CChildProcess child;
    // Stays empty when the child did not start or the wait failed, which keeps those cases apart
    // from an exit code of 0.
    std::optional<int> code;
    if (child.Start(arguments, CChildProcess::User::Same, CChildProcess::SetupLock::Handed) &&
        CInstallActions::WaitWithMessages(child.GetHandle())) {
        code = child.Reap();
    }
    // Enabled again before the result is looked at, so after a failure the user can retry or
    // leave.
    SetEnabled(*this, 1017, true);
    SetEnabled(*this, 1000, true);
    update();
    if (!code || *code != 0) {
        SetupMessageBox(277, SB_ICONERROR, this);
        return;
    }
    Controller()->ShowPage(PAGE_DEVICE_CONNECT);
}

// ----------------------------------------------------------- pages 11 and 13

unsigned CDeviceConnectDlg::ConnectTextFor(int versionCode) {
    // Versions 6 and 7 share a text, and a code not listed, such as 10, gets 202.
    switch (versionCode) {
        case 2: return 185;
        case 3: return 186;
        case 5: return 176;
        case 6:
        case 7: return 188;
        case 8: return 189;
        case 11: return 164;
        default: return 202;
    }
}

void CDeviceConnectDlg::OnInitDialog() {
    SetUpItem(1029, 0, static_cast<int>(m_title), 0, 0, true);
    SetUpItem(1033, 10, 194, 0, 0, true);
    SetUpItem(1018, 9, static_cast<int>(m_text), 0, 0, true);
    SetUpItem(1000, 0, 135);
    SetLeaveControl(1000);
    SetUpItem(1017, 0, 134);
}

void CDeviceConnectDlg::OnPageShown() {
    // Replaces the constructor's text each time the page is shown. CDeviceConnect2Dlg clears the
    // flag and so keeps its own text, 207.
    if (m_byVersion) {
        if (CBrowserMenuItem* text = Item(1018)) {
            text->SetText(ConnectTextFor(CInstallActions::GetWindowsVersion()));
            text->Redraw();
        }
    }
    update();
}

void CDeviceConnectDlg::OnCommand(int id) {
    if (id == 1000) {
        AskExit();
    } else if (id == 1017) {
        // Without the programmer the page stays open after the box, so the user can plug it in and
        // press Next again.
        if (CInstallActions::IsAviationProgrammerPresent()) {
            Controller()->ShowPage(PAGE_FINISH_INSTALL);
        } else {
            SetupMessageBox(209, SB_ICONINFORMATION, this);
        }
    }
}

// ---------------------------------------------------------------- page 12

void CAlreadyInstalledDlg::OnInitDialog() {
    SetUpItem(1029, 0, 166, 0, 0, true);
    SetUpItem(1018, 9, 168, 0, 0, true);
    SetUpItem(1017, 0, 134);
    SetUpItem(1000, 0, 135);
    SetLeaveControl(1000);
}

void CAlreadyInstalledDlg::OnCommand(int id) {
    if (id == 1000) {
        AskExit();
    } else if (id == 1017) {
        // Works like the connect page, but looks for a GPS unit instead of the aviation
        // programmer.
        if (CInstallActions::IsGpsUnitPresent()) {
            Controller()->ShowPage(PAGE_FINISH_INSTALL);
        } else {
            SetupMessageBox(209, SB_ICONINFORMATION, this);
        }
    }
}

// ---------------------------------------------------------------- page 14

void CFinishInstallDlg::OnInitDialog() {
    SetUpItem(1001, 9, -1);
    SetUpItem(1019, 0, 182, 0, 0, true);
    SetUpItem(1021, 14, 192, 0, 0, true);
    SetUpItem(1000, 0, 180, 208, 1001);
    SetLeaveControl(1000);
    if (CBrowserMenuItem* back = SetUpItem(1034, 0, 0, 229, 1001)) {
        back->SetText(L"Return to Menu");
    }
}

// Both links leave at once: unlike CFinishDlg, this page has no program to start first.
void CFinishInstallDlg::OnCommand(int id) {
    if (id == 1000) {
        Controller()->Exit();
    } else if (id == 1034) {
        Controller()->ShowPage(PAGE_START);
    }
}
