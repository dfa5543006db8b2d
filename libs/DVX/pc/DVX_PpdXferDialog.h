#pragma once
// The Pocket PC transfer dialog: the progress dialog titled by direction
// whose worker (DVX_PpdXferThread) sends the map set image, waypoints,
// category names and tracks, or receives the location's map list, waypoints,
// category names and tracks. The worker reports its own failures and
// completes or closes the dialog.

#include "DVX_DataTypes.h"
#include "GLO_Optional.h"
#include "PPD_Device.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"

#include <memory>
#include <string>

namespace wdb {
class Database_t;
}

namespace dvx {

class PpdXferDialog_t : public tui::ProgressDlg_t {
public:
    // Direction 0 sends the database, any other receives into it; the image
    // path is the caller's temporary file for the map set image.
    PpdXferDialog_t(int direction, const std::wstring& imagePath, std::shared_ptr<wdb::Database_t> database,
                    const DataTypes_t& types, const glo::Optional_t<ppd::TrovaStorageLocation_t>& location);
    // Stops and frees the worker first; its failures are dropped.
    ~PpdXferDialog_t() override;

    void StopWorker() override;

protected:
    // "Sending To..." or "Receiving From...", then the worker.
    bool OnInitDialog() override;

private:
    int m_direction;
    std::wstring m_imagePath;
    std::shared_ptr<wdb::Database_t> m_database;
    DataTypes_t m_types;
    glo::Optional_t<ppd::TrovaStorageLocation_t> m_location;
    std::unique_ptr<thr::UIThread_t> m_worker;
};

}  // namespace dvx
