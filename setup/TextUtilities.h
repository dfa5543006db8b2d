#pragma once
// Setup's small text files (the licence, device description files) and the
// plain string search that picks values out of their XML-like text, without
// an XML parser; beside them the folder operations Setup needs. Searches are
// case-sensitive and take the first occurrence. Nothing here throws: every
// failure is in the result.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The whole file as text. Bytes FF FE at the start: UTF-16 little-endian,
// every U+FEFF removed. Bytes EF BB: UTF-8, the mark kept as U+FEFF. Anything
// else: the user's ANSI code page (the locale's code set). UTF-8 and ANSI
// text ends at the first zero byte. False (output unchanged) when the file
// cannot be read.
bool ReadTextFile(const std::wstring& path, std::wstring& text);

// The text inside the first element with that tag ("<tag>" and "</tag>", or
// the tag as given when it carries its angle brackets); the result is the
// position where the value starts, 0 (and an empty value) when not found.
int GetTagValue(const std::wstring& text, const std::wstring& tag, std::wstring& value);

// The text of the element named by the first name, or, with a second name, of
// the element named by the second name found after the first occurrence of
// the first name (a parent and its child).
bool GetElementValue(const std::wstring& text, const std::wstring& firstName, const std::wstring& secondName,
                     std::wstring& value);

// Creates a folder and, within the depth budget, its missing parents; true
// when the folder exists at the end with budget left (at once when it
// already existed).
bool CreateDirectoryPath(const std::wstring& path, int depthBudget);

// Offered operations.

// The size of a file; false (and 0) when it is not found.
bool GetFileSizeByName(const std::wstring& path, std::uint64_t& size);

// Copies a file in chunks of 128 KiB into a new file that replaces the target
// only when complete; the cancel flag is looked at before every chunk (a
// cancelled copy leaves the target as it was), the callback gets each chunk's
// size, and pending window messages run between chunks. A missing parent
// folder of the target is created.
bool CopyFileChunked(const std::wstring& source, const std::wstring& target, const std::atomic<bool>* cancel,
                     bool overwrite, const std::function<void(std::uint64_t)>& progress = {});

// Deletes a folder with everything in it. Symbolic links are removed, never
// followed.
bool DeleteFolderTree(const std::wstring& path);
// The same, but only when every sub-folder's name is in the list (exact,
// case-sensitive); otherwise nothing is deleted.
bool DeleteFolderTreeIfKnown(const std::wstring& path, const std::vector<std::wstring>& subFolders);
