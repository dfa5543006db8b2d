#pragma once
// The program's help: an HTML file beside the program, named like the
// program with ".html", opened in the desktop's browser.

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace vy {

std::wstring GetHelpFilePath();
// Opens a file with the desktop's opener (xdg-open, found in PATH), started
// directly and never through a shell, and watches the opener while the
// program goes on: the opener may run as long as the browser it starts.
// When it ends with a failure (a desktop without a browser, say), onFailure
// runs on the UI thread; the watch ends with the owner. False, with nothing
// started, when the file is missing or no opener can be started.
bool OpenWithDesktop(const std::wstring& path, QObject& owner, std::function<void()> onFailure);
// The program's help so, its failure shown by ShowHelpFailure.
bool OpenProgramHelp(QObject& owner);
// The message for help that cannot be opened: the framework's own text,
// then where the help file is (2097), or that it is missing (2098).
std::wstring GetHelpFailureText();
void ShowHelpFailure();

inline constexpr const wchar_t* HelpFailureText = L"Failed to launch help.";
inline constexpr std::uint32_t HelpFileAtText = 2097;
inline constexpr std::uint32_t HelpFileMissingText = 2098;

}  // namespace vy
