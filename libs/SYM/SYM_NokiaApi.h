#pragma once
// The phone file access layer: the connected phones that carry the maker's
// description file on their memory card, their names, the card's free space
// and file operations on the phone. One object per process, built on first
// use; every file operation opens and closes its own connection to the phone.
// Phone paths take "\" or "/"; they begin with the card's drive prefix. PC
// paths go to the library as they are, with the platform's separator.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace thr {
class Progress_t;
}
namespace win {
class Event_t;
}

namespace sym {

// A phone path in its parts; the drive is the first two characters only
// when the second is a colon, so "\\E:" is folder text.
struct PathParts_t {
    std::wstring drive;
    std::wstring folder;
    std::wstring name;
    std::wstring extension;

    std::wstring FolderPath() const { return drive + folder; }
    std::wstring FileName() const { return name + extension; }
};

// Every "/" becomes "\".
std::wstring NormalisePath(std::wstring path);
// Splits a normalised path; sym::Exception_t when a part exceeds the
// library's 255 characters.
PathParts_t SplitPath(const std::wstring& path);
// The folder path's parent and last name; false at the drive prefix (a
// parent of backslashes only) or when there is no backslash.
bool SplitParent(const std::wstring& path, std::wstring& parent, std::wstring& name);

class NokiaApi_t : public glo::NonCopyable_t {
public:
    // The first call initialises the library and opens device management;
    // sym::Exception_t when that fails, and the next call tries again.
    static NokiaApi_t& Instance();
    // Closes device management and ends the library.
    ~NokiaApi_t();

    // The connected phones holding "\\E:\Vorlix\VorlixDevice.xml", in the
    // library's order; their names are recorded.
    std::vector<std::wstring> GetDevices();
    // The recorded name; "Roamly XT" for a phone never listed.
    std::wstring GetName(const std::wstring& serial) const;
    // The memory card's drive prefix, "\\E:".
    static std::wstring GetDrive();
    bool FileExists(const std::wstring& serial, const std::wstring& path);
    glo::Optional_t<std::uint64_t> GetFileSize(const std::wstring& serial, const std::wstring& path);
    // The free bytes of the memory card.
    std::uint64_t GetFreeSpace(const std::wstring& serial);
    // Creates the folders of the path's folder part, parents first; true when
    // the last one was new.
    bool CreateFolder(const std::wstring& serial, const std::wstring& path);
    // The phone file into the PC folder (or at the PC path). A set cancel
    // event ends the copy with glo::ExitThread_t.
    void CopyFromPhone(const std::wstring& serial, const std::wstring& phonePath, const std::wstring& pcFolder,
                       thr::Progress_t& progress, const win::Event_t& cancel);
    // The PC file to the phone path; sym::FileBusy_t when the phone holds the
    // target open, glo::ExitThread_t when cancelled.
    void CopyToPhone(const std::wstring& serial, const std::wstring& pcPath, const std::wstring& phonePath,
                     thr::Progress_t& progress, const win::Event_t& cancel);

private:
    NokiaApi_t();

    std::map<std::wstring, std::wstring> m_names;
    std::uint32_t m_deviceManagement = 0;
};

}  // namespace sym
