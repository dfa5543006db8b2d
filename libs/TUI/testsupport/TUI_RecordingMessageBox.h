#pragma once
// A message box for tests: records every box asked for and answers from a list
// of prepared button ids (IdOk once the list is used up). Safe to call from
// several threads.

#include "TUI_MessageBoxIntf.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tui::test {

struct AskedBox_t {
    std::wstring text;
    std::uint32_t type = 0;
    std::uint32_t helpId = 0;
    bool replyWanted = true;

    friend bool operator==(const AskedBox_t&, const AskedBox_t&) = default;
};

class RecordingMessageBox_t : public MessageBoxIntf_t {
public:
    RecordingMessageBox_t() = default;
    explicit RecordingMessageBox_t(std::vector<std::uint32_t> answers);

    std::uint32_t Show(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override;
    void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override;

    void AddAnswer(std::uint32_t answer);
    std::vector<AskedBox_t> GetAsked() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::uint32_t> m_answers;
    std::vector<AskedBox_t> m_asked;
};

}  // namespace tui::test
