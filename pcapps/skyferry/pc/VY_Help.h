#pragma once
// The program's help: an HTML file beside the program, named like the
// program with ".html", opened in the desktop's browser.

#include <string>

namespace vy {

std::wstring GetHelpFilePath();
// False when the file is missing or the desktop cannot open it.
bool OpenProgramHelp();
// The message for help that cannot be opened.
void ShowHelpFailure();

inline constexpr const wchar_t* HelpFailureText = L"Failed to launch help.";

}  // namespace vy
