/*
 * Creates folders on the handheld, asks it for free space and turns byte counts into display
 * texts. Folder calls go straight to the remote API and throw on real failures, while the free
 * space query goes through Invoke and turns an Error_t into an empty result.
 */
#include "PPD_Utilities.h"

#include "PPD_CommandStream.h"
#include "PPD_Device.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "PPD_RemoteApi.h"
#include "GLO_Exception.h"
#include "WIN_Utilities.h"

#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace ppd {

namespace {
constexpr std::uint32_t ErrorAlreadyExists = 183;
}

bool CreateDirectory(const std::wstring& path) {
    GLO_ASSERT(!path.empty());
    RemoteApiIntf_t* api = GetRemoteApi();
    if (api == nullptr) {
        throw InitializationError_t(__FILE__, __LINE__, Connection_t::Instance().GetName());
    }
    if (api->CeCreateDirectory(path)) {
        return true;
    }
    const std::uint32_t error = api->GetLastError();
    // An existing folder is a normal outcome, which lets CreatePath walk through the parents that
    // are already there.
    if (error == ErrorAlreadyExists) {
        return false;
    }
    throw Error_t(__FILE__, __LINE__, Connection_t::Instance().GetName(), error);
}

bool CreatePath(const std::wstring& path) {
    constexpr const wchar_t* Separators = L"\\/";
    // Starting past a leading separator avoids an empty first folder name, which CreateDirectory
    // asserts against. "\A\B" starts at 1 and creates "\A", then "\A\B"; "A\B" starts at its
    // separator and creates "A", then "A\B".
    std::size_t position = !path.empty() && (path[0] == L'\\' || path[0] == L'/') ? 1 : path.find_first_of(Separators);
    if (position == std::wstring::npos) {
        return false;
    }
    bool created = false;
    while (position < path.size()) {
        const std::size_t separator = path.find_first_of(Separators, position);
        // The call stands left of the || so that it still runs for deeper folders once created is
        // true.
        created = CreateDirectory(path.substr(0, separator)) || created;
        if (separator == std::wstring::npos) {
            break;
        }
        position = separator + 1;
    }
    return created;
}

glo::Optional_t<std::uint64_t> GetDiskFreeSpace(const std::wstring& folder) {
    // The path goes as UTF-16 code units without a terminator.
    std::vector<std::uint8_t> units(folder.size() * 4 + 2);
    PutUtf16Field(units.data(), units.size() / 2, folder);
    std::size_t used = 0;
    // Counts the bytes before the first zero unit, so "AB" sends 4 of the 10 bytes allocated.
    while (used + 1 < units.size() && (units[used] != 0 || units[used + 1] != 0)) {
        used += 2;
    }
    std::vector<std::uint8_t> reply(8);
    try {
        if (Invoke(LinkLibraryFile, "GetDiskFreeSpace", units.data(), used, reply) != 8) {
            return glo::Optional_t<std::uint64_t>();
        }
    } catch (const Error_t&) {
        return glo::Optional_t<std::uint64_t>();
    }
    std::uint64_t free = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // The reply is little-endian: bytes 00 04 followed by six zeros give 1024.
        free |= static_cast<std::uint64_t>(reply[i]) << (8 * i);
    }
    return glo::Optional_t<std::uint64_t>(free);
}

std::wstring FormatByteCount(std::uint64_t bytes) {
    // Adding 512 rounds to the nearest kilobyte: 1023487 bytes give 999 KB, while 1023488 give
    // 1000 and so show as 0.98 MB.
    const std::uint64_t kilobytes = (bytes + 512) / 1024;
    std::wostringstream number;
    number.imbue(std::locale::classic());
    if (kilobytes < 1000) {
        number << kilobytes;
        return win::ResourceString_t(8217, __FILE__, __LINE__).Format1(number.str(), __FILE__, __LINE__);
    }
    number << std::fixed << std::setprecision(kilobytes < 10000 ? 2 : 1) << static_cast<double>(bytes) / 1048576.0;
    return win::ResourceString_t(8218, __FILE__, __LINE__).Format1(number.str(), __FILE__, __LINE__);
}

}  // namespace ppd
