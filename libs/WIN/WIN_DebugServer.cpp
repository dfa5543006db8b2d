#include "WIN_DebugServer.h"

#include "GLO_String.h"
#include "WIN_GetFormattedTime.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"
#include "impl/WIN_Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace win {

namespace {

// Set while this thread is inside the trace, so that an exception built there
// (a registry failure while the switches are read, say) does not come back
// into it.
thread_local bool t_inTrace = false;

class TraceGuard_t {
public:
    TraceGuard_t() : m_previous(t_inTrace) { t_inTrace = true; }
    ~TraceGuard_t() { t_inTrace = m_previous; }
    TraceGuard_t(const TraceGuard_t&) = delete;
    TraceGuard_t& operator=(const TraceGuard_t&) = delete;

private:
    bool m_previous;
};

// Exceptions built by other objects' destructors at exit must not reach the
// program-wide channel once it is gone.
std::atomic<bool> g_programChannelGone{false};

struct ProgramChannel_t {
    ProgramChannel_t(const std::wstring& fileName, bool enabled) : server(fileName, enabled) {}
    ~ProgramChannel_t() { g_programChannelGone = true; }

    DebugServer_t server;
};

}  // namespace

bool IsDebugSwitchOn(const wchar_t* name, RegValue_t<bool> DebugSettings_t::*member) {
    // A trace of the failure to make the settings key: the switch is off.
    if (IsMakingProgramKeys()) {
        return false;
    }
    TraceGuard_t guard;
    try {
        const RegValue_t<bool>& value = GetDebugSettings().*member;
        return value.IsSet() && value.GetValue();
    } catch (...) {
        // Some switch is of the wrong type: ask for this one alone.
    }
    try {
        const ConstRegValue_t<bool> value(GetProgramSettingsKey(), name);
        return value.IsSet() && value.GetValue();
    } catch (...) {
        return false;
    }
}

namespace {

SystemTime_t LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return SystemTimeFromTm(local);
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // the trace is best effort
        }
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

DebugServer_t::DebugServer_t(const std::wstring& fileName, bool enabled) : m_enabled(enabled), m_fileName(fileName) {}

DebugServer_t::~DebugServer_t() {
    TraceGuard_t guard;
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_lineStarted) {
            Append("\n");  // the next run's banner starts a line of its own
        }
        Flush();
    } catch (...) {
        // Nothing escapes the trace.
    }
    if (m_file >= 0) {
        ::close(m_file);
    }
}

DebugServer_t& DebugServer_t::Get() {
    static ProgramChannel_t channel(L"Debug.txt", IsDebugSwitchOn(L"ShowDebug", &DebugSettings_t::showDebug));
    return channel.server;
}

void DebugServer_t::WriteText(std::string_view text) {
    if (!m_enabled) {
        return;
    }
    TraceGuard_t guard;
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_notYetOpened) {
            Open();
        }
        WriteTimeStamp();
        Append(text);
        if (text.find('\n') != std::string_view::npos) {
            Flush();
            m_lineStarted = false;
        }
    } catch (...) {
        // Nothing escapes the trace.
    }
}

void DebugServer_t::WriteWide(std::wstring_view text) {
    if (!m_enabled) {
        return;
    }
    TraceGuard_t guard;
    try {
        WriteText(glo::WideToNarrow(text, glo::Utf8CodePage));
    } catch (...) {
        // Nothing escapes the trace.
    }
}

void DebugServer_t::WriteValue(std::uint32_t value) {
    if (m_enabled) {
        WriteText(std::to_string(value));
    }
}

void DebugServer_t::WriteTimeStamp() {
    if (!m_enabled || m_lineStarted) {
        return;
    }
    std::string stamp = "00:00:00  ";
    try {
        // The locale's form is taken once per channel: a trace writes a line
        // for every packet of a transfer.
        if (!m_stampFormatTried) {
            m_stampFormatTried = true;
            m_stampFormat = std::make_unique<TimeOfDayFormat_t>(UserDefaultLocale());
        }
        if (m_stampFormat) {
            stamp = m_stampFormat->Format(LocalNow());
        }
    } catch (...) {
        // The fixed stamp stands in.
    }
    Append(stamp);
    Append(":");
    m_lineStarted = true;
}

void DebugServer_t::Open() {
    m_notYetOpened = false;
    try {
        const bool inWorkFolder = m_fileName.find(L'/') == std::wstring::npos;
        const std::wstring path = inWorkFolder ? GetProgramTempFolder() + m_fileName : m_fileName;
        if (inWorkFolder) {
            // A trace the user switched on is read after the run.
            KeepInProgramTempFolder(m_fileName);
        }
        m_file = ::open(impl::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    } catch (...) {
        m_file = -1;  // silent from now on
    }
    WriteTimeStamp();
    try {
        char date[64];
        if (GetFormattedDate(UserDefaultLocale(), LocalNow(), date, sizeof date) > 0) {
            Append(date);
        }
    } catch (...) {
        // A banner without its date.
    }
    Append("***************** New Run ****************************\n");
    Flush();
    m_lineStarted = false;
}

void DebugServer_t::Flush() {
    if (m_file >= 0 && !m_pending.empty()) {
        WriteAll(m_file, m_pending);
    }
    m_pending.clear();
}

DebugServer_t& GetUsbDebugServer() {
    static DebugServer_t server(L"DebugUsb.txt", IsDebugSwitchOn(L"ShowUsbDebug", &DebugSettings_t::showUsbDebug));
    return server;
}

std::wstring GetDebugFileName(const std::wstring& channelName) {
    return GetProgramTempFolder() + L"Debug" + channelName + L".txt";
}

DebugSettings_t::DebugSettings_t(const RegKey_t& settings)
    : useLocalTime(settings, L"UseLocalTime", true),
      userUtcOffset(settings, L"UserUtcOffset", glo::TimeSpan_t()),
      showDebug(settings, L"ShowDebug"),
      showUsbDebug(settings, L"ShowUsbDebug") {}

DebugSettings_t& GetDebugSettings() {
    static DebugSettings_t settings(GetProgramSettingsKey());
    return settings;
}

void WriteErrorTraceLine(std::string_view line) noexcept {
    if (t_inTrace || g_programChannelGone) {
        return;
    }
    TraceGuard_t guard;
    try {
        DebugServer_t::Get().WriteText(line);
    } catch (...) {
        // Nothing escapes the trace.
    }
}

}  // namespace win
