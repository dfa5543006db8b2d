#pragma once
// The program's help: an HTML file beside the program, named like the
// program with ".html", opened in the desktop's browser.

#include <cstdint>
#include <string>

namespace vy {

std::wstring GetHelpFilePath();
// False when the file is missing or the desktop cannot open it.
bool OpenProgramHelp();
// The message for help that cannot be opened: the framework's own text,
// then where the help file is (2097), or that it is missing (2098).
std::wstring GetHelpFailureText();
void ShowHelpFailure();

inline constexpr const wchar_t* HelpFailureText = L"Failed to launch help.";
inline constexpr std::uint32_t HelpFileAtText = 2097;
inline constexpr std::uint32_t HelpFileMissingText = 2098;

}  // namespace vy
