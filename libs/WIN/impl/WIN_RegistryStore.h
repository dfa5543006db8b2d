#pragma once
// The registry store behind win::RegKey_t (private to the WIN module).
//
// Each hive is one text file: HKEY_CURRENT_USER in
// $XDG_CONFIG_HOME/vorlix/registry/, HKEY_LOCAL_MACHINE in
// /etc/vorlix/registry/, both in $VORLIX_REGISTRY_DIR when that is set. A
// reader parses the file as it stands (a rename replaces it whole, so a reader
// never sees half a file; one cut short otherwise, by a copy or a crash, lacks
// its end line and is never read as whole). A writer takes an advisory lock on
// the hive's lock file, reads the hive afresh, changes it, writes a temporary
// file in the same folder and renames it over the hive; two processes writing
// at once therefore never lose each other's changes, and a temporary file
// found while the lock is held is a killed writer's, which goes.
//
// The calls answer Windows result codes and never throw: the RegKey_t layer
// builds its exceptions after the store has let go of its locks, because
// building an exception writes to the debug trace, which reads the registry.

#include "WIN_RegKey.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win::impl {

struct RegKeyInfo_t {
    std::uint32_t subKeys = 0;
    std::uint32_t maxSubKeyLength = 0;
    std::uint32_t values = 0;
    std::uint32_t maxValueNameLength = 0;
};

// Creates (or opens) a sub-key for reading and writing; the parent must be
// writable (5 otherwise).
std::uint32_t RegCreateKey(const RegKeyLocation_t& parent, const std::wstring& name, RegKeyLocation_t& key);
// Opens an existing sub-key read-only (2 when missing).
std::uint32_t RegOpenKey(const RegKeyLocation_t& parent, const std::wstring& name, RegKeyLocation_t& key);
std::uint32_t RegQueryInfoKey(const RegKeyLocation_t& key, RegKeyInfo_t& info);
// 259 (no more items) at or beyond the end.
std::uint32_t RegEnumKey(const RegKeyLocation_t& key, std::uint32_t index, std::wstring& name);
std::uint32_t RegEnumValue(const RegKeyLocation_t& key, std::uint32_t index, std::wstring& name);
// As RegQueryValueExW: without data only type and size are answered; with too
// small a buffer the answer is 234 and size holds the size needed.
std::uint32_t RegQueryValue(const RegKeyLocation_t& key, const std::wstring& name, std::uint32_t* type,
                            std::uint8_t* data, std::uint32_t* size);
std::uint32_t RegSetValue(const RegKeyLocation_t& key, const std::wstring& name, std::uint32_t type,
                          const std::uint8_t* data, std::uint32_t size);
// Deletes one value of a writable key (2 when it has no such value).
std::uint32_t RegDeleteValue(const RegKeyLocation_t& key, const std::wstring& name);
// Deletes a sub-key that has no sub-keys of its own (5 when it has some).
std::uint32_t RegDeleteKey(const RegKeyLocation_t& parent, const std::wstring& name);

// The hive file of a root.
std::string HiveFilePath(RegRoot_t root);

// The folder of the hive when this thread's last call above failed because
// the folder or a file in it could not be written (read-only, not the user's,
// full); empty otherwise. Taken once.
std::string TakeFolderFailure();

// Whether a rewrite of the hive could be saved now (see CheckUserSettingsFolder).
std::uint32_t CheckHiveWritable(RegRoot_t root);

// How long a write waits for the hive's lock while another process holds it
// (10 seconds unless set) before it fails with 33 (lock violation); the
// limit before.
std::chrono::milliseconds SetLockWait(std::chrono::milliseconds limit);

// ---------------------------------------------------------------- hive text

struct RegValueEntry_t {
    std::wstring name;
    std::uint32_t type = RegNone;
    std::vector<std::uint8_t> data;
};

struct RegNode_t {
    std::wstring name;
    std::wstring folded;  // the name in upper case: names compare without regard to case
    std::vector<RegValueEntry_t> values;  // in the order they were first written
    std::vector<RegNode_t> subKeys;       // ordered by folded name
};

// The hive as text:
//
//   ; Vorlix registry hive HKEY_CURRENT_USER, whole only with its last line "; end of hive"
//   [Software\Vorlix\Skyferry\Settings]
//   "ShowDebug"=binary:01
//   "UserUtcOffset"=binary:00,00,00,00,00,00,00,00
//   "LastDevice"=sz:"Card Programmer"
//   "Port"=dword:0000000A
//   "Other"=hex(7):41,00,00,00
//
//   ; end of hive
//
// Each key has a header line with its path below the root; the values of the
// root itself come before the first header. REG_SZ data that is well-formed
// UTF-16 with one terminator is written as text, a 4-byte REG_DWORD as eight
// hex digits, REG_BINARY as bytes, anything else as hex(type) bytes. Names and
// texts are UTF-8; "%", control characters, characters UTF-8 cannot carry,
// the quotation mark inside quotes and "\" inside a key name are written as
// %{hex}. Blank lines and lines starting with ";" or "#" are comments.
std::string WriteHive(const RegNode_t& root, std::string_view title);

// What ReadHive made of a text.
struct HiveRead_t {
    // False: the text is no hive, or one cut short; the tree is empty.
    bool usable = false;
    // The lines (counted from 1) that could not be read and were left out.
    std::vector<std::size_t> leftOut;
};
// Reads a hive as the store writes it and as a user edits it by hand:
// - A first line with the end note promises the end line; without it the
//   file was cut short (a cut at a line break, or inside a value, reads as no
//   hive). Lines added by hand below the end line are read as well. Files of
//   the first form, written before the end line was, have neither and read as
//   they stand. An empty text, or one that ends inside its first line, was
//   cut short too.
// - A byte-order mark, blanks around a line and CR LF line ends are taken;
//   a REG_DWORD may have fewer than eight digits.
// - A line that cannot be read is left out, and so are the values below a
//   header that cannot be read (a key name holding "\", which no key can
//   have, is such a header); the rest is read. A text of which no line can be
//   read is no hive.
HiveRead_t ReadHive(std::string_view text, RegNode_t& root);

std::wstring FoldName(const std::wstring& name);
// Lookups without regard to case; null when missing.
RegNode_t* FindSubKey(RegNode_t& node, const std::wstring& name);
const RegNode_t* FindSubKey(const RegNode_t& node, const std::wstring& name);
RegNode_t* FindKey(RegNode_t& root, const std::vector<std::wstring>& components);
const RegNode_t* FindKey(const RegNode_t& root, const std::vector<std::wstring>& components);
const RegValueEntry_t* FindValue(const RegNode_t& node, const std::wstring& name);
// The sub-key of that name, added in its place when missing.
RegNode_t& AddSubKey(RegNode_t& node, const std::wstring& name);

}  // namespace win::impl
