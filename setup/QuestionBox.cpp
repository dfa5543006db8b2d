/*
 * Keeps the one box that answers Setup's questions; the default box logs the question and says No.
 */
#include "QuestionBox.h"

#include "SetupText.h"

namespace {

std::unique_ptr<CQuestionBox>& Current() {
    static std::unique_ptr<CQuestionBox> box = std::make_unique<CQuestionBox>();
    return box;
}

}  // namespace

bool CQuestionBox::AskYesNo(const std::wstring& question) const {
    setuptext::DebugOutput(L"Unanswered question (No): " + question + L"\n");
    return false;
}

const CQuestionBox& CQuestionBox::Get() { return *Current(); }

std::unique_ptr<CQuestionBox> CQuestionBox::Replace(std::unique_ptr<CQuestionBox> box) {
    std::unique_ptr<CQuestionBox> previous = std::move(Current());
    // Null brings back a default box, so Get can dereference the pointer unchecked.
    Current() = box ? std::move(box) : std::make_unique<CQuestionBox>();
    return previous;
}
