/*
 * A device that is little more than its name and device path, both fixed at construction; the path
 * also serves as its identity.
 */
#include "DVX_AvtnCardProgrammer.h"

namespace dvx {

AvtnCardProgrammer_t::AvtnCardProgrammer_t(const std::wstring& name, const std::wstring& devicePath)
    : m_name(name), m_devicePath(devicePath) {}

AvtnCardProgrammer_t::~AvtnCardProgrammer_t() = default;

const std::wstring& AvtnCardProgrammer_t::GetName() { return m_name; }

const DataTypes_t& AvtnCardProgrammer_t::GetDataTypes() {
    // Static because a reference is returned; all programmers share this one set.
    static const DataTypes_t types = {DataAviationDatabaseD902, DataFlightPlanCard};
    return types;
}

std::wstring AvtnCardProgrammer_t::GetIdentity() { return m_devicePath; }

const std::wstring& AvtnCardProgrammer_t::GetDevicePath() const { return m_devicePath; }

}  // namespace dvx
