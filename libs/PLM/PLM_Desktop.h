#pragma once
// The Palm desktop software as the Palm layer sees it: its three libraries,
// the HotSync users, the conduit manager's registrations and the user data
// library's answers. The desktop lies outside the program; a stand-in (or a
// test's fake) is installed here. Without one the machine has no Palm
// desktop, exactly as when its libraries do not load.
//
// Library calls answer a result code, 0 for success, as the desktop's own
// libraries do; the layer turns other codes into plm::Error_t.

#include <cstdint>
#include <string>
#include <vector>

namespace plm {

class DesktopIntf_t {
public:
    virtual ~DesktopIntf_t() = default;

    // "CondMgr.dll", "UserData.dll" or "InstAide.dll".
    virtual bool HasLibrary(const std::wstring& name) = 0;
    virtual std::vector<std::wstring> GetUserNames() = 0;
    // Whether the conduit manager knows a conduit of this creator id.
    virtual bool IsConduitRegistered(const std::string& creator) = 0;
    // The names of the user's storage locations on the handheld, any order.
    virtual std::int32_t GetStorageLocations(const std::wstring& user, std::vector<std::wstring>& names) = 0;
    // A value of a conduit's settings for the user ("TrackConduit",
    // "FileName").
    virtual std::int32_t GetConduitSetting(const std::wstring& user, const std::wstring& conduit,
                                           const std::wstring& name, std::wstring& value) = 0;
    // Where the user's PDA status file lies.
    virtual std::int32_t GetStatusFilePath(const std::wstring& user, std::wstring& path) = 0;
};

// The desktop the layer talks to from now on (not owned; null for none).
void SetDesktop(DesktopIntf_t* desktop);
DesktopIntf_t* GetDesktop();

}  // namespace plm
