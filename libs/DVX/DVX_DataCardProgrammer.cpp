// Built with its device kind; until then building one is a programming
// error.

#include "DVX_DataCardProgrammer.h"
#include "WDB_Database.h"

namespace dvx {

DataCardProgrammer_t::DataCardProgrammer_t(const std::wstring&, const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

DataCardProgrammer_t::~DataCardProgrammer_t() = default;

const std::wstring& DataCardProgrammer_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& DataCardProgrammer_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

void DataCardProgrammer_t::Send(const wdb::Database_t&, const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

wdb::Database_t* DataCardProgrammer_t::Receive(const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

glo::Optional_t<std::uint64_t> DataCardProgrammer_t::GetMapCapacity() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
