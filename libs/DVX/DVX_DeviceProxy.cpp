/*
 * Answers a device's questions from a status file instead of from the device. The name and the
 * unit id each parse the file anew, so they follow its changes. A parse failure reaches the caller
 * as a communications error, which DeviceSelection_t::AddEntry takes as a reason to leave the
 * device out of the list.
 */
#include "DVX_DeviceProxy.h"

#include "GLO_String.h"
#include "PLM_PdaStatusFile.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"
#include "XML_Exception.h"
#include "WIN_HostPath.h"

#include <sys/stat.h>
#include <unistd.h>

namespace dvx {

namespace {

// Reads and validates the status now.
void ReadStatus(plm::PdaStatusFile_t& file) {
    try {
        file.Read();
    } catch (const xml::Exception_t& failure) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, failure.GetMessage());
    }
}

}  // namespace

std::wstring GetWaygoStatusFilePath() {
    // The user's shared temporary folder would let anyone plant a device there.
    return win::GetProgramTempFolder() + L"WaygoInfo.xml";
}

bool IsOwnStatusFile(const std::wstring& path) {
    struct stat info {};
    const std::string native = win::HostPath(path).string();
    // lstat does not follow links, so a link fails the regular-file test; a missing file gives
    // false too.
    return ::lstat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

DeviceProxy_t::DeviceProxy_t(const std::wstring& statusFile) : m_statusFile(statusFile) {
    GLO_ASSERT(win::FoundFile_t(m_statusFile).IsFound());
}

DeviceProxy_t::~DeviceProxy_t() = default;

const std::wstring& DeviceProxy_t::GetName() {
    plm::PdaStatusFile_t file(m_statusFile);
    ReadStatus(file);
    const ps1::PdaStatus_t& status = file.GetStatus();
    if (status.DisplayName.IsSet()) {
        m_name = status.DisplayName.Get().Get();
    } else {
        const ps1::ProductData_t product(status.ProductData);
        const std::wstring& description = product.ProductDescription.Get();
        // "Abc Software 2.0" gives "Abc"; without " Software" find returns npos and the whole
        // description stays.
        m_name = description.substr(0, description.find(L" Software"));
    }
    return m_name;
}

const DataTypes_t& DeviceProxy_t::GetDataTypes() {
    m_dataTypes = {DataUnitId, DataProxyStatus};
    return m_dataTypes;
}

std::uint32_t DeviceProxy_t::GetUnitId() {
    plm::PdaStatusFile_t file(m_statusFile);
    ReadStatus(file);
    return file.GetStatus().UnitId.Get();
}

}  // namespace dvx
