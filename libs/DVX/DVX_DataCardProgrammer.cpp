// The name and data types of the programmer live with its finder; its
// transfers come with its device kind and are a programming error until then.

#include "DVX_DataCardProgrammer.h"
#include "WDB_Database.h"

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

glo::Optional_t<std::uint64_t> DataCardProgrammer_t::GetMapCapacity() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
