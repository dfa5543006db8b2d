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

void ShowHelpFailure() { tui::MessageBox_t().Show(HelpFailureText, tui::MbOk, 0); }

}  // namespace vy
