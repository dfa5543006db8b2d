#pragma once
// The base of every device the program can talk to. A device kind overrides
// what it supports; every other operation keeps the default here, which
// raises glo::Assert_t: callers ask GetDataTypes or HasSettings first.
//
// Device objects are created by finders and owned by the device list that
// received them; they are never copied. A settings pane, once created, belongs
// to its device. Kinds that override one form of Send or Receive bring the
// others back into scope ("using Device_t::Send;").

#include "BIO_Image.h"
#include "DVX_DataTypes.h"
#include "GLO_AutoPtr.h"
#include "GLO_Optional.h"
#include "GLO_Time.h"
#include "IOA_Phase.h"
#include "IOA_ProductInventory.h"
#include "THR_PhasedProgress.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace thr {
class CancelRequested_t;
}
namespace tui {
class MessageBoxIntf_t;
class ProgressDlgIntf_t;
}  // namespace tui
namespace wdb {
class Database_t;
}
namespace win {
class Event_t;
}

namespace dvx {

using TransferProgress_t = thr::PhasedProgress_t<ioa::Phase_t>;

// Transfer directions.
inline constexpr int DirectionToUnit = 0;
inline constexpr int DirectionFromUnit = 1;

class Device_t {
public:
    Device_t(const Device_t&) = delete;
    Device_t& operator=(const Device_t&) = delete;
    virtual ~Device_t();

    virtual const std::wstring& GetName() = 0;
    virtual const DataTypes_t& GetDataTypes() = 0;
    // What tells this device from others of its name and kind, for the
    // device dialog to find it again: its name, unless the device has
    // something more lasting (a programmer its device path).
    virtual std::wstring GetIdentity();

    // Whether the device has a settings pane for at least one of the types.
    virtual bool HasSettings(const DataTypes_t& types);
    virtual bool HasSettingsFor(const int& type);
    // The pane, created once as a child of the parent and the same on every
    // later call; asked for only when HasSettings says yes.
    virtual QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent);
    // Adapts an existing pane to new types; nothing by default.
    virtual void UpdateSettingsPane(const DataTypes_t& types, QWidget* parent);
    virtual bool IsSettingsPaneEmpty();

    // The work itself, on a worker thread.
    virtual void Send(const wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                      TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox);
    // What a transfer thread calls: reports into the progress dialog through a
    // dvx::IOAProgressAdapter_t and stops when the abort event is set.
    virtual void Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                      tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort);
    // On the UI thread: runs the device's own transfer dialog.
    virtual void Send(const wdb::Database_t& data, const DataTypes_t& types);

    virtual void Receive(wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                         TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox);
    virtual glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                                    tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort);
    // A new database that the caller owns.
    virtual wdb::Database_t* Receive(const DataTypes_t& types);

    virtual std::uint32_t GetUnitId();
    virtual glo::Time_t GetDateTime();

    // The image operations of GPS units; each runs its own dialog.
    virtual bio::ImageList_t& GetImageList(bio::ImageList_t& list);
    virtual void SendImage(const bio::Image_t& image, const std::wstring& path);
    virtual void SendImages(bio::ImageList_t& images, const std::wstring& folder);
    virtual void ReceiveImage(const bio::Image_t& image, const std::wstring& path);
    virtual void ReceiveImages(bio::ImageList_t& images, const std::wstring& folder);
    // The bitmap information block and the pixel rows, handed to the
    // screenshot dialog unchanged.
    virtual void GetScreenShot(std::vector<std::uint8_t>& bitmapInfo, std::vector<std::uint8_t>& bits);

    virtual void SetName(const std::wstring& name);
    // Bytes a map set may occupy; absent when the device cannot tell.
    virtual glo::Optional_t<std::uint64_t> GetMapCapacity();
    virtual ioa::ProductInventory_t GetProductInventory();

protected:
    Device_t() = default;
};

}  // namespace dvx
