#pragma once
// What the program knows about itself, and the resource module from which its
// message texts, schemas and bitmaps come.
//
// The resource module is the program itself (its embedded resource table) or a
// language library Skyferry<LANG>.so whose table replaces it; start-up selects
// one with SetResourceModule before any text is loaded. Texts are merged from
// the string tables of every module (see skyferry_resources in
// cmake/SkyferryBuild.cmake) and loaded by number with ResourceString_t.

#include "GLO_Optional.h"
#include "WIN_Library.h"
#include "WIN_VersionInfo.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win {

// The program's own module; failure: win::Error_t.
ModuleHandle_t GetProgramModule();

// Null selects the program's own module (true). Another module is accepted
// when it carries a resource table whose file version equals the program's in
// all four words; otherwise nothing changes and the answer is false.
bool SetResourceModule(ModuleHandle_t module);
// The same, with what the module lacks taken from the fallback module (itself
// accepted on the same terms) instead of the program's own: for a program
// whose own table is empty (Setup), its English library.
bool SetResourceModule(ModuleHandle_t module, ModuleHandle_t fallback);
// The selected module; glo::Assert_t before one was selected.
ModuleHandle_t GetResourceModule();
std::wstring GetResourceModuleFileName();

// A language library may lack some of the program's resources (an older or
// partial translation): a text or resource it lacks, or holds empty, is taken
// from the program's own table (or the fallback module's). These are the
// counts of what the selected library lacks; both 0 for the program's own
// module.
struct ResourceGaps_t {
    std::size_t texts = 0;
    std::size_t others = 0;  // bitmaps, dialogs, schemas ...
};
ResourceGaps_t FindResourceGaps();

class ApplicationInfo_t {
public:
    // The program's own, built on first use from its compiled-in version
    // information and build stamps.
    static const ApplicationInfo_t& Get();

    // Every version string named below must be present (win::Error_t).
    ApplicationInfo_t(const FileMetaData_t& metaData, const std::string& buildDate, const std::string& buildTime,
                      const std::wstring& builder, const std::wstring& officialBuilder);

    const std::wstring& GetProductName() const { return m_productName; }
    const std::wstring& GetInternalName() const { return m_internalName; }
    const Version_t& GetVersion() const { return m_version; }
    const std::wstring& GetPartNumber() const { return m_partNumber; }
    const std::wstring& GetBetaEmail() const { return m_betaEmail; }
    const std::wstring& GetBuildDate() const { return m_buildDate; }
    const std::wstring& GetBuildTime() const { return m_buildTime; }
    const std::wstring& GetBuilder() const { return m_builder; }
    const std::wstring& GetClassNameGuid() const { return m_classNameGuid; }
    // "Internal", "Alpha", "Beta" or "Release".
    const std::wstring& GetBuildType() const { return m_buildType; }
    const std::wstring& GetCopyright() const { return m_copyright; }

    bool IsRelease() const;
    // The builder is the official build account (case ignored).
    bool IsOfficialBuild() const;
    // major.minor.build, and for all but releases ".private <build type>".
    std::wstring GetVersionText() const;
    // "<date> <time>" for Internal and Alpha builds.
    glo::Optional_t<std::wstring> GetBuildStamp() const;
    // "(<builder>)" for Internal builds.
    glo::Optional_t<std::wstring> GetBuilderNote() const;

private:
    std::wstring m_productName;
    std::wstring m_internalName;
    Version_t m_version;
    std::wstring m_partNumber;
    std::wstring m_betaEmail;
    std::wstring m_buildDate;
    std::wstring m_buildTime;
    std::wstring m_builder;
    std::wstring m_officialBuilder;
    std::wstring m_classNameGuid;
    std::wstring m_buildType;
    std::wstring m_copyright;
};

// A message text of the resource module, loaded by number.
class ResourceString_t {
public:
    // A missing (or empty) text throws win::Error_t (1814) at the caller's
    // file and line.
    ResourceString_t(std::uint32_t number, const char* file, unsigned line);

    std::uint32_t GetNumber() const { return m_number; }
    const std::wstring& GetText() const { return m_text; }

    // The text with %1$@ .. %9$@ replaced (glo::Format: every placeholder valid,
    // every argument used, else glo::Assert_t at the caller's file and line).
    std::wstring Format(const std::vector<std::wstring>& arguments, const char* file, unsigned line) const;
    std::wstring Format1(const std::wstring& argument, const char* file, unsigned line) const;

private:
    std::uint32_t m_number;
    std::wstring m_text;
};

// The text of a message by number; a missing text is reported at the
// caller's file and line.
inline std::wstring ResourceText(std::uint32_t number, const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
    return ResourceString_t(number, file, line).GetText();
}

// ---------------------------------------------------------- folders and files
//
// Folders are returned ending in "/". The user's temporary folder is $TMPDIR
// (when it names an absolute path) or /tmp; the program's temporary folder is
// the user's own: the product's folder in $XDG_RUNTIME_DIR when that is set
// (and the user's), else the work folder. Runtime folder: small files, locks;
// bulky work files (card images, NAND file, map sets, downloads) go to the
// work folder on disk: "<product>-<user id>" in the temporary folder or, when
// anything but a folder of the user's own has that name (any user may take a
// name there first), "<product>-<user id>-XXXXXX" beside it, one of the
// user's own that an earlier run made, else a new one. The maker's data
// folders are $XDG_DATA_HOME/vorlix/ (default ~/.local/share/vorlix/) for the
// user and /var/lib/vorlix/ for all users.

// The user's folders as the XDG base directory rules take them, for this
// process and what it starts (libraries, Qt among them, read the variables
// themselves): a relative XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME,
// XDG_CACHE_HOME or XDG_RUNTIME_DIR is none, and a relative HOME gives way to
// the home the password database gives. A program calls it first, before
// any other thread runs.
void SettleUserFolderVariables();

// Both compute their text once and make sure the folder exists on every call.
std::wstring GetTempFolder();
// Created with mode 0700 (an own one found open to others is closed); in the
// runtime folder, anything but a folder of the user's own in its place is
// win::FileError_t 5 naming it. What a run of the program adds to it is
// removed when the program ends (see KeepInProgramTempFolder), the folder
// too once empty; a run alone in it first clears what ended runs left there.
std::wstring GetProgramTempFolder();
// The program's work folder, made and cleared by the same rules.
std::wstring GetProgramWorkFolder();
// Keeps an entry of the program's temporary folder (a single name) past the
// end of the run, for later runs or other programs to read; an empty folder
// of that name still goes.
void KeepInProgramTempFolder(const std::wstring& name);
// The same for an entry of the program's work folder.
void KeepInProgramWorkFolder(const std::wstring& name);
// A private folder of the user's own in the temporary folder for a name (a
// path ending in "/"), by the rules of the program's work folder: "<name>/"
// when that is a folder of the user's own, else one of the user's own beside
// it, else one made; anything another user put under that name is never
// used. Failure: win::FileError_t.
std::wstring GetPrivateTempFolder(const std::wstring& name);
// Makes sure a folder (path ending in "/") exists for this user alone, as the
// program's temporary folder does: created with mode 0700; an existing one
// that is no real folder or that another user owns is win::FileError_t 5.
void EnsurePrivateFolder(const std::wstring& path);
// The maker's folder, and below it the sub-folder (a single name, may be
// empty), created as needed; failure: win::FileError_t.
std::wstring GetMakerAppDataFolder(const std::wstring& subFolder);
// The same folder's path alone, nothing made: to name it where it cannot be
// had.
std::wstring GetMakerAppDataPath(const std::wstring& subFolder);
std::wstring GetMakerCommonAppDataFolder(const std::wstring& subFolder);

// True when it created the folder (or the path is a volume root), false when
// the folder was there. A file standing in its place is left alone: that is
// win::FileError_t 183. Other failures are win::FileError_t naming the path.
bool EnsureDirectory(const std::wstring& path);
// Makes sure every folder of a path ending in "/" exists (the root of an
// absolute path is not looked at); true when any step answered true.
bool CreateDirectories(const std::wstring& path);
// A volume root: "/" or the folder a file system is mounted on.
bool IsRootPath(const std::wstring& path);
// Makes a folder (a native path) and the missing folders on the way, each
// opened below the one before. A folder it makes gets the mode whatever the
// umask, set through its own descriptor before anyone else can reach it (it
// is made 0700 and opened without following a link), and is added to made,
// parents first, when given; folders that were there are left as they are.
// 0, or the errno of the failure: ENOTDIR when a step on the way is no
// folder, EEXIST when the last one is none.
int MakeFolderChain(const std::string& path, mode_t mode, std::vector<std::string>* made = nullptr);

// Full path of a module's file (the program's own for GetProgramModule);
// failure: win::Error_t.
std::wstring GetModuleFileName(ModuleHandle_t module);
// The folder of the program's file, ending in "/".
std::wstring GetModuleDirectory();
// Deletes a file and ignores the result.
void DeleteFile(const std::wstring& path);

// Bytes available to the caller on the folder's volume; failure: win::Error_t.
std::uint64_t GetFreeDiskSpace(const std::wstring& folder);
// The same for the volume of a file path.
std::uint64_t GetFreeDiskSpaceOfPath(const std::wstring& path);
// "<n> KB" below 1000 kilobytes, else "<n.nn> MB" (one decimal from 10000
// kilobytes), texts 10101 and 10102.
std::wstring FormatByteSize(std::uint64_t bytes);

// Returns when the volume mounted at the drive's root folder could be locked,
// and at once for a volume that is not removable. A removable volume is
// locked when no process has a file open on it; after four tries half a
// second apart the test gives up with win::Error_t 5 (the volume is busy).
void TestVolumeLock(const std::wstring& drive);
// The same for the volume of a path.
void TestVolumeLockOfPath(const std::wstring& path);

// A ".bmp" file: the bytes between the 14-byte file header and the pixel data
// (information header and colour table), and the pixel data. A file that is
// no bitmap, or whose header does not fit the file, is glo::FileError_t.
void ReadBitmapFile(const std::wstring& path, std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& pixels);
// The same for a reader that knows what it needs: a header block longer than
// maxHeader bytes is refused unread, and of the pixel data only the first
// pixelBytes(header) bytes are read. pixelBytes sees the header before any
// pixel is read and may throw to refuse it; a file that holds fewer pixel
// bytes than it asks for (by its size field or its length) is
// glo::FileError_t.
void ReadBitmapFile(const std::wstring& path, std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& pixels,
                    std::uint32_t maxHeader,
                    const std::function<std::uint64_t(const std::vector<std::uint8_t>& header)>& pixelBytes);
// Writes the file header and the two blocks into a file created anew.
void WriteBitmapFile(const std::wstring& path, const std::vector<std::uint8_t>& header,
                     const std::vector<std::uint8_t>& pixels);

}  // namespace win
