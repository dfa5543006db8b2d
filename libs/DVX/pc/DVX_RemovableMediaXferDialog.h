#pragma once
// The modal transfer dialog of the removable drive: the progress dialog
// titled by direction with "Storage Card Reader" on its first line, whose
// worker (DVX_RemovableMediaXferThread) does the transfer.

#include "DVX_DataTypes.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"

#include <memory>

namespace wdb {
class Database_t;
}

namespace dvx {

class RemovableMediaXferDialog_t : public tui::ProgressDlg_t {
public:
    // Direction 0 sends, any other receives into the database.
    RemovableMediaXferDialog_t(std::shared_ptr<wdb::Database_t> database, int direction, const DataTypes_t& kinds,
                               wchar_t driveLetter);
    // Stops and frees the worker; its failures are dropped.
    ~RemovableMediaXferDialog_t() override;

    void StopWorker() override;

protected:
    bool OnInitDialog() override;

private:
    std::shared_ptr<wdb::Database_t> m_database;
    int m_direction;
    DataTypes_t m_kinds;
    wchar_t m_driveLetter;
    std::unique_ptr<thr::UIThread_t> m_worker;
};

}  // namespace dvx
