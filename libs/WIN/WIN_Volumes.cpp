// The lock test of removable volumes. A volume cannot be locked while files
// on it are open, so the test looks for open files (and working folders) of
// the processes it may see in /proc.

#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "impl/WIN_Folders.h"
#include "impl/WIN_Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace win {

namespace {

// A flag file that is missing or empty yields no character and so counts as not set.
bool ReadsOne(const std::string& path) {
    std::ifstream in(path);
    char c = 0;
    return in.get(c) && c == '1';
}

// stat follows links, so for an entry such as /proc/12/fd/3 this tests the file behind the link,
// not /proc itself. A path that cannot be read counts as not on the device.
bool OnDevice(const std::string& path, dev_t device) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_dev == device;
}

// Digits only: this drops ".", ".." and names such as "self" from a /proc listing. An empty name
// is no number.
bool IsNumber(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (!std::isdigit(static_cast<unsigned char>(*c))) {
            return false;
        }
    }
    return *name != '\0';
}

// The working folder is tested first because it needs no listing; then the first open descriptor
// on the device settles the answer.
bool ProcessUses(const std::string& process, dev_t device) {
    if (OnDevice(process + "/cwd", device)) {
        return true;
    }
    DIR* descriptors = ::opendir((process + "/fd").c_str());
    if (descriptors == nullptr) {
        return false;  // another user's process, or gone
    }
    bool uses = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        if (IsNumber(entry->d_name) && OnDevice(process + "/fd/" + entry->d_name, device)) {
            uses = true;
            break;
        }
    }
    ::closedir(descriptors);
    return uses;
}

dev_t DeviceOf(const std::wstring& path) {
    struct stat info {};
    if (::stat(impl::NativePath(path).c_str(), &info) != 0) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
    return info.st_dev;
}

}  // namespace

namespace impl {

// For device 8:1 the first path is /sys/dev/block/8:1/removable. That folder is a link into the
// disk's own folder, so ".." leads from the partition to the disk.
bool IsRemovableVolume(dev_t device) {
    const std::string block =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // A partition's flag is its disk's.
    return ReadsOne(block + "/removable") || ReadsOne(block + "/../removable");
}

bool IsVolumeInUse(dev_t device) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    bool inUse = false;
    while (const dirent* entry = ::readdir(processes)) {
        if (IsNumber(entry->d_name) && ProcessUses(std::string("/proc/") + entry->d_name, device)) {
            inUse = true;
            break;
        }
    }
    ::closedir(processes);
    return inUse;
}

// Volumes that are not removable pass untested. Otherwise the test repeats to give other programs
// time to close their files: with 4 tries and 500 ms, a volume that stays in use ends in
// ErrorAccessDenied after about two seconds.
void TestVolumeLock(dev_t device, bool removable, int tries, unsigned waitMilliseconds) {
    if (!removable) {
        return;
    }
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (!IsVolumeInUse(device)) {
            return;  // locked and unlocked again at once
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMilliseconds));
    }
    throw Error_t(__FILE__, __LINE__, ErrorAccessDenied);
}

}  // namespace impl

void TestVolumeLock(const std::wstring& drive) {
    const dev_t device = DeviceOf(drive);
    impl::TestVolumeLock(device, impl::IsRemovableVolume(device), 4, 500);
}

void TestVolumeLockOfPath(const std::wstring& path) {
    struct stat info {};
    // A file still to be created has no device yet, so its folder is tested: "/media/usb/new.txt"
    // gives "/media/usb/". A bare name has no "/", so npos + 1 wraps to 0, the text becomes empty
    // and the current folder is used.
    const std::wstring target = ::stat(impl::NativePath(path).c_str(), &info) == 0
                                    ? path
                                    : path.substr(0, path.find_last_of(L'/') + 1);
    TestVolumeLock(target.empty() ? std::wstring(L".") : target);
}

}  // namespace win
