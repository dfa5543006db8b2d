// The progress dialog: a job under way, work without a known amount, and a
// finished job waiting for OK.

#include "ERR_FatalDialogIntf.h"
#include "REVIEW_Render.h"
#include "TUI_ProgressDlg.h"

#include <cstdio>

namespace {

// Failures of the review itself go to the error output.
class PrintedReport_t : public err::FatalDialogIntf_t {
public:
    // Prints instead of opening another dialog, so a failure doesn't leave the run waiting for an
    // answer. The last three arguments are dropped.
    void Show(const char* sourceFile, std::uint16_t line, const std::wstring& message, const std::string&,
              const glo::Optional_t<std::uint64_t>&, const glo::StackTrace_t&) override {
        std::fprintf(stderr, "%s(%u): %ls\n", sourceFile, static_cast<unsigned>(line), message.c_str());
    }
};

// Makes the progress dialog usable without a job: the render sets texts and position itself, so
// StopWorker has nothing to stop.
class ReviewProgressDlg_t : public tui::ProgressDlg_t {
public:
    // The dialog receives the reporter in an owning pointer, so callers need not keep one alive.
    explicit ReviewProgressDlg_t(bool indefinite)
        : tui::ProgressDlg_t(nullptr, 0, indefinite, tui::ProgressDlgTemplateId,
                             glo::AutoPtr_t<err::FatalDialogIntf_t>(new PrintedReport_t)) {}
    void StopWorker() override {}
};

}  // namespace

SKYFERRY_REVIEW_RENDER("progress-dialog") {
    ReviewProgressDlg_t dialog(false);
    // The texts are set inside prepare, which runs once DoModal's loop is going.
    return review::GrabModal(dialog, [&] {
        dialog.SetTitle(L"Writing the card");
        dialog.SetItemText(tui::IdcLine1, L"Slot 3: KSEA-KPDX.fpl");
        dialog.SetItemText(tui::IdcLine2, L"Writing block 412 of 1024");
        dialog.SetItemText(tui::IdcLine3, L"About 2 minutes left");
        dialog.SetPosition(40);
    });
}

SKYFERRY_REVIEW_RENDER("progress-dialog-indefinite") {
    // True selects the indefinite form, so this render calls StartIndefinite and sets no position.
    ReviewProgressDlg_t dialog(true);
    return review::GrabModal(dialog, [&] {
        dialog.SetTitle(L"Downloading");
        dialog.SetItemText(tui::IdcLine1, L"Asking the update server for a newer release");
        dialog.StartIndefinite();
    });
}

SKYFERRY_REVIEW_RENDER("progress-dialog-complete") {
    ReviewProgressDlg_t dialog(false);
    return review::GrabModal(dialog, [&] {
        dialog.SetTitle(L"Writing the card");
        dialog.SetItemText(tui::IdcLine1, L"The card was written and verified.");
        dialog.SetItemText(tui::IdcLine2, L"");
        // The position is brought to 100 first, so the finished state is shown with the whole
        // amount done rather than a partial one such as the 40 above.
        dialog.SetPosition(100);
        dialog.ShowComplete();
    });
}
