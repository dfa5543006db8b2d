/*
 * Finds a HotSync user's PDA status file and reads it as an XML document against the schema map.
 * The path is pieced together from the user folder, the conduit's folder and the conduit's file,
 * each asked of the libraries. The constructors settle only the path, so Read has to succeed
 * before GetStatus can take the root as a PdaStatus_t.
 */
#include "PLM_PdaStatusFile.h"

#include "PLM_Conduits.h"
#include "PLM_Desktop.h"
#include "PLM_Exception.h"
#include "PLM_Utilities.h"
#include "XML_IStream.h"

namespace plm {

namespace {

constexpr std::int32_t FolderBufferSize = 260;
constexpr std::int32_t FileBufferSize = 256;

bool IsZero(std::int32_t result) { return result == 0; }

// Turns a null desktop into PalmMissing_t, so the callers can use the reference without a test.
DesktopIntf_t& Desktop() {
    DesktopIntf_t* desktop = GetDesktop();
    if (desktop == nullptr) {
        throw PalmMissing_t(__FILE__, __LINE__);
    }
    return *desktop;
}

}  // namespace

std::wstring GetConduitFolder(const char* creator) {
    DesktopIntf_t& desktop = Desktop();
    return impl::ReadText(
        [&](char* buffer, std::int32_t* size) { return desktop.CondMgrGetConduitFolder(creator, buffer, size); },
        FolderBufferSize, IsZero, __FILE__, __LINE__);
}

std::wstring GetPdaStatusPath(std::uint32_t userId) {
    DesktopIntf_t* desktop = &Desktop();
    const std::wstring folder = GetConduitFolder(PdaStatusConduitCreator);
    const std::wstring file = impl::ReadText(
        [&](char* buffer, std::int32_t* size) {
            return desktop->CondMgrGetConduitFile(PdaStatusConduitCreator, buffer, size);
        },
        FileBufferSize, IsZero, __FILE__, __LINE__);
    // GetUserFolder checks the libraries itself, so a missing one can still be raised at this last
    // step.
    return GetUserFolder(userId) + L"/" + folder + L"/" + file;
}

PdaStatusFile_t::PdaStatusFile_t(const std::wstring& path) : m_path(path) {}

PdaStatusFile_t::PdaStatusFile_t(ForUser_t, const std::wstring& userName)
    : m_path(GetPdaStatusPath(GetUserId(userName))) {}

void PdaStatusFile_t::Read() { xml::Document_t::Read(xml::IFileStream_t(m_path, ps1::GetSchemaMap())); }

const ps1::PdaStatus_t& PdaStatusFile_t::GetStatus() const { return GetRoot().As<ps1::PdaStatus_t>(); }

}  // namespace plm
