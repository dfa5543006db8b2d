// unity: alone (file-local names that another test source of its program defines too)
#include "TextUtilities.h"

#include "FileOperations.h"
#include "InstallActions.h"
#include "SetupText.h"

#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "WIN_Handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// UTF-16 little-endian up to the first zero unit; a surrogate without its
// partner becomes U+FFFD.
std::wstring FromUtf16(const std::string& bytes) {
    // An odd last byte is dropped by the division, so unit() never reads past the end.
    std::wstring text;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
        // other half of the unit.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = unit(i);
        if (c == 0) {
            break;
        }
        // A pair makes one character, as wchar_t has 32 bits here: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600. The extra ++i skips the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        text += static_cast<wchar_t>(c);
    }
    return text;
}

// Positions past the largest int are held at that value instead of turning negative.
int ToPosition(std::size_t position) { return static_cast<int>(std::min<std::size_t>(position, 0x7FFFFFFF)); }

// The text between "<name>" and "</name>", searched from a position.
bool ElementAfter(const std::wstring& text, std::size_t from, const std::wstring& name, std::wstring& value) {
    const std::wstring opening = L"<" + name + L">";
    const std::size_t start = text.find(opening, from);
    if (start == std::wstring::npos) {
        return false;
    }
    // The closing tag is looked for behind the opening one, so an earlier stray closing tag does
    // not count. The value is written only when both are found.
    const std::size_t valueStart = start + opening.size();
    const std::size_t end = text.find(L"</" + name + L">", valueStart);
    if (end == std::wstring::npos) {
        return false;
    }
    value = text.substr(valueStart, end - valueStart);
    return true;
}

// A name within its folder, not a path; it is used only together with that folder's descriptor.
struct Entry {
    std::string name;
    bool isFolder = false;
};

// The entries of an open folder but "." and ".."; false on a listing error.
bool ListEntries(int folder, std::vector<Entry>& entries) {
    // closedir closes the descriptor its stream was made from, so the stream gets a copy and the
    // caller's stays open. Both share one read position, hence the rewind before reading.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return false;
    }
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        ::close(copy);
        return false;
    }
    ::rewinddir(stream);
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        // Links are not followed: a link to a folder counts as a file, so deletion removes the
        // link and leaves its target alone. An entry that cannot be examined counts as a file too.
        const bool folderEntry =
            ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        entries.push_back(Entry{name, folderEntry});
    }
    ::closedir(stream);
    return ok;
}

// Deletes what a folder holds; single failures show in the folder's own
// removal afterwards.
bool DeleteContents(int folder) {
    // The list is complete before the first deletion, so removing entries cannot disturb the
    // reading of the folder.
    std::vector<Entry> entries;
    if (!ListEntries(folder, entries)) {
        return false;
    }
    for (const Entry& entry : entries) {
        if (!entry.isFolder) {
            ::unlinkat(folder, entry.name.c_str(), 0);
            continue;
        }
        // Opened relative to the parent's descriptor and without following a link, so the descent
        // stays inside the tree even if a name is exchanged after the listing. Each level keeps
        // its descriptor open while the levels below are emptied.
        const win::Handle_t child(
            ::openat(folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A subfolder that cannot be opened or listed ends the whole deletion; what was removed
        // before it stays removed.
        if (!child.IsValid() || !DeleteContents(child.Get())) {
            return false;
        }
        ::unlinkat(folder, entry.name.c_str(), AT_REMOVEDIR);
    }
    return true;
}

// A path whose last part is a link to a folder gives an invalid handle, so DeleteFolderTree never
// empties a link's target.
win::Handle_t OpenFolder(const std::string& path) {
    return win::Handle_t(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

// The first two bytes choose the decoding: FF FE means UTF-16, EF BB means UTF-8, anything else
// the user's code page. On failure the caller's text keeps its former content.
bool ReadTextFile(const std::wstring& path, std::wstring& text) {
    std::optional<std::string> read = setupfiles::ReadRegularFile(setuptext::Native(path));
    if (!read) {
        return false;
    }
    std::string& bytes = *read;
    const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                       static_cast<unsigned char>(bytes[1]) == 0xFE;
    const bool utf8 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
                      static_cast<unsigned char>(bytes[1]) == 0xBB;
    if (utf16) {
        text = FromUtf16(bytes);
        std::erase(text, L'\uFEFF');
        return true;
    }
    // The text ends at the first zero byte. Without one, find gives npos, the largest value, and
    // min keeps the full size.
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    try {
        text = glo::NarrowToWide(bytes, utf8 ? glo::Utf8CodePage : win::UserAnsiCodePage(), true);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Takes a tag bare or in brackets: "a" and "<a>" both search for "<a>" and "</a>". In "<a>hi</a>"
// the value is "hi" and the result 3, its position in the text. A value found is never at 0,
// because the opening tag comes before it, so 0 can stand for not found.
int GetTagValue(const std::wstring& text, const std::wstring& tag, std::wstring& value) {
    value.clear();
    std::wstring opening;
    std::wstring closing;
    if (!tag.empty() && (tag.front() == L'<' || tag.back() == L'>')) {
        opening = tag;
        closing = tag.substr(0, 1) + L"/" + tag.substr(1);
    } else {
        opening = L"<" + tag + L">";
        closing = L"</" + tag + L">";
    }
    const std::size_t start = text.find(opening);
    if (start == std::wstring::npos) {
        return 0;
    }
    const std::size_t end = text.find(closing, start);
    const std::size_t valueStart = start + opening.size();
    // The second test keeps the unsigned length below from wrapping round.
    if (end == std::wstring::npos || end < valueStart) {
        return 0;
    }
    value = text.substr(valueStart, end - valueStart);
    return ToPosition(valueStart);
}

bool GetElementValue(const std::wstring& text, const std::wstring& firstName, const std::wstring& secondName,
                     std::wstring& value) {
    value.clear();
    if (secondName.empty()) {
        return ElementAfter(text, 0, firstName, value);
    }
    // The parent's name is searched as plain text, without brackets. In "<p><c>1</c></p>" with "p"
    // and "c" it is found at 1, the search for "<c>" starts at 2, and the value is "1".
    const std::size_t parent = text.find(firstName);
    if (parent == std::wstring::npos) {
        return false;
    }
    // From the end of the parent's name on, so that a child written right
    // after the parent's opening tag is found too.
    return ElementAfter(text, parent + firstName.size(), secondName, value);
}

// Tries the folder itself first and makes parents only when that fails. With only /a there, a path
// of /a/b/c and a budget of 5, the first try fails, the budget drops to 4, the recursive call
// makes /a/b, and the retry makes c.
bool CreateDirectoryPath(const std::wstring& path, int depthBudget) {
    const std::string native = setuptext::Native(path);
    if (::mkdir(native.c_str(), 0777) != 0) {
        if (errno == EEXIST) {
            return true;
        }
        while (::mkdir(native.c_str(), 0777) != 0) {
            if (depthBudget <= 0) {
                break;
            }
            --depthBudget;
            const std::size_t slash = path.find_last_of(L'/');
            // The recursive result is not needed, as the retry of mkdir shows whether the parent
            // is there now. Above the topmost folder the parent is an empty path, which mkdir
            // refuses, so the budget is what ends the recursion.
            CreateDirectoryPath(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash), depthBudget);
        }
    }
    return depthBudget > 0;
}

bool GetFileSizeByName(const std::wstring& path, std::uint64_t& size) {
    size = 0;
    struct stat info {};
    if (::stat(setuptext::Native(path).c_str(), &info) != 0) {
        return false;
    }
    // A folder or other special file succeeds with size 0. Links are followed, so the size is that
    // of the target.
    size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
}

bool CopyFileChunked(const std::wstring& source, const std::wstring& target, const std::atomic<bool>* cancel,
                     bool overwrite, const std::function<void(std::uint64_t)>& progress) {
    // The target is replaced either way: the copy deletes an existing one
    // before it writes, whatever the switch says.
    static_cast<void>(overwrite);
    // A null pointer means that the copy cannot be cancelled.
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    if (cancelled()) {
        return false;
    }
    return setupfiles::CopyRegularFile(setuptext::Native(source), setuptext::Native(target), false,
                                       [&](std::uint64_t chunk) {
                                           // Asked before the progress call, so a cancelled chunk
                                           // is not reported. A cancel that arrives during
                                           // PumpMessages is noticed when the next chunk comes.
                                           if (cancelled()) {
                                               return false;
                                           }
                                           if (progress) {
                                               progress(chunk);
                                           }
                                           CInstallActions::PumpMessages();
                                           return true;
                                       });
}

bool DeleteFolderTree(const std::wstring& path) {
    const std::string native = setuptext::Native(path);
    const win::Handle_t folder = OpenFolder(native);
    if (!folder.IsValid() || !DeleteContents(folder.Get())) {
        return false;
    }
    // Files that could not be deleted show here: rmdir fails on a folder that is not empty.
    return ::rmdir(native.c_str()) == 0;
}

// Deletes the tree only if each direct subfolder is named in the list. Files and links do not
// stand in the way, and deeper folders are not compared. With an empty list, a single subfolder is
// enough to prevent the deletion.
bool DeleteFolderTreeIfKnown(const std::wstring& path, const std::vector<std::wstring>& subFolders) {
    const win::Handle_t folder = OpenFolder(setuptext::Native(path));
    std::vector<Entry> entries;
    if (!folder.IsValid() || !ListEntries(folder.Get(), entries)) {
        return false;
    }
    for (const Entry& entry : entries) {
        if (entry.isFolder &&
            std::find(subFolders.begin(), subFolders.end(), setuptext::Wide(entry.name)) == subFolders.end()) {
            return false;
        }
    }
    return DeleteFolderTree(path);
}
