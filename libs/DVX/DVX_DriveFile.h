#pragma once
// Files on a drive, reached by their drive path ("E:\vorlix\vmapsupp.img").
//
// Every step below the drive's folder is opened by itself, beside the one
// before it, without following a symbolic link: a link on the drive is never
// gone through, it counts as missing. Existing folders and files are found
// without regard to letter case, as on the FAT media these drives carry;
// new ones are made as written.
//
// Failures are win::FileError_t naming the drive path, so that messages keep
// "E:"; the thread's last error holds the Windows code of the cause.

#include "DVX_Drives.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "WIN_DurableFile.h"

#include <cstdint>
#include <string>

namespace dvx {

// The name under which the open folder holds the entry, the exact name before
// one that differs in case only; none when there is no such entry.
glo::Optional_t<std::string> FindFolderEntry(int folder, const std::wstring& name);

// The name that a file written under name takes in the open folder: an
// existing entry's, whatever its case, else name as written.
std::string TargetNameIn(int folder, const std::wstring& name);

// A folder of a drive, held open.
class DriveFolder_t : public glo::NonCopyable_t {
public:
    // The folder that holds the path's file. Missing folders are made when
    // create is set, else they are win::FileError_t 3 (path not found); a
    // drive no volume has is win::DeviceNotReadyError_t 21.
    DriveFolder_t(const DrivePath_t& path, const std::wstring& pathText, bool create);
    ~DriveFolder_t();

    int GetHandle() const { return m_handle; }
    // FindFolderEntry in this folder.
    glo::Optional_t<std::string> FindEntry(const std::wstring& name) const { return FindFolderEntry(m_handle, name); }

private:
    int m_handle = -1;
};

struct DriveFileInfo_t {
    std::uint64_t size = 0;
    // Seconds since 1970, whole.
    std::int64_t lastWriteSeconds = 0;
};

// The regular file at the drive path; none when it, or a folder on the way,
// is missing (or is a link).
glo::Optional_t<DriveFileInfo_t> FindDriveFile(const std::wstring& path);

// A file of a drive opened for reading.
class DriveReadFile_t : public glo::NonCopyable_t {
public:
    // A missing file is win::FileError_t 2.
    explicit DriveReadFile_t(const std::wstring& path);
    ~DriveReadFile_t();

    std::uint64_t GetSize() const;
    // Fewer bytes than asked only at the end of the file.
    std::uint32_t Read(void* buffer, std::uint32_t count);
    // A path that opens this very file again, whatever happens to its name
    // meanwhile, for readers that take a path; valid while this is open.
    std::wstring GetOpenPath() const;

protected:
    // For files reached otherwise (the mass-storage units' paths): nothing
    // open yet; pathText names the file in failures.
    struct NotOpen_t {};
    DriveReadFile_t(NotOpen_t, const std::wstring& pathText);
    // Opens the regular file that the open folder holds under entry (the
    // name as the folder holds it); none, or anything but a regular file, is
    // win::FileError_t 2.
    void Open(int folder, const glo::Optional_t<std::string>& entry);

private:
    std::wstring m_path;
    int m_handle = -1;
};

// The partial files beside the drive path's file that sends killed before
// their end left (a DriveReplaceFile_t's temporary files that nobody holds):
// removed before the room for the file is measured. Nothing happens when the
// folder or the drive is missing.
void RemoveLeftDriveFiles(const std::wstring& path);

// A file of a drive being replaced. The new content goes to a uniquely named
// temporary file beside the old one, which stays as it was until Commit puts
// the new file in its place; without Commit (a stop, a failure, a pulled
// card) the temporary file is removed again, and one that a killed process
// left is removed by the next writer of the file (or RemoveLeftDriveFiles).
class DriveReplaceFile_t : public glo::NonCopyable_t {
public:
    // Makes the missing folders of the path and the temporary file; with
    // writeThrough each write reaches the medium before it returns.
    DriveReplaceFile_t(const std::wstring& path, bool writeThrough);
    ~DriveReplaceFile_t();

    // Writes all of it or raises; a medium without room is code 112.
    std::uint32_t Write(const void* data, std::uint32_t count);
    // The data to the medium, the temporary file renamed over the old file
    // (under its existing name, whatever its case), the folder to the
    // medium.
    void Commit();

private:
    std::wstring m_path;
    DrivePath_t m_parsed;
    DriveFolder_t m_folder;
    // Declared after the folder it lies in, so that it goes first.
    win::DurableFile_t m_file;
};

}  // namespace dvx
