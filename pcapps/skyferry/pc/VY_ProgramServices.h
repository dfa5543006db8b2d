#pragma once
// The start-up's services as the program has them: the real language
// library, the wizard frame in Qt, the application's message box.

#include "VY_Application.h"
#include "VY_WizardFrame.h"
#include "WIN_Library.h"

#include <memory>

namespace vy {

class ProgramServices_t : public StartupServicesIntf_t {
public:
    ProgramServices_t();
    ~ProgramServices_t() override;

    bool LoadLanguageLibrary() override;
    void InstallFaultTranslator() override;
    void LogPendingFaults() override;
    err::FaultRecordPlace_t GetFaultRecordPlace() override;
    bool IsErrorReporterSupported() override;
    bool LaunchErrorReporter(int mode, const std::wstring& applicationName) override;
    void DeleteDownloadedUpdate() override;
    bool HasCardWriteNote() override;
    void RemoveCardWriteNote() override;
    void SearchDevices(dvx::DeviceList_t& devices) override;
    void RunWizard(const glo::Optional_t<std::uint32_t>& preselectedUnitId) override;
    void CloseWizard() override;
    void ReleaseWizard() override;
    bool ShowMessage(const std::wstring& text) override;
    void ShowFatalError(const glo::Exception_t& failure) override;
    void ShowFatalError(const win::StructuredException_t& failure, const char* file, unsigned line) override;
    void ShowFatalError(const std::exception& failure, const char* file, unsigned line) override;

private:
    win::ModuleHandle_t m_languageLibrary = nullptr;
    // The main window while the wizard exists.
    std::unique_ptr<WizardFrame_t> m_frame;
};

}  // namespace vy
