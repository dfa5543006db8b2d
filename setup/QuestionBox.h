#pragma once
// The Yes/No questions Setup asks in test mode, behind a class that the
// program's window layer (and a test) replaces. Without a window layer
// nobody can answer: the question goes to the diagnostics and counts as No.

#include <memory>
#include <string>

class CQuestionBox {
public:
    virtual ~CQuestionBox() = default;
    // True when the user answered Yes. The caption is Setup's.
    virtual bool AskYesNo(const std::wstring& question) const;

    static const CQuestionBox& Get();
    // Installs another box (null: the default again) and returns the previous one.
    static std::unique_ptr<CQuestionBox> Replace(std::unique_ptr<CQuestionBox> box);
};
