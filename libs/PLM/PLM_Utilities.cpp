/*
 * Turns the desktop's calls with buffers and result codes into strings, maps and exceptions. Text
 * is read by ReadText or SlotName, which pass a zeroed buffer and its size, judge the result, and
 * then insist on a terminator inside the buffer. GetUsers and IsConduitInstalled swallow the
 * layer's failures, while the other lookups pass them on. Both kinds of install share Queue, which
 * deals with a file that is already waiting.
 */
#include "PLM_Utilities.h"

#include "GLO_String.h"
#include "PLM_Desktop.h"
#include "PLM_Exception.h"
#include "PLM_Libraries.h"
#include "PLM_UserData.h"
#include "WIN_Encoding.h"
#include "WIN_HostPath.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plm {

namespace {

// A HotSync user name holds up to 20 characters. The library writes them in
// the user's code page, where one may take up to four bytes: the buffer is
// sized by characters, so a name is never cut inside one.
constexpr std::int32_t NameCharacters = 20;
constexpr std::int32_t MaxBytesPerCharacter = 4;
// The extra byte is for the terminator: 20 * 4 + 1 = 81.
constexpr std::int32_t NameBufferSize = NameCharacters * MaxBytesPerCharacter + 1;
constexpr std::int32_t kUtilityPathBufferSize = 260;
constexpr std::uint32_t SlotNameBufferSize = 256;
// No slot name is longer: a larger reported size is a damaged answer, not
// an allocation to make.
constexpr std::uint32_t MaxSlotNameSize = 64 * 1024;

// Card slots that stand for the emulator and for the handheld's own memory.
constexpr std::uint32_t FourCc(const char (&code)[5]) {
    // The step through uint8_t keeps a negative char from spreading its sign into the higher
    // bytes. The first character lands in the top byte: "pose" gives 0x706F7365.
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
constexpr std::uint32_t EmulatorMedia = FourCc("pose");
constexpr std::uint32_t PseudoMedia = FourCc("pnps");

DesktopIntf_t& CheckedDesktop() {
    DesktopIntf_t* desktop = GetDesktop();
    if (desktop == nullptr) {
        throw PalmMissing_t(__FILE__, __LINE__);
    }
    return *desktop;
}

// For calls whose positive results also mean success, such as the user's name and subfolder;
// Check, in contrast, accepts 0 alone.
bool IsNotNegative(std::int32_t result) { return result >= 0; }

void Check(std::int32_t result, const char* file, unsigned line) {
    if (result != 0) {
        throw Error_t(file, line, result);
    }
}

// The text up to its zero, which must lie inside the buffer.
std::wstring TerminatedText(const std::vector<char>& buffer, const char* file, unsigned line) {
    // The search stops at the buffer's end, so an answer without a terminator is raised as
    // BufferTooSmallResult and never read beyond the buffer.
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    if (end == buffer.end()) {
        throw Error_t(file, line, BufferTooSmallResult);
    }
    return FromLibraryText(std::string(buffer.begin(), end));
}

std::uint16_t SlotCount(std::uint32_t userId, bool noSlotIsEmpty) {
    std::uint16_t count = 0;
    const std::int32_t result = CheckedDesktop().UserDataGetSlotCount(userId, &count);
    // "No slot" becomes a plain 0 only if the count was left at 0 and the caller asked for it.
    // GetUserSlots does and returns an empty map; GetSlotByName does not and gets an Error_t with
    // -529.
    if (result == NoSlotResult && count == 0 && noSlotIsEmpty) {
        return 0;
    }
    Check(result, __FILE__, __LINE__);
    return count;
}

// The references as far as the library filled the array.
std::vector<std::uint32_t> SlotRefs(std::uint32_t userId, std::uint16_t count) {
    std::vector<std::uint32_t> refs(count, 0);
    std::uint16_t filled = count;
    Check(CheckedDesktop().UserDataGetSlotRefs(userId, refs.data(), &filled), __FILE__, __LINE__);
    // The list can only shrink here: with room for 4, a reported 2 leaves 2 and a reported 9
    // leaves 4.
    refs.resize(std::min(filled, count));
    return refs;
}

// Read into 256 bytes; when the library answers that it needs more, once more
// with the size it reported.
std::wstring SlotName(std::uint32_t userId, std::uint32_t ref) {
    std::vector<char> buffer(SlotNameBufferSize, '\0');
    std::uint32_t size = SlotNameBufferSize;
    std::int32_t result = CheckedDesktop().UserDataGetSlotName(userId, ref, buffer.data(), &size);
    if (result == BufferTooSmallResult) {
        // A retry needs a size from 257 to 65536. A size that already fitted contradicts the
        // answer, and calling again with it would change nothing.
        if (size <= buffer.size() || size > MaxSlotNameSize) {
            throw Error_t(__FILE__, __LINE__, result);
        }
        buffer.assign(size, '\0');
        // There is no third try: if the name still does not fit, the check below throws.
        result = CheckedDesktop().UserDataGetSlotName(userId, ref, buffer.data(), &size);
    }
    Check(result, __FILE__, __LINE__);
    return TerminatedText(buffer, __FILE__, __LINE__);
}

// Queue; a file of that name already waiting is taken out once and the file
// queued again.
void Queue(const std::function<std::int32_t()>& queue, const std::function<std::int32_t()>& unqueue) {
    // The refusal is handled once. If the waiting file cannot be taken out, nothing is queued
    // again, and a second refusal is thrown whatever its code.
    const std::int32_t result = queue();
    if (result == FileWaitingResult) {
        Check(unqueue(), __FILE__, __LINE__);
        Check(queue(), __FILE__, __LINE__);
        return;
    }
    Check(result, __FILE__, __LINE__);
}

}  // namespace

std::string ToLibraryText(const std::wstring& text) { return glo::WStringToNarrow(text, win::UserAnsiCodePage()); }

std::string ToLibraryPath(const std::wstring& path) { return win::HostPath(path).string(); }

std::wstring FromLibraryText(const std::string& text) {
    return glo::NarrowToWide(text, win::UserAnsiCodePage(), true);
}

namespace impl {

// The caller supplies the success test because the libraries differ: some calls succeed with 0,
// some with anything not negative, one only above 0. The size passed back is ignored, as the
// text's length comes from its terminator. File and line are the caller's, so the error points to
// the call that failed.
std::wstring ReadText(const std::function<std::int32_t(char*, std::int32_t*)>& call, std::int32_t bufferSize,
                      const std::function<bool(std::int32_t)>& succeeded, const char* file, unsigned line) {
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize), '\0');
    std::int32_t size = bufferSize;
    const std::int32_t result = call(buffer.data(), &size);
    if (!succeeded(result)) {
        throw Error_t(file, line, result);
    }
    return TerminatedText(buffer, file, line);
}

}  // namespace impl

std::map<std::wstring, std::uint32_t> GetUsers() {
    std::map<std::wstring, std::uint32_t> users;
    try {
        DesktopIntf_t& desktop = CheckedDesktop();
        const std::uint16_t count = desktop.UserDataGetUserCount();
        for (std::uint16_t index = 0; index < count; ++index) {
            std::uint32_t id = 0;
            if (desktop.UserDataGetUserId(index, &id) < 0) {
                continue;
            }
            // The inner handler drops one user whose name cannot be read and goes on with the
            // next. The outer one covers a missing desktop, which gives an empty map.
            try {
                const std::wstring name = impl::ReadText(
                    [&](char* buffer, std::int32_t* size) { return desktop.UserDataGetUserName(id, buffer, size); },
                    NameBufferSize, IsNotNegative, __FILE__, __LINE__);
                users[name] = id;
            } catch (const Error_t&) {
            }
        }
    } catch (const Exception_t&) {
    }
    return users;
}

std::uint32_t GetUserId(const std::wstring& userName) {
    // Built only for its check, so a missing library is raised by its own exception before the
    // lookup starts.
    const Libraries_t libraries;
    std::uint32_t id = 0;
    Check(CheckedDesktop().UserDataGetIdFromName(ToLibraryText(userName).c_str(), &id), __FILE__, __LINE__);
    return id;
}

std::wstring GetHotSyncRootFolder() {
    const Libraries_t libraries;
    // Here 0 is a failure too, unlike in the other calls.
    return impl::ReadText([](char* buffer, std::int32_t* size) { return CheckedDesktop().UserDataGetRootFolder(buffer, size); },
                          kUtilityPathBufferSize, [](std::int32_t result) { return result > 0; }, __FILE__, __LINE__);
}

std::wstring GetUserFolder(std::uint32_t userId) {
    const Libraries_t libraries;
    const std::wstring subfolder = impl::ReadText(
        [&](char* buffer, std::int32_t* size) { return CheckedDesktop().UserDataGetUserFolder(userId, buffer, size); },
        kUtilityPathBufferSize, IsNotNegative, __FILE__, __LINE__);
    // No separator is added, so one of the two parts has to bring it.
    return GetHotSyncRootFolder() + subfolder;
}

std::map<std::wstring, std::uint32_t> GetUserSlots(const std::wstring& userName) {
    std::uint32_t id = 0;
    // No Libraries_t is built here, unlike in GetUserId; only the null desktop is caught, so the
    // caller checks the libraries beforehand.
    Check(CheckedDesktop().UserDataGetIdFromName(ToLibraryText(userName).c_str(), &id), __FILE__, __LINE__);
    std::map<std::wstring, std::uint32_t> slots;
    const std::uint16_t count = SlotCount(id, true);
    if (count == 0) {
        return slots;
    }
    for (std::uint32_t ref : SlotRefs(id, count)) {
        std::uint32_t type = 0;
        Check(CheckedDesktop().UserDataGetSlotMediaType(id, ref, &type), __FILE__, __LINE__);
        // Tested before the name is read, so a bad name on such a slot cannot fail the whole list.
        if (type == EmulatorMedia || type == PseudoMedia) {
            continue;
        }
        // Of two slots with the same name, the later reference replaces the earlier.
        slots[SlotName(id, ref)] = ref;
    }
    return slots;
}

std::uint32_t GetSlotByName(std::uint32_t userId, const std::wstring& slotName) {
    const std::uint16_t count = SlotCount(userId, false);
    if (count == 0) {
        throw Exception_t(__FILE__, __LINE__);
    }
    bool found = false;
    std::uint32_t wanted = 0;
    // The loop runs to the end, so the last slot of that name wins, as in GetUserSlots. Media
    // types are not looked at, so an emulator slot can match as well.
    for (std::uint32_t ref : SlotRefs(userId, count)) {
        if (SlotName(userId, ref) == slotName) {
            wanted = ref;
            found = true;
        }
    }
    if (!found) {
        throw Exception_t(__FILE__, __LINE__);
    }
    return wanted;
}

void QueueInstall(const std::wstring& userName, const std::wstring& path) {
    // Both strings must outlive Queue, since its two callbacks hand their raw pointers to the
    // library, possibly three times in all.
    const std::string user = ToLibraryText(userName);
    const std::string file = ToLibraryPath(path);
    Queue([&] { return CheckedDesktop().InstAideQueue(user.c_str(), file.c_str()); },
          [&] { return CheckedDesktop().InstAideUnqueue(user.c_str(), file.c_str()); });
}

void QueueSlotInstall(std::uint32_t userId, std::uint32_t slotRef, const std::wstring& path) {
    const std::string file = ToLibraryPath(path);
    Queue([&] { return CheckedDesktop().InstAideQueueSlot(userId, slotRef, file.c_str()); },
          [&] { return CheckedDesktop().InstAideUnqueueSlot(userId, slotRef, file.c_str()); });
}

bool IsConduitInstalled(const std::string& creator) {
    try {
        const Conduit_t conduit(creator);
        return true;
    } catch (const ConError_t&) {
        // ConError_t does not derive from Exception_t, so it needs a handler of its own. It also
        // arrives when no desktop is installed.
        return false;
    } catch (const Exception_t&) {
        return false;
    }
}

}  // namespace plm
