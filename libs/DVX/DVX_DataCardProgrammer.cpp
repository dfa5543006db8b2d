// The name and data types of the programmer live with its finder; its
// transfers come with its device kind and are a programming error until then.

#include "DVX_DataCardProgrammer.h"
#include "DVX_DcpMedia.h"
#include "USB_Exception.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

namespace dvx {

DataCardProgrammer_t::DataCardProgrammer_t(const std::wstring& name, const std::wstring& devicePath)
    : m_name(name), m_devicePath(devicePath) {}

DataCardProgrammer_t::~DataCardProgrammer_t() = default;

const std::wstring& DataCardProgrammer_t::GetName() { return m_name; }

const DataTypes_t& DataCardProgrammer_t::GetDataTypes() {
    static const DataTypes_t types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 23};
    return types;
}

void DataCardProgrammer_t::Send(const wdb::Database_t&, const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

wdb::Database_t* DataCardProgrammer_t::Receive(const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

glo::Optional_t<std::uint64_t> DataCardProgrammer_t::GetMapCapacity() {
    // Read-only and never cancelled: asking the size writes nothing.
    win::Event_t never(true, false);
    try {
        DcpMedia_t media(m_devicePath, never, true);
        return glo::Optional_t<std::uint64_t>(media.GetSize());
    } catch (const usb::EzUsbDeviceError_t& e) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, e.GetMessage());
    }
}

}  // namespace dvx
