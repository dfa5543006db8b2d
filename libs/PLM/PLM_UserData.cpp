#include "PLM_UserData.h"

#include "PLM_Desktop.h"
#include "PLM_Exception.h"

#include <algorithm>

namespace plm {

namespace {

// The length of the settings buffer, terminating zero included.
constexpr std::size_t SettingBufferLength = 260;

// Answers as a library that is not there would: its call fails.
constexpr std::int32_t NoLibrary = -1;

DesktopIntf_t* Desktop() { return GetDesktop(); }

void Check(std::int32_t result, const char* file, unsigned line) {
    if (result != 0) {
        throw Error_t(file, line, result);
    }
}

}  // namespace

Conduit_t::Conduit_t(const std::string& creator) : m_creator(creator) {
    DesktopIntf_t* desktop = Desktop();
    if (desktop == nullptr || !desktop->IsConduitRegistered(creator)) {
        throw ConError_t(__FILE__, __LINE__);
    }
}

std::vector<std::wstring> GetUserStorageLocations(const std::wstring& user) {
    std::vector<std::wstring> names;
    DesktopIntf_t* desktop = Desktop();
    Check(desktop == nullptr ? NoLibrary : desktop->GetStorageLocations(user, names), __FILE__, __LINE__);
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring GetTrackConduitFileName(const std::wstring& user) {
    std::wstring value;
    DesktopIntf_t* desktop = Desktop();
    Check(desktop == nullptr ? NoLibrary : desktop->GetConduitSetting(user, L"TrackConduit", L"FileName", value),
          __FILE__, __LINE__);
    if (value.size() >= SettingBufferLength) {
        value.resize(SettingBufferLength - 1);
    }
    return value;
}

std::wstring GetPdaStatusFilePath(const std::wstring& user) {
    std::wstring path;
    DesktopIntf_t* desktop = Desktop();
    Check(desktop == nullptr ? NoLibrary : desktop->GetStatusFilePath(user, path), __FILE__, __LINE__);
    return path;
}

}  // namespace plm
