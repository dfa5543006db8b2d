#pragma once
// The progress page's reading of the installer engine's messages
// (InstallerEngine.h): field parsing, the texts shown for action starts and
// action data, and the progress state. The page is reached through a small
// view, so the rules run (and are tested) without windows.

#include <functional>
#include <string>

// Fields of a progress message: the type and fields 2 to 4.
struct CProgressFields {
    int type = -1;
    int field2 = 0;
    int field3 = 0;
    int field4 = 0;
};
// Fields of a common-data message: the type and its value.
struct CCommonDataFields {
    int type = -1;
    int value = 0;
};

bool ParseProgressText(const std::wstring& text, CProgressFields& fields);
bool ParseCommonDataText(const std::wstring& text, CCommonDataFields& fields);

// What an action-start text shows: the description after the first ". ",
// cut to 45 characters with "..." appended when longer; nothing (false) for a
// text without ". " or with an empty description.
bool ActionStartText(const std::wstring& text, std::wstring& shown);

// Texts of the language library the rules use, by string id.
using SetupStringLoader = std::function<std::wstring(unsigned id)>;

// What an action-data text shows (backward: a rollback runs).
std::wstring ActionDataText(const std::wstring& text, bool backward, const SetupStringLoader& strings);

// What the handler changes on the page.
class CInstallProgressView {
public:
    virtual ~CInstallProgressView() = default;
    virtual void SetActionText(const std::wstring& text) = 0;     // item 1049
    virtual void SetPercentText(const std::wstring& text) = 0;    // item 1050
    virtual void SetBarRange(int minimum, int maximum) = 0;       // progress bar 1053
    virtual void SetBarPosition(int position) = 0;
    virtual void ShowBarAndCancel(bool show) = 0;                 // 1053 and the cancel link 1048
    // A message box without owner: the caption, the installer's flags; the answer.
    virtual int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags,
                           unsigned language) = 0;
    virtual void Beep(unsigned iconFlags) = 0;
};

// The process-wide state of the handler.
struct CInstallProgressState {
    int total = 0;
    int done = 0;
    bool forward = true;
    unsigned language = 0;
    bool cancelRequested = false;
    int installStatus = -1;
    CProgressFields lastProgress;
    CCommonDataFields lastCommonData;
};

// The handler's rule for one message; the answer for the installer.
int HandleInstallerMessage(CInstallProgressState& state, CInstallProgressView& view, const SetupStringLoader& strings,
                           unsigned messageType, const wchar_t* message);
