/*
 * Turns each call into one text line and appends it under the mutex, so lines from several threads
 * keep a single order.
 */
#include "TUI_RecordingProgressDlg.h"

#include "GLO_Exception.h"

#include <string>

namespace tui::test {

RecordingProgressDlg_t::RecordingProgressDlg_t() : m_controls{2, 5880, 5881, 5882, 5883, 5891} {}

void RecordingProgressDlg_t::SetItemText(std::uint32_t controlId, const std::wstring& text) {
    // Checked before recording, so a refused id such as 5884 leaves no line behind.
    CheckControl(controlId);
    Record(L"SetItemText " + std::to_wstring(controlId) + L" " + text);
}

void RecordingProgressDlg_t::ShowItem(std::uint32_t controlId, std::uint32_t command) {
    CheckControl(controlId);
    Record(L"ShowItem " + std::to_wstring(controlId) + L" " + std::to_wstring(command));
}

void RecordingProgressDlg_t::SetPosition(std::uint32_t position) {
    Record(L"SetPosition " + std::to_wstring(position));
}

void RecordingProgressDlg_t::SetTitle(const std::wstring& title) { Record(L"SetTitle " + title); }

std::vector<std::wstring> RecordingProgressDlg_t::GetCalls() const {
    // The lock covers the copy that is returned, which later calls don't change.
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingProgressDlg_t::Record(const std::wstring& call) {
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
}

// Needs no lock, because m_controls isn't changed after the constructor.
void RecordingProgressDlg_t::CheckControl(std::uint32_t controlId) const {
    GLO_ASSERT(m_controls.count(controlId) != 0);
}

}  // namespace tui::test
