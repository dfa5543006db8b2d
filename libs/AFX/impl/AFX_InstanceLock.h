#pragma once
// Where the instance locks live (private to the AFX module).

#include <string>

namespace afx::impl {

// $XDG_RUNTIME_DIR (the user's runtime folder), or the program's private
// temporary folder where the session has none, + "vorlix-" + the name with
// every character but letters, digits, ".", "_", "-", "{" and "}" written as
// "%" and two hex digits per UTF-8 byte, + ".lock".
std::wstring InstanceLockPath(const std::wstring& mutexName);

}  // namespace afx::impl
