/*
 * Copies the fields of each fatal report into a shared list under its mutex, so a test can take a
 * snapshot while other threads still report.
 */
#include "TUI_RecordingFatalDialog.h"

namespace tui::test {

void FatalReports_t::Add(const FatalReport_t& report) {
    const std::lock_guard lock(m_mutex);
    m_reports.push_back(report);
}

std::vector<FatalReport_t> FatalReports_t::Get() const {
    const std::lock_guard lock(m_mutex);
    return m_reports;
}

void RecordingFatalDialog_t::Show(const char* sourceFile, std::uint16_t line, const std::wstring& message,
                                  const std::string& subId, const glo::Optional_t<std::uint64_t>& /*programAddress*/,
                                  const glo::StackTrace_t& /*stackTrace*/) {
    // A null sourceFile is stored as "", since constructing a std::string from a null pointer is
    // undefined.
    m_reports->Add({sourceFile != nullptr ? sourceFile : "", line, message, subId});
}

}  // namespace tui::test
