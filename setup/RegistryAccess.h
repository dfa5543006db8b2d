#pragma once
// Keys of the install actions in the WIN module's registry store (private to
// Setup's action library).

#include "InstallActions.h"

#include "WIN_RegKey.h"

#include <optional>
#include <string>

namespace setupregistry {

// The store's root for a predefined key; null for the roots the store does
// not hold (no key exists under them).
const win::RegKey_t* StoreRoot(RegRootKey root);
bool IsPredefinedRoot(RegRootKey root);

// An existing key, read-only or open for writing; none when it does not exist,
// the path is malformed or the store fails. An empty path is the root itself.
std::optional<win::RegKey_t> OpenKey(RegRootKey root, const std::wstring& path, bool forWriting);
bool KeyExists(RegRootKey root, const std::wstring& path);
// Creates the key and its missing parents; false on failure.
bool CreateKey(RegRootKey root, const std::wstring& path);
// The file that holds a root's hive in the store; empty for the roots the
// store does not hold.
std::string HiveFile(RegRootKey root);
// Removes the root's hive file and its lock file when the hive holds nothing.
bool RemoveEmptyHive(RegRootKey root);

}  // namespace setupregistry
