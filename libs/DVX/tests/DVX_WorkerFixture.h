#pragma once
// A transfer dialog's side for worker tests: the recording dialog, message
// box and fatal reporter served on the test's thread through the cross-thread
// calls, as the real dialog serves its workers.
#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_Server.h"
#include "DIO_ServerLoop.h"
#include "ERR_FatalDialogRef.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProgressDlgRef.h"
#include "TUI_RecordingFatalDialog.h"
#include "TUI_RecordingMessageBox.h"
#include "TUI_RecordingProgressDlg.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dvx::test {

// The recording dialog with a hook on its item texts, called on the serving
// thread while the worker waits for the call.
class HookedDialog_t : public tui::test::RecordingProgressDlg_t {
public:
    void SetItemText(std::uint32_t id, const std::wstring& text) override {
        RecordingProgressDlg_t::SetItemText(id, text);
        if (onItemText) {
            onItemText(id, text);
        }
    }
    std::function<void(std::uint32_t, const std::wstring&)> onItemText;
};

inline std::wstring Text(std::uint32_t number) { return win::ResourceString_t(number, __FILE__, __LINE__).GetText(); }

// The dialog's side of a transfer worker, for the tests and campaigns that
// run workers outside a fixture of their own.
class WorkerSide_t {
public:
    WorkerSide_t() {
        win::SetResourceModule(nullptr);
        local.Register({dio::ProgressDlgClass, 1}, &dialogRef);
        local.Register({dio::MessageBoxClass, 1}, &boxRef);
        local.Register({dio::FatalDialogClass, 1}, &fatalRef);
    }
    WorkerSide_t(const WorkerSide_t&) = delete;
    WorkerSide_t& operator=(const WorkerSide_t&) = delete;

    // Starts the worker as its dialog does and serves its calls to its end.
    void Run(thr::UIThread_t::Procedure_t procedure, std::shared_ptr<void> job) {
        worker = std::make_unique<thr::UIThread_t>(procedure, loop.GetWindow(), dio::CallMessage, std::move(job));
        loop.RunUntil(worker->GetHandle());
    }

    std::vector<std::wstring> Calls() const { return dialog.GetCalls(); }
    bool Called(const std::wstring& call) const {
        const auto calls = Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::vector<std::wstring> Messages() const {
        std::vector<std::wstring> texts;
        for (const auto& asked : box.GetAsked()) {
            texts.push_back(asked.text);
        }
        return texts;
    }

    HookedDialog_t dialog;
    tui::test::RecordingMessageBox_t box;
    std::shared_ptr<tui::test::FatalReports_t> reports = std::make_shared<tui::test::FatalReports_t>();
    tui::test::RecordingFatalDialog_t fatal{reports};
    tui::ProgressDlgRef_t dialogRef{&dialog};
    tui::MessageBoxRef_t boxRef{&box};
    err::FatalDialogRef_t fatalRef{&fatal};
    dio::LocalAccessPoint_t local;
    dio::Server_t server{&local};
    dio::ServerLoop_t loop{[this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
        if (message == dio::CallMessage) {
            server.ServeCall(stack, event);
        }
    }};
    std::unique_ptr<thr::UIThread_t> worker;
};

class WorkerFixture : public ::testing::Test, public WorkerSide_t {
protected:
    // The worker's run, not the test's own.
    using WorkerSide_t::Run;
};

}  // namespace dvx::test
