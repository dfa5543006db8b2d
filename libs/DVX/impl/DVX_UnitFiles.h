#pragma once
// Files of a mass-storage unit, reached by the unit's device paths: the unit
// path ("E:" for a drive of the volume table, or the unit's own folder), a
// separator and the names below it.
//
// Nothing outside the unit is ever reached: a path that does not start with
// the unit path, or with a ".", ".." or NUL name, is win::FileError_t 123;
// every step below the unit's root is opened beside the one before it without
// following a symbolic link (a link counts as missing). Existing names are
// found without regard to letter case, as on the units' FAT media.

#include "DVX_DriveFile.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "WIN_DurableFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dvx::impl {

struct UnitPath_t {
    // The host folder of the unit's root, ending in "/".
    std::wstring root;
    std::vector<std::wstring> folders;
    // Empty for the root itself.
    std::wstring name;
    // The path as the caller wrote it, for messages.
    std::wstring text;
};

// The drive letter of a unit path "E:" (upper case), 0 for a unit folder.
wchar_t UnitDriveLetter(const std::wstring& unitPath);
// A drive no volume has is win::DeviceNotReadyError_t 21.
UnitPath_t ParseUnitPath(const std::wstring& unitPath, const std::wstring& devicePath);

// Whether the path names a regular file: false when it, or a folder on the
// way, is missing or a link, and for a folder or anything else.
bool IsUnitFile(const UnitPath_t& path);
// Makes the missing folders above the path's name.
void CreateUnitFolders(const UnitPath_t& path);

// A regular file of the unit opened for reading; a missing one is
// win::FileError_t 2. Once open it reads as a drive's file does.
class UnitReadFile_t : public DriveReadFile_t {
public:
    explicit UnitReadFile_t(const UnitPath_t& path);
};

// The partial files beside the path's file that sends killed before their
// end left (a UnitReplaceFile_t's temporary files that nobody holds):
// removed before the room for the file is measured. Nothing happens when the
// folder or the unit is missing.
void RemoveLeftUnitFiles(const UnitPath_t& path);

// A file of the unit being written: the bytes go, written through, to a
// temporary file beside the old one, which Commit renames over it; without
// Commit the temporary file goes again and the old file stays as it was, and
// one that a killed process left is removed by the next writer of the file
// (or RemoveLeftUnitFiles).
class UnitReplaceFile_t : public glo::NonCopyable_t {
public:
    // Makes the missing folders.
    explicit UnitReplaceFile_t(const UnitPath_t& path);
    ~UnitReplaceFile_t();

    // All of it or win::FileError_t (112 when the medium is full).
    std::uint32_t Write(const void* data, std::uint32_t count);
    void Commit();

private:
    std::wstring m_text;
    int m_folder = -1;
    win::DurableFile_t m_file;
};

}  // namespace dvx::impl
