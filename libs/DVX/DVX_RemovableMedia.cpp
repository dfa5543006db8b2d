// Built with its device kind; until then building one is a programming
// error.

#include "DVX_RemovableMedia.h"
#include "WDB_Database.h"

namespace dvx {

RemovableMedia_t::RemovableMedia_t(wchar_t, const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

RemovableMedia_t::~RemovableMedia_t() = default;

const std::wstring& RemovableMedia_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& RemovableMedia_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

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
