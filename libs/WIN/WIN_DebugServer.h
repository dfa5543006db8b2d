#pragma once
// The debug trace: channels that append time-stamped lines to a file when a
// switch in the program's settings asks for it. Every exception the program
// builds writes a line to the program-wide channel, so nothing here throws.

#include "GLO_NonCopyable.h"
#include "GLO_TimeSpan.h"
#include "WIN_ConstRegValue.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace win {

class TimeOfDayFormat_t;

class DebugServer_t : public glo::NonCopyable_t {
public:
    // Nothing is opened before the first write. A bare file name (no "/") is
    // opened in the program's temporary folder, which is private to the user.
    // Files are created with mode 0600 and appended to.
    DebugServer_t(const std::wstring& fileName, bool enabled);
    virtual ~DebugServer_t();

    // The program-wide channel: "Debug.txt", switched on by "ShowDebug".
    static DebugServer_t& Get();

    bool IsEnabled() const { return m_enabled; }
    const std::wstring& GetFileName() const { return m_fileName; }

    // Writes text to the current line, which starts with "<time>:"; a text
    // holding a line feed ends the line, and the line goes to the file whole.
    // The first write opens the file and writes a banner line with the date.
    // A file that cannot be opened makes the channel silent.
    void WriteText(std::string_view text);
    // The text in UTF-8.
    void WriteWide(std::wstring_view text);
    // The number in decimal; never ends the line.
    void WriteValue(std::uint32_t value);

protected:
    // Puts the time of day (24-hour clock, the user's locale) and ":" before
    // the current line when it has none yet; "00:00:00  " when the time
    // cannot be formatted. Runs with the channel's lock held.
    virtual void WriteTimeStamp();
    // Adds text to the current line (for WriteTimeStamp).
    void Append(std::string_view text) { m_pending += text; }
    bool IsLineStarted() const { return m_lineStarted; }
    void SetLineStarted() { m_lineStarted = true; }

private:
    void Open();
    void Flush();

    const bool m_enabled;
    int m_file = -1;
    bool m_lineStarted = false;
    bool m_notYetOpened = true;
    std::wstring m_fileName;
    std::string m_pending;  // the line being built
    // The time stamps' form, made at the first stamp; a locale without one
    // leaves the fixed stamp.
    std::unique_ptr<TimeOfDayFormat_t> m_stampFormat;
    bool m_stampFormatTried = false;
    std::mutex m_lock;
};

// The "Usb" channel: DebugUsb.txt in the program's temporary folder,
// switched on by "ShowUsbDebug".
DebugServer_t& GetUsbDebugServer();
// Program temporary folder + "Debug" + channel name + ".txt".
std::wstring GetDebugFileName(const std::wstring& channelName);

// The debug values in the program's settings key, bound on first use. A
// switch is on only when its value exists and is true. A switch of the wrong
// type or size makes the first use throw win::RegError_t (the switches have
// no default); the channels then count that switch as off.
struct DebugSettings_t {
    explicit DebugSettings_t(const RegKey_t& settings);

    RegValue_t<bool> useLocalTime;              // "UseLocalTime", default true
    RegValue_t<glo::TimeSpan_t> userUtcOffset;  // "UserUtcOffset", default zero
    RegValue_t<bool> showDebug;                 // "ShowDebug": the program-wide, link and HTTP channels
    RegValue_t<bool> showUsbDebug;              // "ShowUsbDebug": the "Usb" channel
};
DebugSettings_t& GetDebugSettings();

// Whether a debug switch is on, for a channel made on first use: read with
// the trace's own guard held, so that a failure of the first read of the
// settings (a switch of the wrong type) builds its exception without coming
// back into the trace, whose one-time setup would wait for itself. A switch
// that cannot be read counts as off.
bool IsDebugSwitchOn(const wchar_t* name, RegValue_t<bool> DebugSettings_t::*member);

// The exception trace line of glo::Exception_t, written to the program-wide
// channel. Lines of exceptions built while the trace itself is at work on
// the same thread (reading its switches, opening its file) are dropped.
void WriteErrorTraceLine(std::string_view line) noexcept;

}  // namespace win
