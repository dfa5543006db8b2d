// The map reader's file hooks for the programs: reads, seeks and windows over
// fil::FilePtr_t, subfiles of a maps database and plain files of a folder.
//
// A failed file operation becomes the hook's failure answer; a medium whose
// disk the user will not insert, a translated structured exception and a
// failed assertion travel on through the reader to its caller.

#include "FIL_File.h"
#include "FIL_MediaUnavailable.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "MPL_MdbHooks.h"
#include "WIN_HostPath.h"
#include "WIN_StructuredException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace mpl {

namespace {

// Runs a file operation; passOnMedia says whether a refused disk reaches the
// caller or becomes the failure answer.
template <typename Result_t, typename Operation_t>
Result_t Guarded(Result_t failure, bool passOnMedia, Operation_t operation) {
    try {
        return operation();
    } catch (const glo::Assert_t&) {
        throw;
    } catch (const win::StructuredException_t&) {
        throw;
    } catch (const fil::MediaUnavailable_t&) {
        if (passOnMedia) {
            throw;
        }
        return failure;
    } catch (const glo::Exception_t&) {
        return failure;
    }
}

// A plain file is named by one component of its folder: the reader's own
// names and the file names a family's settings give (a traffic subfile
// "Coast-Traffic.trf" among them). A name that could reach outside the folder
// is refused rather than opened.
bool IsPlainName(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > 255 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    return true;
}

// Only a regular file is read: looked at through a descriptor opened without
// waiting, for a pipe put in a file's place would stop its reader for good.
bool IsRegularFile(const std::wstring& path) {
    const int fd = ::open(win::HostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace

bool MdbFileIsOpen(fil::FilePtr_t file) { return !file.IsNull(); }

int MdbFileClose(fil::FilePtr_t* file) {
    if (file == nullptr || file->IsNull()) {
        return 1;
    }
    *file = fil::FilePtr_t();
    return 0;
}

int MdbFileRead(fil::FilePtr_t file, std::int32_t offset, void* buffer, std::uint32_t length) {
    if (file.IsNull()) {
        return 1;
    }
    return Guarded(1, true, [&] {
        if (offset >= 0) {
            file->Seek(static_cast<std::uint32_t>(offset));
        }
        return file->Read(buffer, length) == length ? 0 : 1;
    });
}

std::int32_t MdbFileSeek(fil::FilePtr_t file, std::int32_t offset, std::int32_t origin) {
    if (file.IsNull() || origin < 0 || origin > 2 || (origin != 1 && offset < 0)) {
        return -1;
    }
    return Guarded<std::int32_t>(-1, true, [&] {
        std::int64_t target = offset;
        if (origin == 1) {
            target += file->Tell();
        } else if (origin == 2) {
            target = std::int64_t(file->GetSize()) - offset;
        }
        if (target < 0 || target > 0x7FFFFFFF) {
            return std::int32_t(-1);
        }
        file->Seek(static_cast<std::uint32_t>(target));
        return static_cast<std::int32_t>(file->Tell());
    });
}

std::int32_t MdbFileTell(fil::FilePtr_t file) {
    if (file.IsNull()) {
        return 0;
    }
    return Guarded<std::int32_t>(0, true, [&] { return static_cast<std::int32_t>(file->Tell()); });
}

int MdbFilePeek(fil::FilePtr_t file, const std::uint8_t** window, std::uint32_t* index) {
    *window = nullptr;
    if (file.IsNull()) {
        return 0;
    }
    return Guarded(0, true, [&] {
        const std::uint8_t* data = nullptr;
        const std::uint32_t n = file->GetReadWindow(data, index);
        *window = data;
        return static_cast<int>(n);
    });
}

int MdbOpenSubfile(MapImageRef_t image, fil::FilePtr_t* file, const char* name) {
    if (file == nullptr || !file->IsNull() || name == nullptr || image.database.IsNull()) {
        return 1;
    }
    return Guarded(1, true, [&] {
        const std::wstring wide = glo::CStringToWide(name, glo::AsciiCodePage);
        if (!image.database->HasFile(wide)) {
            return 1;
        }
        *file = image.database->OpenFile(wide);
        return 0;
    });
}

int MdbOpenPlainFile(MapImageRef_t image, fil::FilePtr_t* file, const char* name) {
    if (file == nullptr || !file->IsNull() || name == nullptr || !IsPlainName(name)) {
        return 1;
    }
    return Guarded(1, false, [&] {
        const std::wstring path = image.folder + glo::CStringToWide(name, glo::AsciiCodePage);
        if (!IsRegularFile(path)) {
            return 1;
        }
        *file = fil::FilePtr_t(new fil::File_t(path, 0, 0));
        return 0;
    });
}

bool MdbIsPackaged(const char* /*name*/, MapImageRef_t image) { return image.database->IsPackaged(); }

bool MdbAppendDirection(MDB_work_area_tag_type* work_area, const MDB_line_type* item, char* text, std::uint32_t size,
                        std::uint32_t /*unused*/) {
    // The compass letters are ASCII in every code page of the maps.
    return MDB_label_append_direction_letter(work_area, item, text, size) == 1;
}

}  // namespace mpl
