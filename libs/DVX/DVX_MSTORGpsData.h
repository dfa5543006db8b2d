#pragma once
// The direct exchange of waypoints, routes and tracks with a device reached
// through a mass-storage style transfer (Windows Mobile devices, Symbian
// phones): one file in the format the device description names, moved by the
// transfer between its BeginTransfer and EndTransfer.

#include "DVX_DataTypes.h"
#include "GLO_Exception.h"

#include <functional>
#include <string>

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

class MSTORTransferIntf_t;
class VorlixDeviceFileIntf_t;

enum GpsDataFormat_t : int { GpsDataGpx = 0, GpsDataAdm = 1 };

// GPX 1.1 when the description's "GPSData" identifiers for the direction hold
// its namespace, else the ADM container when they hold "ADM 1.1 Default";
// otherwise glo::CommunicationsError_t naming the first identifier (or that
// there is none).
GpsDataFormat_t GetGpsDataFormat(const VorlixDeviceFileIntf_t& description, int direction);

// What reports a failure nobody expected; by default the fatal-error report.
using ReportFailure_t = std::function<void(const glo::Exception_t& failure)>;

struct GpsDataExchange_t {
    MSTORTransferIntf_t& transfer;
    VorlixDeviceFileIntf_t& description;
    tui::ProgressDlgIntf_t& dialog;
    tui::MessageBoxIntf_t& messageBox;
    const win::Event_t& abort;
    // The device as the progress texts name it.
    std::wstring deviceName;
    ReportFailure_t reportFailure;
};

// Sends the asked-for kinds (1, 3, 4; nothing else is sent). Every failure
// ends the calling thread with glo::ExitThread_t, after its message
// (8435, 8436 and the detail) and with the progress dialog closed; a stop
// ends it without either.
void SendGpsData(const GpsDataExchange_t& exchange, const wdb::Database_t& database, const DataTypes_t& types);
// Receives into the database; nothing received shows the no-data message
// for the asked-for kinds. Failures as for SendGpsData.
void ReceiveGpsData(const GpsDataExchange_t& exchange, wdb::Database_t& database, const DataTypes_t& types);

}  // namespace dvx
