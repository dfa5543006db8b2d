#pragma once
// The modal transfer dialog of the data card programmer: the progress dialog
// titled by direction with the programmer's name on its first line, whose
// worker (DVX_DcpXferThread) does the transfer.

#include "DVX_DataTypes.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"

#include <atomic>
#include <memory>
#include <string>

namespace wdb {
class Database_t;
}

namespace dvx {

class DcpXferDialog_t : public tui::ProgressDlg_t {
public:
    // Direction 0 sends, any other receives into the database.
    DcpXferDialog_t(std::shared_ptr<wdb::Database_t> database, int direction, const DataTypes_t& kinds,
                    const std::wstring& displayName, const std::wstring& devicePath);
    // Stops and frees the worker; its failures are dropped.
    ~DcpXferDialog_t() override;

    void StopWorker() override;

protected:
    bool OnInitDialog() override;
    // A stop that leaves the card's user data incomplete is told once the
    // worker has ended: a stopped worker reaches nobody.
    void OnCancel() override;

private:
    std::shared_ptr<wdb::Database_t> m_database;
    int m_direction;
    DataTypes_t m_kinds;
    std::wstring m_displayName;
    std::wstring m_devicePath;
    std::unique_ptr<thr::UIThread_t> m_worker;
    std::shared_ptr<std::atomic<bool>> m_userDataMayBeIncomplete;
};

}  // namespace dvx
