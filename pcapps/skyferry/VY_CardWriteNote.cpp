#include "VY_CardWriteNote.h"

#include "WIN_HostPath.h"
#include "WIN_Utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vy {

namespace {

std::filesystem::path NotePath() {
    return win::HostPath(win::GetMakerAppDataFolder(win::ApplicationInfo_t::Get().GetProductName()) +
                         L"Unfinished card write");
}

}  // namespace

CardWriteNote_t::CardWriteNote_t() {
    try {
        const std::filesystem::path path = NotePath();
        const int note = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (note >= 0) {
            // On the disk before the card is touched: a machine that goes
            // down in the middle of the write keeps it.
            ::fsync(note);
            ::close(note);
            const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0) {
                ::fsync(folder);
                ::close(folder);
            }
        }
    } catch (...) {
        // The write goes on without its note.
    }
}

CardWriteNote_t::~CardWriteNote_t() {
    if (m_kept) {
        return;
    }
    try {
        ::unlink(NotePath().c_str());
    } catch (...) {
        // A note left behind tells the next start too much, never too little.
    }
}

namespace {

// Only a file of the user's own is the note.
bool IsNote(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

bool HasCardWriteNote() {
    try {
        return IsNote(NotePath());
    } catch (...) {
        return false;
    }
}

void RemoveCardWriteNote() {
    try {
        const std::filesystem::path path = NotePath();
        if (IsNote(path)) {
            ::unlink(path.c_str());
        }
    } catch (...) {
        // Left behind, it tells the next start too much, never too little.
    }
}

}  // namespace vy
