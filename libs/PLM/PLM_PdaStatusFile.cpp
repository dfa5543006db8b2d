#include "PLM_PdaStatusFile.h"

#include "XML_IStream.h"

namespace plm {

PdaStatusFile_t::PdaStatusFile_t(const std::wstring& path) : m_path(path) {}

void PdaStatusFile_t::Read() { xml::Document_t::Read(xml::IFileStream_t(m_path, ps1::GetSchemaMap())); }

const ps1::PdaStatus_t& PdaStatusFile_t::GetStatus() const { return GetRoot().As<ps1::PdaStatus_t>(); }

}  // namespace plm
