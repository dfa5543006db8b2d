#include "VY_ProgramServices.h"

#include "AFX_LanguageResources.h"
#include "GLO_String.h"
#include "TUI_MessageBox.h"
#include "UPD_Updates.h"
#include "WIN_StructuredException.h"

#include <QDialog>

#include <cstdio>

namespace vy {

namespace {

// Until the fatal-error dialog exists: the failure and where it arose in an
// error box, and on the error channel for whoever started the program.
void ReportFatal(const char* file, unsigned line, const std::wstring& message) {
    const std::wstring place = glo::NarrowToWide(file, glo::Utf8CodePage, true) + L", line " + std::to_wstring(line);
    std::fprintf(stderr, "skyferry: %s: %s\n", glo::WideToNarrow(place, glo::Utf8CodePage).c_str(),
                 glo::WideToNarrow(message, glo::Utf8CodePage).c_str());
    tui::MessageBox_t().Show(message.empty() ? place : message + L"\n\n" + place, tui::MbOk | tui::MbIconError, 0);
}

}  // namespace

ProgramServices_t::ProgramServices_t() = default;

ProgramServices_t::~ProgramServices_t() = default;

bool ProgramServices_t::LoadLanguageLibrary() { return afx::LoadLanguageResources(m_languageLibrary); }

void ProgramServices_t::InstallFaultTranslator() { win::StructuredException_t::InstallTranslator(); }

bool ProgramServices_t::IsErrorReporterSupported() {
    // TODO(F7b): err::IsFaultCourierSupported() once the error module has it.
    return false;
}

bool ProgramServices_t::LaunchErrorReporter(int /*mode*/, const std::wstring& /*applicationName*/) {
    // TODO(F7b): err::LaunchFaultCourier(mode, applicationName), answering
    // false on err::FaultCourierLaunchFailureException_t.
    return true;
}

void ProgramServices_t::DeleteDownloadedUpdate() { upd::DeleteDownloadedUpdate(); }

SearchedDevices_t ProgramServices_t::SearchDevices() {
    // TODO(F8): with a tui::MessageBox_t of this step for the finders'
    // failures, dvx::SearchDevices(devices, messageBox, true) over the whole
    // finder list, each device found handed on as a SearchedDeviceIntf_t.
    return SearchedDevices_t();
}

void ProgramServices_t::RunWizard(const glo::Optional_t<std::uint32_t>& preselectedUnitId) {
    WizardOptions_t options;
    options.preselectedUnitId = preselectedUnitId;
    m_frame = std::make_unique<WizardFrame_t>(options);
    m_frame->DoModal();
}

void ProgramServices_t::CloseWizard() {
    if (m_frame && m_frame->GetWindow() != nullptr) {
        m_frame->GetWindow()->close();
    }
}

void ProgramServices_t::ReleaseWizard() { m_frame.reset(); }

void ProgramServices_t::ShowMessage(const std::wstring& text) { tui::MessageBox_t().Show(text, tui::MbOk, 0); }

void ProgramServices_t::ShowFatalError(const glo::Exception_t& failure) {
    // TODO(F7b): err::FatalDialog_t(failure).
    ReportFatal(failure.GetFile(), failure.GetLine(), failure.GetMessage());
}

void ProgramServices_t::ShowFatalError(const win::StructuredException_t& failure, const char* file, unsigned line) {
    // TODO(F7b): err::FatalDialog_t(failure, file, line).
    ReportFatal(file, line, failure.GetMessage());
}

void ProgramServices_t::ShowFatalError(const std::exception& failure, const char* file, unsigned line) {
    // TODO(F7b): err::FatalDialog_t(failure, file, line).
    ReportFatal(file, line, glo::NarrowToWide(failure.what(), glo::DefaultCodePage(), true));
}

}  // namespace vy
