// The name and data types of the drive live with its finder; its transfers
// come with its device kind and are a programming error until then.

#include "DVX_RemovableMedia.h"
#include "WDB_Database.h"

namespace dvx {

RemovableMedia_t::RemovableMedia_t(wchar_t driveLetter, const std::wstring& displayName)
    : m_driveLetter(driveLetter), m_displayName(displayName) {}

RemovableMedia_t::~RemovableMedia_t() = default;

const std::wstring& RemovableMedia_t::GetName() { return m_displayName; }

const DataTypes_t& RemovableMedia_t::GetDataTypes() {
    static const DataTypes_t types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 23, 24};
    return types;
}

void RemovableMedia_t::Send(const wdb::Database_t&, const DataTypes_t&, const thr::CancelRequested_t&,
                            TransferProgress_t&, tui::MessageBoxIntf_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void RemovableMedia_t::Send(const wdb::Database_t&, const DataTypes_t&, tui::ProgressDlgIntf_t&, tui::MessageBoxIntf_t&,
                            const win::Event_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void RemovableMedia_t::Send(const wdb::Database_t&, const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

void RemovableMedia_t::Receive(wdb::Database_t&, const DataTypes_t&, const thr::CancelRequested_t&, TransferProgress_t&,
                               tui::MessageBoxIntf_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

glo::AutoPtr_t<wdb::Database_t> RemovableMedia_t::Receive(const DataTypes_t&, tui::ProgressDlgIntf_t&,
                                                          tui::MessageBoxIntf_t&, const win::Event_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

wdb::Database_t* RemovableMedia_t::Receive(const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

glo::Optional_t<std::uint64_t> RemovableMedia_t::GetMapCapacity() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
