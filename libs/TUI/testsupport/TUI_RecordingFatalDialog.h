#pragma once
// A fatal-error dialog for tests: records every report into a list that the
// test keeps (a dialog that owns the fake may be gone when the test looks).
// Safe to call from several threads.

#include "ERR_FatalDialogIntf.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tui::test {

struct FatalReport_t {
    std::string sourceFile;
    std::uint16_t line = 0;
    std::wstring message;
    std::string subId;
};

class FatalReports_t {
public:
    void Add(const FatalReport_t& report);
    std::vector<FatalReport_t> Get() const;

private:
    mutable std::mutex m_mutex;
    std::vector<FatalReport_t> m_reports;
};

class RecordingFatalDialog_t : public err::FatalDialogIntf_t {
public:
    explicit RecordingFatalDialog_t(std::shared_ptr<FatalReports_t> reports) : m_reports(std::move(reports)) {}

    void Show(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string& subId,
              const glo::Optional_t<std::uint64_t>& programAddress, const glo::StackTrace_t& stackTrace) override;

private:
    std::shared_ptr<FatalReports_t> m_reports;
};

}  // namespace tui::test
