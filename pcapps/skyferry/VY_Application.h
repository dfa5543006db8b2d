#pragma once
// Skyferry's application: its start-up is the whole life of the program. It
// installs the fault recorder before anything else, loads the language
// library, makes sure it is the only instance, tells where crashes are
// recorded when their own folder cannot take them, starts the error reporter,
// tells of a card write that an earlier run left unfinished, reads the
// command line, removes a left-over update installer and runs the wizard;
// every failure that escapes the wizard is shown here, and the program ends
// when the wizard closes.
//
// What the start-up does outside itself goes through StartupServicesIntf_t:
// the program's own services are the real library, windows and dialogs
// (VY_ProgramServices.h), tests bring their own.

#include "ERR_FaultRecorder.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "VY_CommandLineInfo.h"
#include "VY_StartupSearch.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace glo {
class Exception_t;
}
namespace win {
class RegFolderError_t;
class StructuredException_t;
}

namespace vy {

class StartupServicesIntf_t {
public:
    virtual ~StartupServicesIntf_t() = default;

    // Faults of the program, and exceptions that escape to std::terminate,
    // reported through the error channel from here on, each leaving a record
    // that the next start logs. The start-up's first step, so that a crash
    // in any later one (a damaged language library, say) is recorded.
    virtual void InstallFaultTranslator() = 0;
    // The language library; false when none is suitable (the loader has told
    // the user).
    virtual bool LoadLanguageLibrary() = 0;
    // The records that runs which ended by a fault left, into the error-report
    // log; before the error reporter starts, which files the log.
    virtual void LogPendingFaults() = 0;
    // Where this run records its faults (err::GetFaultRecordPlace).
    virtual err::FaultRecordPlace_t GetFaultRecordPlace() = 0;

    // The outside error reporter: whether it can be found, and its start in a
    // mode with the application's name; false when it could not be started.
    virtual bool IsErrorReporterSupported() = 0;
    virtual bool LaunchErrorReporter(int mode, const std::wstring& applicationName) = 0;

    virtual void DeleteDownloadedUpdate() = 0;
    // Whether a card write of an earlier run ended with nobody told (the
    // session ended during it, or the program was killed); the note stays
    // until it is taken away, once its message was seen (VY_CardWriteNote.h).
    virtual bool HasCardWriteNote() = 0;
    virtual void RemoveCardWriteNote() = 0;

    // One search over every device finder into the list (cleared first),
    // the serial finder included; a finder's failure is reported in a
    // message box and the search goes on.
    virtual void SearchDevices(dvx::DeviceList_t& devices) = 0;

    // Builds the wizard frame, makes it the main window and runs it modally
    // (with the Device Selection page's preselection); returns when it ends.
    // A failure inside the wizard ends it and leaves here.
    virtual void RunWizard(const glo::Optional_t<std::uint32_t>& preselectedUnitId) = 0;
    // Closes the main window, when one is set.
    virtual void CloseWizard() = 0;
    // Destroys the frame (and with it the card image file).
    virtual void ReleaseWizard() = 0;

    // The application's message box: OK, no icon. False when it returned
    // unseen: the session's end closed it (or had come before it).
    virtual bool ShowMessage(const std::wstring& text) = 0;
    // The fatal-error dialog for each kind of failure; the file and line are
    // those of the catch site where the failure carries none of its own.
    virtual void ShowFatalError(const glo::Exception_t& failure) = 0;
    virtual void ShowFatalError(const win::StructuredException_t& failure, const char* file, unsigned line) = 0;
    virtual void ShowFatalError(const std::exception& failure, const char* file, unsigned line) = 0;

protected:
    StartupServicesIntf_t() = default;
};

// What tells the user of each settings file that could not be read whole and
// was set aside since the last call (win::TakeRegistrySetAside): as the
// program starts, or found while it runs (another program changed it).
std::vector<std::wstring> TakeSetAsideSettingsTexts(bool atStart);

// The name of the single-instance lock.
inline constexpr const wchar_t* InstanceMutexName = L"Application_t";
// Shown for a command line the program refuses.
inline constexpr const wchar_t* CommandLineRefusal = L"This application does not support the command line.";

class Application_t : public glo::NonCopyable_t {
public:
    // The arguments without the program's name.
    Application_t(StartupServicesIntf_t& services, std::vector<std::wstring> arguments);

    // The start-up sequence; always false (there is no message loop of the
    // application's own after the wizard).
    bool InitInstance();

    const CommandLineInfo_t& GetCommandLineInfo() const { return m_commandLine; }
    // Whether the start-up ended in the fatal-error dialog: the program then
    // ends with a failure status.
    bool EndedInFatalError() const { return m_fatalError; }

private:
    // Steps inside the handlers' reach; false when the command line was
    // refused and the program ends at once.
    bool RunGuarded(bool& wizardRanToEnd);
    void CheckBuild() const;
    // Tells the user of a settings file that could not be read whole and was
    // set aside (the program goes on with what could be read).
    void ReportSetAsideSettings();
    // Tells the user that the settings cannot be saved in their folder, and
    // why; the program then ends.
    void TellSettingsFolder(const win::RegFolderError_t& failure);
    // Tells the user that the records of crashes cannot be kept in their
    // folder, why, and where they are kept instead, if anywhere.
    void TellFaultRecordPlace();
    // Tells of a card write an earlier run left unfinished; the note goes once
    // its message was seen.
    void TellUnfinishedCardWrite();
    void StartErrorReporter();
    // False when the command line is refused.
    bool ActOnCommandLine(glo::Optional_t<std::uint32_t>& preselectedUnitId);
    void ShowMessage(std::uint32_t number, const char* file, unsigned line);

    StartupServicesIntf_t& m_services;
    std::vector<std::wstring> m_arguments;
    CommandLineInfo_t m_commandLine;
    bool m_fatalError = false;
};

}  // namespace vy
