/*
 * Collects serial port names from several places and joins them into one sorted list. Each source
 * function reads its folders or registry key, turns what it finds into port names and sorts them;
 * EnumeratePorts starts from COM1 to COM8 and merges one source after another into that list.
 * Sorting and merging share one comparison, and merging needs both inputs sorted by it. A folder
 * that cannot be read ends only its own walk, so the other sources still count.
 */
#include "SPO_Enumerate.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"
#include "WIN_Locale.h"
#include "WIN_RegKey.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <system_error>

namespace spo {

namespace fs = std::filesystem;

namespace {

// Built at the first call and kept, so the user's locale is read once and sorts and merges use the
// same order from then on.
const glo::NoCaseCompare_t& Compare() {
    static const glo::NoCaseCompare_t compare(win::UserDefaultLcid());
    return compare;
}

std::wstring Wide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

}  // namespace

PortSources_t PortSources_t::Default() {
    PortSources_t sources;
    // A variable set to an empty text counts as unset and the next is tried. The first names the
    // folder itself, the others get subfolders added; with none set the folder stays empty and
    // GetSetupPorts skips it.
    if (const char* folder = std::getenv("VORLIX_DEVICE_DIR"); folder != nullptr && *folder != '\0') {
        sources.deviceFolder = folder;
    } else if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        sources.deviceFolder = fs::path(data) / "vorlix" / "devices";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        sources.deviceFolder = fs::path(home) / ".local" / "share" / "vorlix" / "devices";
    }
    return sources;
}

void SortPortList(PortList_t& list) {
    // Stable, so names that differ only in case keep the order in which they were added.
    std::stable_sort(list.begin(), list.end(), [](const std::wstring& a, const std::wstring& b) { return Compare().Less(a, b); });
}

// Walks both lists once with an index in each and takes the smaller head, so the result is sorted
// only if a and b are. Merging COM1, COM3 with com1, COM2 gives COM1, COM2, COM3.
PortList_t MergePortLists(const PortList_t& a, const PortList_t& b) {
    PortList_t result;
    result.reserve(a.size() + b.size());
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (Compare().Less(a[i], b[j])) {
            result.push_back(a[i++]);
        } else if (Compare().Less(b[j], a[i])) {
            result.push_back(b[j++]);
        } else {
            // Neither name is less, so they count as the same port: a's spelling stays and b's is
            // passed over.
            result.push_back(a[i++]);
            ++j;
        }
    }
    // At most one list has a rest left, so at least one of these inserts adds nothing.
    result.insert(result.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    result.insert(result.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
    return result;
}

bool IsPrinterName(const std::wstring& name) {
    // Only as many characters as the name has are compared, so "LP" and an empty name pass too,
    // while "lp0" fails on its third character.
    const std::size_t n = std::min<std::size_t>(name.size(), 3);
    for (std::size_t k = 0; k < n; ++k) {
        if (std::towupper(name[k]) != static_cast<wint_t>(L"LPT"[k])) {
            return false;
        }
    }
    return true;
}

std::wstring PortNameOfDevice(const fs::path& device) {
    const std::string name = device.filename().string();
    // The length limits leave one to three digits, so stoul below neither meets an empty text nor
    // overflows. ttyS255 becomes COM256, while ttyS256 keeps its path.
    if (device.parent_path() == "/dev" && name.size() > 4 && name.compare(0, 4, "ttyS") == 0 &&
        name.find_first_not_of("0123456789", 4) == std::string::npos && name.size() <= 7) {
        const unsigned number = static_cast<unsigned>(std::stoul(name.substr(4)));
        if (number < 256) {
            return L"COM" + std::to_wstring(number + 1);
        }
    }
    return win::WidePath(device);
}

PortList_t GetRegistryPorts(const PortSources_t& sources) {
    PortList_t list;
    std::error_code error;
    // A missing folder sets error at once and leaves the list empty; an error on the way ends the
    // walk with the ports found so far.
    for (fs::directory_iterator it(sources.sysClassTty, error), end; !error && it != end; it.increment(error)) {
        // Only ttys with a driver behind them are ports (not the consoles
        // and virtual terminals the class also lists).
        std::error_code ignored;
        if (fs::exists(it->path() / "device" / "driver", ignored)) {
            list.push_back(PortNameOfDevice(fs::path("/dev") / it->path().filename()));
        }
    }
    SortPortList(list);
    return list;
}

PortList_t GetSetupPorts(const PortSources_t& sources) {
    PortList_t list;
    std::error_code error;
    for (fs::directory_iterator it(sources.serialById, error), end; !error && it != end; it.increment(error)) {
        std::error_code bad;
        // Follows the link to the real device, so that a ttyS one gets its COM name; a link that
        // leads nowhere is skipped.
        const fs::path device = fs::canonical(it->path(), bad);
        if (!bad && !IsPrinterName(Wide(device.filename().string()))) {
            list.push_back(PortNameOfDevice(device));
        }
    }
    if (!sources.deviceFolder.empty()) {
        // Opening this folder sets error afresh, so a failed walk of serialById does not stop this
        // one.
        for (fs::directory_iterator it(sources.deviceFolder, error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            // The link itself is examined, not its target, and its own path becomes the port name,
            // so a link whose target is missing is listed too.
            if (it->path().extension() == ".tty" && fs::is_symlink(it->symlink_status(ignored))) {
                list.push_back(win::WidePath(it->path()));
            }
        }
    }
    SortPortList(list);
    return list;
}

PortList_t GetSpecifiedPorts() {
    PortList_t list;
    try {
        // Asked afresh each time: the key may come into being later.
        if (win::GetMakerMachineKey().HasSubKey(L"SerialPortSpecification")) {
            const win::RegKey_t key(win::GetMakerMachineKey(), L"SerialPortSpecification", win::RegKey_t::KeyReader_t());
            const std::uint32_t count = key.GetValueCount();
            for (std::uint32_t i = 0; i < count; ++i) {
                // The value's name is the port; its data is not read.
                std::wstring name = key.GetValueName(i);
                if (!name.empty()) {
                    list.push_back(std::move(name));
                }
            }
        }
    } catch (const win::RegException_t&) {
        // What was read so far counts.
    }
    SortPortList(list);
    return list;
}

PortList_t EnumeratePorts(const PortSources_t& sources) {
    PortList_t list;
    for (int n = 1; n <= 8; ++n) {
        list.push_back(L"COM" + std::to_wstring(n));
    }
    SortPortList(list);
    // The running list goes first in each merge, so its spelling wins: a registry value named com3
    // adds nothing beside COM3.
    list = MergePortLists(list, GetRegistryPorts(sources));
    list = MergePortLists(list, GetSetupPorts(sources));
    return MergePortLists(list, GetSpecifiedPorts());
}

PortList_t GetSearchPorts(const SerialSearchSettingsIntf_t& settings, const PortSources_t& sources) {
    if (!settings.GetDoSerial()) {
        return {};
    }
    if (settings.GetDoAutoSerial()) {
        return EnumeratePorts(sources);
    }
    // The configured name is passed on as it stands, even when empty, and the sources are not
    // looked at.
    return {settings.GetSerialPort()};
}

}  // namespace spo
