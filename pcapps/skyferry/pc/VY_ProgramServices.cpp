/*
 * Carries out the start-up's services by handing each to the library that does the work, and turns
 * some failures into plain results. The wizard calls share one frame: RunWizard builds it and runs
 * it modally, CloseWizard asks its window to close, and ReleaseWizard destroys it, so the frame
 * outlives the modal run until it is released or replaced. Messages and fatal errors get a box or
 * report built for the one call.
 */
#include "VY_ProgramServices.h"

#include "AFX_LanguageResources.h"
#include "DVX_Finder.h"
#include "ERR_FatalDialog.h"
#include "ERR_FaultCourier.h"
#include "ERR_FaultRecorder.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "TUI_MessageBox.h"
#include "UPD_Updates.h"
#include "VY_CardWriteNote.h"
#include "VY_EndSignals.h"
#include "WIN_StructuredException.h"

#include <QDialog>

namespace vy {

ProgramServices_t::ProgramServices_t() = default;

ProgramServices_t::~ProgramServices_t() = default;

bool ProgramServices_t::LoadLanguageLibrary() { return afx::LoadLanguageResources(m_languageLibrary); }

void ProgramServices_t::InstallFaultTranslator() {
    try {
        err::InstallFaultRecorder();
    } catch (...) {
        // The handlers are installed all the same, and a fault goes to the
        // error output alone.
    }
}

void ProgramServices_t::LogPendingFaults() { err::LogPendingFaults(); }

err::FaultRecordPlace_t ProgramServices_t::GetFaultRecordPlace() { return err::GetFaultRecordPlace(); }

bool ProgramServices_t::IsErrorReporterSupported() { return err::IsFaultCourierSupported(); }

// Only a launch failure becomes false; an exception of another type passes on to the caller. The
// mode is converted to unsigned, so -1 would arrive as 4294967295.
bool ProgramServices_t::LaunchErrorReporter(int mode, const std::wstring& applicationName) {
    try {
        err::LaunchFaultCourier(static_cast<std::uint32_t>(mode), applicationName);
        return true;
    } catch (const err::FaultCourierLaunchFailureException_t&) {
        return false;
    }
}

void ProgramServices_t::DeleteDownloadedUpdate() { upd::DeleteDownloadedUpdate(); }

// The vy:: is needed: without it the name would find this method first, and the call would recurse
// without end.
bool ProgramServices_t::HasCardWriteNote() { return vy::HasCardWriteNote(); }

void ProgramServices_t::RemoveCardWriteNote() { vy::RemoveCardWriteNote(); }

void ProgramServices_t::SearchDevices(dvx::DeviceList_t& devices) {
    // The finders' failures are shown in this step's own message box.
    tui::MessageBox_t messageBox;
    dvx::SearchDevices(devices, messageBox, true);
}

void ProgramServices_t::RunWizard(const glo::Optional_t<std::uint32_t>& preselectedUnitId) {
    WizardOptions_t options;
    options.preselectedUnitId = preselectedUnitId;
    m_frame = std::make_unique<WizardFrame_t>(options);
    m_frame->DoModal();
}

void ProgramServices_t::CloseWizard() {
    // Before the frame or its window exists there is nothing to close, and the call does nothing.
    if (m_frame && m_frame->GetWindow() != nullptr) {
        m_frame->GetWindow()->close();
    }
}

void ProgramServices_t::ReleaseWizard() { m_frame.reset(); }

// The result does not tell which button was pressed: it is false once an end signal has been
// received by the time the box returns.
bool ProgramServices_t::ShowMessage(const std::wstring& text) {
    tui::MessageBox_t().Show(text, tui::MbOk, 0);
    // A box the session's end closed was never seen.
    return EndSignals_t::Received() == 0;
}

// The fatal-error reporter reports as it is built.
void ProgramServices_t::ShowFatalError(const glo::Exception_t& failure) { err::FatalDialog_t report(failure); }

void ProgramServices_t::ShowFatalError(const win::StructuredException_t& failure, const char* file, unsigned line) {
    err::FatalDialog_t report(file, line, failure);
}

void ProgramServices_t::ShowFatalError(const std::exception& failure, const char* file, unsigned line) {
    err::FatalDialog_t report(file, line, failure);
}

}  // namespace vy
