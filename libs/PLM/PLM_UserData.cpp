/*
 * Answers questions about conduits and HotSync users by asking the installed desktop. A user's
 * name is first turned into an id, which then leads to the settings, the slots or the status path.
 * Callers of GetUserSettings share one table of Settings_t objects, but a setting's value is
 * fetched anew at each GetString. Without a desktop, the conduit check and the settings calls fail
 * with result -1.
 */
#include "PLM_UserData.h"

#include "PLM_Conduits.h"
#include "PLM_Desktop.h"
#include "PLM_Exception.h"
#include "PLM_PdaStatusFile.h"
#include "PLM_Utilities.h"

#include <map>
#include <memory>
#include <mutex>

namespace plm {

namespace {

constexpr std::int32_t SettingBufferSize = 260;

// Answers as a library that is not there would: its call fails.
constexpr std::int32_t NoLibrary = -1;

}  // namespace

// The conduit manager is asked during construction, so an object that exists means the conduit was
// registered at that moment.
Conduit_t::Conduit_t(const std::string& creator) : m_creator(creator) {
    DesktopIntf_t* desktop = GetDesktop();
    const std::int32_t result = desktop == nullptr ? NoLibrary : desktop->CondMgrGetConduit(creator.c_str());
    if (result != 0) {
        throw ConError_t(__FILE__, __LINE__, result);
    }
}

Conduit_t::~Conduit_t() = default;

std::optional<std::wstring> Settings_t::GetString(const std::string& conduit, const std::string& key) const {
    DesktopIntf_t* desktop = GetDesktop();
    if (desktop == nullptr) {
        throw Error_t(__FILE__, __LINE__, NoLibrary);
    }
    const std::wstring value = impl::ReadText(
        [&](char* buffer, std::int32_t* size) {
            return desktop->UserDataGetSetting(m_userId, conduit.c_str(), key.c_str(), buffer, size, "");
        },
        SettingBufferSize, [](std::int32_t result) { return result == 0; }, __FILE__, __LINE__);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

Settings_t& GetUserSettings(const std::wstring& userName) {
    DesktopIntf_t* desktop = GetDesktop();
    std::uint32_t id = 0;
    const std::int32_t result =
        desktop == nullptr ? NoLibrary : desktop->UserDataGetIdFromName(ToLibraryText(userName).c_str(), &id);
    // An unknown name is refused before the table is touched, so it leaves no entry under id 0.
    if (result != 0) {
        throw Error_t(__FILE__, __LINE__, result);
    }
    // Built on first use and kept to the end, so references stay valid.
    static std::mutex lock;
    // The key is the id, not the name, and the table owns the objects: callers must not delete
    // what they get.
    static std::map<std::uint32_t, std::unique_ptr<Settings_t>> settings;
    const std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<Settings_t>& entry = settings[id];
    if (!entry) {
        entry = std::make_unique<Settings_t>(id);
    }
    return *entry;
}

std::vector<std::wstring> GetUserStorageLocations(const std::wstring& user) {
    std::vector<std::wstring> names;
    // The map is keyed by name, which gives the ascending order and one entry for each name.
    for (const auto& [name, ref] : GetUserSlots(user)) {
        names.push_back(name);
    }
    return names;
}

std::wstring GetTrackConduitFileName(const std::wstring& user) {
    return GetUserSettings(user).GetString(TrackConduitName, "FileName").value_or(std::wstring());
}

std::wstring GetPdaStatusFilePath(const std::wstring& user) { return GetPdaStatusPath(GetUserId(user)); }

}  // namespace plm
