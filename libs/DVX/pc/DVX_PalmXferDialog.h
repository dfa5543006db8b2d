#pragma once
// The Palm handheld's send dialog: the progress dialog whose worker (the Palm
// transfer thread) builds the map set image and queues it for the user's
// next HotSync at the chosen storage location. The worker reports its own
// failures and completes or closes the dialog.

#include "DVX_DataTypes.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"

#include <memory>
#include <string>

namespace wdb {
class Database_t;
}

namespace dvx {

// What the Palm transfer worker is given; the direction is always 0 (send).
// The database is shared, so that a worker outliving the dialog's stop wait
// still holds it.
struct PalmXferJob_t {
    DataTypes_t codes;
    std::shared_ptr<const wdb::Database_t> database;
    int direction = 0;
    std::wstring tempPath;
    std::wstring userName;
    std::wstring location;
};

// The worker the dialog starts: the Palm transfer thread unless a test
// installs a script (nullptr restores it).
void SetPalmXferThreadProc(thr::UIThread_t::Procedure_t procedure);
thr::UIThread_t::Procedure_t GetPalmXferThreadProc();

class PalmXferDialog_t : public tui::ProgressDlg_t {
public:
    PalmXferDialog_t(const std::wstring& tempPath, std::shared_ptr<const wdb::Database_t> database,
                     const DataTypes_t& codes, const std::wstring& userName, const std::wstring& location);
    // Stops and frees the worker; its failures are dropped.
    ~PalmXferDialog_t() override;

    void StopWorker() override;

protected:
    // Title "Sending To...", then the worker.
    bool OnInitDialog() override;

private:
    std::shared_ptr<PalmXferJob_t> m_job;
    std::unique_ptr<thr::UIThread_t> m_worker;
};

}  // namespace dvx
