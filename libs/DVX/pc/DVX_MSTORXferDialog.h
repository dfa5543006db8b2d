#pragma once
// The modal transfer dialog of mass-storage style devices: the progress
// dialog titled by direction with the destination's name on its first line,
// whose worker (DVX_MSTORXferThread) does the transfer.

#include "DVX_DataTypes.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"

#include <memory>

namespace wdb {
class Database_t;
}

namespace dvx {

class MSTORTransferIntf_t;
class VorlixDeviceFileIntf_t;

class MSTORXferDialog_t : public tui::ProgressDlg_t {
public:
    // Direction 0 sends, any other receives into the database.
    MSTORXferDialog_t(std::shared_ptr<wdb::Database_t> database, int direction, const DataTypes_t& kinds,
                      std::shared_ptr<MSTORTransferIntf_t> transfer,
                      std::shared_ptr<VorlixDeviceFileIntf_t> description);
    // Stops and frees the worker; its failures are dropped.
    ~MSTORXferDialog_t() override;
    void StopWorker() override;

protected:
    bool OnInitDialog() override;

private:
    std::shared_ptr<wdb::Database_t> m_database;
    int m_direction;
    DataTypes_t m_kinds;
    std::shared_ptr<MSTORTransferIntf_t> m_transfer;
    std::shared_ptr<VorlixDeviceFileIntf_t> m_description;
    std::unique_ptr<thr::UIThread_t> m_worker;
};

}  // namespace dvx
