/*
 * Logs each box and takes the reply from the front of a queue, all under one mutex, so a box and
 * its answer stay paired when threads ask at once.
 */
#include "TUI_RecordingMessageBox.h"

namespace tui::test {

RecordingMessageBox_t::RecordingMessageBox_t(std::vector<std::uint32_t> answers)
    : m_answers(answers.begin(), answers.end()) {}

std::uint32_t RecordingMessageBox_t::Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) {
    const std::lock_guard lock(m_mutex);
    m_asked.push_back({text, type, helpId, true});
    // The box is already logged here. With answers {7, 2}, three calls return 7, 2 and then IdOk.
    if (m_answers.empty()) {
        return IdOk;
    }
    const std::uint32_t answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void RecordingMessageBox_t::ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) {
    const std::lock_guard lock(m_mutex);
    // Takes no prepared answer, so the next Show still gets it.
    m_asked.push_back({text, type, helpId, false});
}

void RecordingMessageBox_t::AddAnswer(std::uint32_t answer) {
    const std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<AskedBox_t> RecordingMessageBox_t::GetAsked() const {
    const std::lock_guard lock(m_mutex);
    return m_asked;
}

}  // namespace tui::test
