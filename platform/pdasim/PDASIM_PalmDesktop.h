#pragma once
// The simulated Palm desktop: the desktop's library folder, its registered
// conduits, the HotSync users with their card slots and conduit settings,
// and the install queues of the next HotSync, all kept in a folder. It
// answers the Palm layer's library calls (plm::DesktopIntf_t) from there and
// is edited by the tests and the pdasim tool. No handheld is ever reached.
//
// Folder ($VORLIX_PDA_DIR/palm, else $XDG_DATA_HOME/vorlix/pda/palm):
//   desktop/CondMgr.dll, UserData.dll, InstAide.dll   a marker per library
//   desktop/HotSync.exe                               the file the desktop names
//   conduits            creator TAB folder TAB file, a line per conduit
//   users               id TAB name TAB subfolder, a line per user, in index order
//   slots/<id>          ref TAB media type (4 letters) TAB name; none: no slot reported
//   settings/<id>       conduit TAB key TAB value
//   faults              key TAB answer (see SetFault)
//   hotsync/            the HotSync root; a user's queue is <subfolder>/Install/,
//                       a card's is <subfolder>/Install/Slot<ref>/, each with
//                       .withdrawn/ for files taken out until replaced and
//                       .staging/ for copies not yet whole

#include "PLM_Desktop.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdasim {

// $VORLIX_PDA_DIR, else $XDG_DATA_HOME/vorlix/pda, else
// ~/.local/share/vorlix/pda.
std::filesystem::path PdaFolder();

struct PalmUser_t {
    std::uint32_t id = 0;
    std::string name;
    std::string subfolder;
};

struct PalmSlot_t {
    std::uint32_t ref = 0;
    std::string mediaType;  // four letters
    std::string name;
};

class PalmDesktop_t : public plm::DesktopIntf_t {
public:
    // The desktop in PdaFolder()/palm, or in that folder.
    PalmDesktop_t();
    explicit PalmDesktop_t(std::filesystem::path folder);

    const std::filesystem::path& GetFolder() const { return m_folder; }
    std::filesystem::path GetHotSyncRoot() const { return m_folder / "hotsync"; }

    // Editing. Install writes the three library markers; RemoveLibrary takes
    // one away ("UserData.dll").
    void Install() const;
    void RemoveLibrary(const std::string& name) const;
    void RegisterConduit(const std::string& creator, const std::string& folder, const std::string& file) const;
    void AddUser(const PalmUser_t& user) const;
    // The slots the handheld reported; std::nullopt: none reported at all.
    void SetSlots(std::uint32_t userId, const std::optional<std::vector<PalmSlot_t>>& slots) const;
    void SetSetting(std::uint32_t userId, const std::string& conduit, const std::string& key,
                    const std::string& value) const;
    // A fault on request, by key: "<library>.<ordinal>" or
    // "<library>.<ordinal>.<index, id or ref>", library one of condmgr,
    // userdata, instaide. The answer is a result code ("-523"),
    // "unterminated" (the buffer filled without its zero) or "size:<n>"
    // (-504 with n as the needed size). The key "hotsync.room" gives the
    // bytes the HotSync folder's disk has room for. An empty answer clears
    // the fault.
    void SetFault(const std::string& key, const std::string& answer) const;
    // What waits in a queue: file names, ascending.
    std::vector<std::string> GetQueue(const std::string& subfolder) const;
    std::vector<std::string> GetSlotQueue(const std::string& subfolder, std::uint32_t ref) const;

    std::vector<PalmUser_t> GetUsers() const;

    // plm::DesktopIntf_t
    bool LoadsLibrary(const std::wstring& path) override;
    std::int32_t CondMgrGetDesktopPath(char* buffer, std::int32_t* size) override;
    std::int32_t CondMgrGetConduit(const char* creator) override;
    std::int32_t CondMgrGetConduitFolder(const char* creator, char* buffer, std::int32_t* size) override;
    std::int32_t CondMgrGetConduitFile(const char* creator, char* buffer, std::int32_t* size) override;
    std::uint16_t UserDataGetUserCount() override;
    std::int32_t UserDataGetUserId(std::uint16_t index, std::uint32_t* id) override;
    std::int32_t UserDataGetUserName(std::uint32_t id, char* buffer, std::int32_t* size) override;
    std::int32_t UserDataGetUserFolder(std::uint32_t id, char* buffer, std::int32_t* size) override;
    std::int32_t UserDataGetRootFolder(char* buffer, std::int32_t* size) override;
    std::int32_t UserDataGetSetting(std::uint32_t id, const char* conduit, const char* key, char* buffer,
                                    std::int32_t* size, const char* fallback) override;
    std::int32_t UserDataGetIdFromName(const char* name, std::uint32_t* id) override;
    std::int32_t UserDataGetSlotCount(std::uint32_t id, std::uint16_t* count) override;
    std::int32_t UserDataGetSlotRefs(std::uint32_t id, std::uint32_t* refs, std::uint16_t* count) override;
    std::int32_t UserDataGetSlotMediaType(std::uint32_t id, std::uint32_t ref, std::uint32_t* type) override;
    std::int32_t UserDataGetSlotName(std::uint32_t id, std::uint32_t ref, char* buffer, std::uint32_t* size) override;
    std::int32_t InstAideQueue(const char* user, const char* path) override;
    std::int32_t InstAideUnqueue(const char* user, const char* path) override;
    std::int32_t InstAideQueueSlot(std::uint32_t id, std::uint32_t ref, const char* path) override;
    std::int32_t InstAideUnqueueSlot(std::uint32_t id, std::uint32_t ref, const char* path) override;

private:
    using Lines_t = std::vector<std::vector<std::string>>;
    Lines_t ReadLines(const std::filesystem::path& file) const;
    void WriteLines(const std::filesystem::path& file, const Lines_t& lines) const;
    std::optional<std::string> Fault(const std::string& key) const;
    std::optional<PalmUser_t> FindUser(std::uint32_t id) const;
    std::optional<std::vector<PalmSlot_t>> ReadSlots(std::uint32_t id) const;
    std::optional<std::vector<std::string>> FindConduit(const std::string& creator) const;
    // Copies text into a caller's buffer as the libraries do, or answers the
    // fault asked for under key.
    std::int32_t Answer(const std::string& key, const std::string& text, char* buffer, std::int32_t* size,
                        std::int32_t success = 0) const;
    std::int32_t Copy(const char* path, const std::filesystem::path& target) const;
    std::int32_t Enqueue(const std::filesystem::path& user, const std::filesystem::path& queue, const char* path,
                         const std::string& key) const;
    std::int32_t Dequeue(const std::filesystem::path& queue, const char* path) const;

    std::filesystem::path m_folder;
};

}  // namespace pdasim
