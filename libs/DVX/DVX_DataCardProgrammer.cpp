// The name and data types of the programmer live with its finder; its
// transfers run in its transfer dialog, whose worker does the work.

#include "DVX_DataCardProgrammer.h"
#include "DVX_DcpMedia.h"
#include "DVX_UserData.h"
#include "USB_Exception.h"
#include "WDB_Database.h"
#include "DVX_Exception.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"
#include "pc/DVX_DcpXferDialog.h"

#include "AFX_DialogWindow.h"

namespace dvx {

DataCardProgrammer_t::DataCardProgrammer_t(const std::wstring& name, const std::wstring& devicePath)
    : m_name(name), m_devicePath(devicePath) {}

DataCardProgrammer_t::~DataCardProgrammer_t() = default;

const std::wstring& DataCardProgrammer_t::GetName() { return m_name; }

std::wstring DataCardProgrammer_t::GetIdentity() { return m_devicePath; }

const DataTypes_t& DataCardProgrammer_t::GetDataTypes() {
    static const DataTypes_t types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 23};
    return types;
}

void DataCardProgrammer_t::RunDialog(const std::shared_ptr<wdb::Database_t>& database, int direction,
                                     const DataTypes_t& types) {
    DcpXferDialog_t dialog(database, direction, types, m_name, m_devicePath);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

void DataCardProgrammer_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    // The worker sends a copy of its own, so that one outliving the dialog's
    // stop wait reads nothing the caller has freed.
    RunDialog(std::make_shared<wdb::Database_t>(data), DirectionToUnit, types);
}

wdb::Database_t* DataCardProgrammer_t::Receive(const DataTypes_t& types) {
    const std::shared_ptr<wdb::Database_t> received = NewDatabaseFromPreferences();
    RunDialog(received, DirectionFromUnit, types);
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    database->CompleteTransaction();
    return database.release();
}

glo::Optional_t<std::uint64_t> DataCardProgrammer_t::GetMapCapacity() {
    // Read-only and never cancelled: asking the size writes nothing.
    win::Event_t never(true, false);
    try {
        DcpMedia_t media(m_devicePath, never, true);
        return glo::Optional_t<std::uint64_t>(media.GetSize());
    } catch (const usb::EzUsbDeviceError_t& e) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, e.GetMessage());
    } catch (const usb::ProgrammerInUse_t&) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, win::ResourceText(8470));
    } catch (const usb::ProgrammerHoldRefused_t& e) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, e.GetMessage());
    } catch (const usb::ProgrammerHoldPlanted_t& e) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, e.GetMessage());
    }
}

}  // namespace dvx
