#pragma once
// The Palm desktop software as the Palm layer sees it: its three libraries
// and the ordinals the layer calls in them. The desktop lies outside the
// program; a stand-in (or a test's fake) is installed here. Without one the
// machine has no Palm desktop, exactly as when its libraries do not load.
//
// Each call keeps the library's own form: narrow text in the user's ANSI code
// page, caller's buffers with their size passed in (and the needed or written
// size passed back where the library does), and a signed 32-bit result.
// Nothing here is trusted by the layer: it checks every size and terminator.

#include <cstdint>
#include <string>

namespace plm {

class DesktopIntf_t {
public:
    virtual ~DesktopIntf_t() = default;

    // Whether a library loads: "CondMgr.dll" by its bare name (the system's
    // search order), the other two by a full path.
    virtual bool LoadsLibrary(const std::wstring& path) = 0;

    // Conduit manager.
    // 90: the full path of a file in the desktop's folder.
    virtual std::int32_t CondMgrGetDesktopPath(char* buffer, std::int32_t* size) = 0;
    // 64: whether a conduit of that creator code is registered.
    virtual std::int32_t CondMgrGetConduit(const char* creator) = 0;
    // 49: the conduit's folder inside a user folder.
    virtual std::int32_t CondMgrGetConduitFolder(const char* creator, char* buffer, std::int32_t* size) = 0;
    // 62: the conduit's file inside that folder.
    virtual std::int32_t CondMgrGetConduitFile(const char* creator, char* buffer, std::int32_t* size) = 0;

    // User data.
    // 101: the number of HotSync users.
    virtual std::uint16_t UserDataGetUserCount() = 0;
    // 102: the id of the user at a 0-based index.
    virtual std::int32_t UserDataGetUserId(std::uint16_t index, std::uint32_t* id) = 0;
    // 103: the user's name.
    virtual std::int32_t UserDataGetUserName(std::uint32_t id, char* buffer, std::int32_t* size) = 0;
    // 104: the user's subfolder.
    virtual std::int32_t UserDataGetUserFolder(std::uint32_t id, char* buffer, std::int32_t* size) = 0;
    // 105: the HotSync data root folder; a result above 0 is success.
    virtual std::int32_t UserDataGetRootFolder(char* buffer, std::int32_t* size) = 0;
    // 140: a conduit's string setting for the user.
    virtual std::int32_t UserDataGetSetting(std::uint32_t id, const char* conduit, const char* key, char* buffer,
                                            std::int32_t* size, const char* fallback) = 0;
    // 145: the id of the user of that name.
    virtual std::int32_t UserDataGetIdFromName(const char* name, std::uint32_t* id) = 0;
    // 150: the number of card slots the handheld reported.
    virtual std::int32_t UserDataGetSlotCount(std::uint32_t id, std::uint16_t* count) = 0;
    // 151: the slot references; count in: the array's length, out: filled.
    virtual std::int32_t UserDataGetSlotRefs(std::uint32_t id, std::uint32_t* refs, std::uint16_t* count) = 0;
    // 153: the four-character media type of the slot's card.
    virtual std::int32_t UserDataGetSlotMediaType(std::uint32_t id, std::uint32_t ref, std::uint32_t* type) = 0;
    // 154: the slot's name; -504 with the needed size when it does not fit.
    virtual std::int32_t UserDataGetSlotName(std::uint32_t id, std::uint32_t ref, char* buffer,
                                             std::uint32_t* size) = 0;

    // Install aide.
    // 103 / 106: queue for main memory / take a waiting file out.
    virtual std::int32_t InstAideQueue(const char* user, const char* path) = 0;
    virtual std::int32_t InstAideUnqueue(const char* user, const char* path) = 0;
    // 118 / 119: the same for the card in a slot.
    virtual std::int32_t InstAideQueueSlot(std::uint32_t id, std::uint32_t ref, const char* path) = 0;
    virtual std::int32_t InstAideUnqueueSlot(std::uint32_t id, std::uint32_t ref, const char* path) = 0;
};

// Result codes the layer gives a meaning to.
inline constexpr std::int32_t NoSlotResult = -529;
inline constexpr std::int32_t BufferTooSmallResult = -504;
inline constexpr std::int32_t FileWaitingResult = -512;

// The desktop the layer talks to from now on (not owned; null for none).
void SetDesktop(DesktopIntf_t* desktop);
DesktopIntf_t* GetDesktop();

}  // namespace plm
