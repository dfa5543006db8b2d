/*
 * Runs the program's start-up from fault recording to the end of the wizard and turns whatever
 * escapes it into a message or the fatal-error dialog. InitInstance does the steps that must come
 * first, then calls RunGuarded inside one try block, where the remaining checks, reports and the
 * command line lead up to the wizard. Effects such as windows, device searches and the reporter's
 * launch go through m_services, while settings and resource texts come straight from win. The
 * parsed command line and the fatal-error flag stay in members, for the caller to read afterwards.
 */
#include "VY_Application.h"

#include "AFX_InstanceChecker.h"
#include "AVN_AvtnDcp.h"
#include "GLO_Exception.h"
#include "IOU_Exception.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_RegKey.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"

namespace vy {

namespace {

constexpr std::uint32_t IdsTransferProblem = 2027;
constexpr std::uint32_t IdsDeviceNotReady = 2048;
constexpr std::uint32_t IdsErrorReporterMissing = 5602;
constexpr std::uint32_t IdsSettingsSetAside = 2092;
constexpr std::uint32_t IdsSettingsSetAsideWhileRunning = 40301;
constexpr std::uint32_t IdsSettingsLinesLeftOut = 2102;
constexpr std::uint32_t IdsSettingsFolderUnwritable = 2101;
constexpr std::uint32_t IdsFaultRecordsElsewhere = 40500;
constexpr std::uint32_t IdsFaultRecordsNowhere = 40501;
// The error reporter's mode for a program that has just started.
constexpr int ErrorReporterStartMode = 1;

}  // namespace

std::vector<std::wstring> TakeSetAsideSettingsTexts(bool atStart) {
    std::vector<std::wstring> texts;
    for (const win::RegistrySetAside_t& entry : win::TakeRegistrySetAside()) {
        std::vector<std::wstring> arguments{glo::NarrowToWide(entry.hive, glo::Utf8CodePage, true),
                                            glo::NarrowToWide(entry.aside, glo::Utf8CodePage, true)};
        // Left-out lines decide the text before atStart does: an entry that has them gets the text
        // with a third argument in either case, so number and the count of arguments must change
        // together.
        std::uint32_t number = atStart ? IdsSettingsSetAside : IdsSettingsSetAsideWhileRunning;
        if (!entry.leftOutLines.empty()) {
            std::wstring lines;
            for (std::size_t line : entry.leftOutLines) {
                // The separator goes before every number but the first: 3, 7 and 12 become "3, 7,
                // 12".
                lines += (lines.empty() ? L"" : L", ") + std::to_wstring(line);
            }
            arguments.push_back(lines);
            number = IdsSettingsLinesLeftOut;
        }
        texts.push_back(win::ResourceString_t(number, __FILE__, __LINE__).Format(arguments, __FILE__, __LINE__));
    }
    return texts;
}

// The services are kept by reference, so they must outlive the application.
Application_t::Application_t(StartupServicesIntf_t& services, std::vector<std::wstring> arguments)
    : m_services(services), m_arguments(std::move(arguments)) {}

bool Application_t::InitInstance() {
    // This step, the language library and the instance check run outside the try block, so an
    // exception from them goes to the caller.
    m_services.InstallFaultTranslator();
    if (!m_services.LoadLanguageLibrary()) {
        return false;
    }
    // Held until the start-up returns; a second instance ends without a word.
    const afx::InstanceChecker_t instanceGuard(InstanceMutexName);
    if (instanceGuard.IsAlreadyRunning()) {
        return false;
    }
    // Handed on by reference because an exception would discard a return value; it stays false for
    // a failure before or inside the wizard.
    bool wizardRanToEnd = false;
    try {
        // A refusal comes before RunWizard is reached, so there is no frame to close or release on
        // this return.
        if (!RunGuarded(wizardRanToEnd)) {
            return false;
        }
    } catch (const iou::Exception_t&) {
        // Transfer failures, like the settings folder and device ones below, leave m_fatalError
        // false. The specific handlers must stay ahead of glo::Exception_t and std::exception,
        // since the first match wins and a base class would take its derived failures.
        ShowMessage(IdsTransferProblem, __FILE__, __LINE__);
    } catch (const glo::Timeout_t&) {
        ShowMessage(IdsTransferProblem, __FILE__, __LINE__);
    } catch (const win::RegFolderError_t& failure) {
        TellSettingsFolder(failure);
    } catch (const win::DeviceNotReadyError_t& failure) {
        m_services.ShowMessage(
            win::ResourceString_t(IdsDeviceNotReady, __FILE__, __LINE__).Format1(failure.GetPath(), __FILE__, __LINE__));
    } catch (const glo::Terminate_t&) {
        // A requested end is silent: no message and no fatal flag, and the frame is released
        // without CloseWizard.
        m_services.ReleaseWizard();
        return false;
    } catch (const win::StructuredException_t& failure) {
        m_fatalError = true;
        m_services.ShowFatalError(failure, __FILE__, __LINE__);
    } catch (const glo::Exception_t& failure) {
        m_fatalError = true;
        m_services.ShowFatalError(failure);
    } catch (const std::exception& failure) {
        m_fatalError = true;
        m_services.ShowFatalError(failure, __FILE__, __LINE__);
    } catch (...) {
        m_fatalError = true;
        m_services.ShowFatalError(glo::Exception_t(__FILE__, __LINE__, std::wstring()));
    }
    if (!wizardRanToEnd) {
        // A failure may leave the main window set, so it is closed before ReleaseWizard destroys
        // the frame. When nothing was built yet, CloseWizard finds no window.
        m_services.CloseWizard();
    }
    m_services.ReleaseWizard();
    return false;
}

bool Application_t::RunGuarded(bool& wizardRanToEnd) {
    CheckBuild();
    TellFaultRecordPlace();
    ReportSetAsideSettings();
    // Comes after the two reports above, so a throw here cannot keep them from the user.
    win::CheckUserSettingsFolder();
    // The maker's registry key ("VORLIX") is part of every settings path the
    // program builds (win::GetProgramSettingsKey); nothing to set here.
    // A crash of an earlier run is in the log before the reporter files it.
    m_services.LogPendingFaults();
    StartErrorReporter();
    TellUnfinishedCardWrite();
    ParseCommandLine(m_arguments, m_commandLine);
    // Done before the command line is acted on, so the left-over installer goes even when the
    // arguments are refused.
    m_services.DeleteDownloadedUpdate();
    glo::Optional_t<std::uint32_t> preselectedUnitId;
    if (!ActOnCommandLine(preselectedUnitId)) {
        return false;
    }
    m_services.RunWizard(preselectedUnitId);
    wizardRanToEnd = true;
    return true;
}

void Application_t::CheckBuild() const {
    // A release comes only from the official build account.
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    // A build not marked as a release passes from any account.
    if (info.IsRelease() && !info.IsOfficialBuild()) {
        throw glo::Assert_t(__FILE__, __LINE__);
    }
}

void Application_t::ReportSetAsideSettings() {
    for (const std::wstring& text : TakeSetAsideSettingsTexts(true)) {
        m_services.ShowMessage(text);
    }
}

void Application_t::TellSettingsFolder(const win::RegFolderError_t& failure) {
    std::wstring reason = win::GetSystemMessage(failure.GetCode());
    // Cuts the line breaks at the end so the reason fits into the sentence: "Access denied.\r\n"
    // has its last other character at 13, so erasing starts at 14. With nothing but line breaks,
    // npos + 1 wraps to 0 and the text becomes empty.
    reason.erase(reason.find_last_not_of(L"\r\n") + 1);
    m_services.ShowMessage(win::ResourceString_t(IdsSettingsFolderUnwritable, __FILE__, __LINE__)
                               .Format({glo::NarrowToWide(failure.GetFolder(), glo::Utf8CodePage, true), reason},
                                       __FILE__, __LINE__));
}

void Application_t::TellFaultRecordPlace() {
    const err::FaultRecordPlace_t place = m_services.GetFaultRecordPlace();
    if (place.failure == 0) {
        return;
    }
    std::wstring reason = win::GetSystemMessage(place.failure);
    reason.erase(reason.find_last_not_of(L"\r\n") + 1);
    // Without a substitute folder the text takes two arguments, otherwise the substitute is the
    // third.
    if (place.elsewhere.empty()) {
        m_services.ShowMessage(win::ResourceString_t(IdsFaultRecordsNowhere, __FILE__, __LINE__)
                                   .Format({place.folder, reason}, __FILE__, __LINE__));
    } else {
        m_services.ShowMessage(win::ResourceString_t(IdsFaultRecordsElsewhere, __FILE__, __LINE__)
                                   .Format({place.folder, reason, place.elsewhere}, __FILE__, __LINE__));
    }
}

void Application_t::TellUnfinishedCardWrite() {
    // Taken away only once seen: a box the session's end closes tells the
    // next start again.
    if (m_services.HasCardWriteNote() && m_services.ShowMessage(avn::DcpPlansErasedText)) {
        m_services.RemoveCardWriteNote();
    }
}

void Application_t::StartErrorReporter() {
    // A reporter that cannot be found is passed over silently; only a failed launch is told, and
    // the start-up goes on either way.
    if (!m_services.IsErrorReporterSupported()) {
        return;
    }
    const std::wstring& product = win::ApplicationInfo_t::Get().GetProductName();
    if (!m_services.LaunchErrorReporter(ErrorReporterStartMode, product)) {
        m_services.ShowMessage(
            win::ResourceString_t(IdsErrorReporterMissing, __FILE__, __LINE__).Format1(product, __FILE__, __LINE__));
    }
}

bool Application_t::ActOnCommandLine(glo::Optional_t<std::uint32_t>& preselectedUnitId) {
    // Without parameters no search is made here and the preselection stays unset.
    if (!m_commandLine.AreParametersSeen()) {
        return true;
    }
    if (m_commandLine.IsInvalid() || m_commandLine.IsHelpRequested()) {
        m_services.ShowMessage(CommandLineRefusal);
        return false;
    }
    // Every device of the search is released when this step ends; the one
    // the unit id selects is handed on by its unit id, so that the Device
    // Selection page offers it as its preselection.
    dvx::DeviceList_t devices;
    m_services.SearchDevices(devices);
    if (m_commandLine.GetUnitId().IsSet()) {
        const std::uint32_t unitId = m_commandLine.GetUnitId().Get();
        // A unit id that no found device has is not refused: the preselection stays unset and the
        // wizard still opens.
        if (FindDeviceOfUnit(devices, unitId) != nullptr) {
            preselectedUnitId = unitId;
        }
    }
    return true;
}

// The file and line come from the caller, so the resource string is given the place of the
// failure's handler, not this one.
void Application_t::ShowMessage(std::uint32_t number, const char* file, unsigned line) {
    m_services.ShowMessage(win::ResourceString_t(number, file, line).GetText());
}

}  // namespace vy
