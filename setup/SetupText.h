#pragma once
// Text between Setup's wide strings and the system: file names and program
// arguments are UTF-8 on the system side, and a name may hold any bytes. Both
// ways go through the program's path pair (WIN_HostPath.h), so bytes that are
// no UTF-8 come back as they were.

#include <string>

namespace setuptext {

// Never throws: a character UTF-8 cannot carry becomes "?".
std::string Native(const std::wstring& text);
// Bytes that are no UTF-8 travel as characters that Native gives back as
// those bytes.
std::wstring Wide(const std::string& text);

// Setup's diagnostics: to the system log at debug level, where nobody sees
// them unless they look.
void DebugOutput(const std::wstring& text);

// Sends the libraries' error trace to Setup's diagnostics: the program's own
// trace channel would read and write the program's settings in the user's
// registry, which Setup must leave as it found them.
void UseSetupDiagnostics();

}  // namespace setuptext
