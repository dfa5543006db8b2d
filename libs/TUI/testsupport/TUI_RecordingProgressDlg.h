#pragma once
// A progress dialog for tests: records every operation as a line of text
// ("SetItemText 5881 Copying", "SetPosition 40", "Close") and, like the real
// dialog, refuses control ids its template lacks (glo::Assert_t). Safe to call
// from several threads (onComplete aside, which a test sets before the
// dialog is used).

#include "TUI_ProgressDlgIntf.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tui::test {

class RecordingProgressDlg_t : public ProgressDlgIntf_t {
public:
    // The controls of the progress dialog's template: 2, 5880 to 5883, 5891.
    RecordingProgressDlg_t();

    void SetItemText(std::uint32_t controlId, const std::wstring& text) override;
    void ShowItem(std::uint32_t controlId, std::uint32_t command) override;
    void SetPosition(std::uint32_t position) override;
    void SetTitle(const std::wstring& title) override;
    void CenterOnParent() override { Record(L"CenterOnParent"); }
    void Collapse() override { Record(L"Collapse"); }
    void ShowProgressBar() override { Record(L"ShowProgressBar"); }
    void HideProgressBar() override { Record(L"HideProgressBar"); }
    void StartIndefinite() override { Record(L"StartIndefinite"); }
    void StopIndefinite() override { Record(L"StopIndefinite"); }
    void DisableCancel() override { Record(L"DisableCancel"); }
    void EnableCancel() override { Record(L"EnableCancel"); }
    void HideCancel() override { Record(L"HideCancel"); }
    void ShowCancel() override { Record(L"ShowCancel"); }
    // onComplete first, where a test set it.
    void ShowComplete() override {
        if (onComplete) {
            onComplete();
        }
        Record(L"ShowComplete");
    }
    void Close() override { Record(L"Close"); }

    std::vector<std::wstring> GetCalls() const;

    // A step of the test's own, taken as the completion is told (in the
    // caller's thread, before it is recorded).
    std::function<void()> onComplete;

private:
    void Record(const std::wstring& call);
    void CheckControl(std::uint32_t controlId) const;

    mutable std::mutex m_mutex;
    std::set<std::uint32_t> m_controls;
    std::vector<std::wstring> m_calls;
};

}  // namespace tui::test
