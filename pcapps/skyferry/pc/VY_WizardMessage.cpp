/*
 * Shows a numbered resource text in a message box, running it through Format only when arguments
 * are given, else as GetText returns it.
 */
#include "VY_WizardMessage.h"

#include "TUI_MessageBox.h"
#include "WIN_Utilities.h"

namespace vy {

void ShowWizardMessage(std::uint32_t number, const std::vector<std::wstring>& arguments) {
    const win::ResourceString_t text(number, __FILE__, __LINE__);
    tui::MessageBox_t().Show(arguments.empty() ? text.GetText() : text.Format(arguments, __FILE__, __LINE__),
                             tui::MbOk, 0);
}

}  // namespace vy
