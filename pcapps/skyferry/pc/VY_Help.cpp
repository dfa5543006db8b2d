#include "VY_Help.h"

#include "TUI_MessageBox.h"
#include "WIN_Utilities.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace vy {

std::wstring GetHelpFilePath() { return win::GetModuleFileName(win::GetProgramModule()) + L".html"; }

bool OpenProgramHelp() {
    const QString path = QString::fromStdWString(GetHelpFilePath());
    return QFileInfo(path).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::wstring GetHelpFailureText() {
    // Without a desktop that opens it, the user can still open the file
    // by hand: the message says where it is, or that it is missing.
    const std::wstring path = GetHelpFilePath();
    const std::uint32_t where = QFileInfo(QString::fromStdWString(path)).isFile() ? HelpFileAtText : HelpFileMissingText;
    return std::wstring(HelpFailureText) + L"\n\n" +
           win::ResourceString_t(where, __FILE__, __LINE__).Format1(path, __FILE__, __LINE__);
}

void ShowHelpFailure() { tui::MessageBox_t().Show(GetHelpFailureText(), tui::MbOk, 0); }

}  // namespace vy
