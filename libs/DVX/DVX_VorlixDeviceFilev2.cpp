/*
 * Parses a version 2 description, or takes one already parsed, and passes it with its path to the
 * shared reader base.
 */
#include "DVX_VorlixDeviceFilev2.h"

#include "MSTOR2_VorlixDevice.h"
#include "MSTORDX1_DeviceExtension.h"
#include "RAPX1_AppPathExtension.h"
#include "XML_Document.h"
#include "XML_Exception.h"

namespace dvx {

namespace {

std::unique_ptr<xml::Document_t> Read(const std::wstring& path, const xml::SchemaMap_t& additional) {
    xml::SchemaMap_t schemas = MSTOR2::GetSchemaMap();
    schemas.merge(rapx1::GetSchemaMap());
    schemas.merge(mstordx1::GetSchemaMap());
    // Schemas already in the map win over additional ones with the same key.
    schemas.insert(additional.begin(), additional.end());
    try {
        // The fallback set is version 2 alone, so the caller's additional schemas are dropped with
        // the extensions.
        return impl::ReadDescription(path, schemas, MSTOR2::GetSchemaMap());
    } catch (const xml::Exception_t& failure) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, failure.GetMessage());
    }
}

}  // namespace

VorlixDeviceFilev2_t::VorlixDeviceFilev2_t(const std::wstring& path, const xml::SchemaMap_t& additional)
    : VorlixDeviceFilev2_t(path, Read(path, additional)) {}

// Takes over the document, leaving the caller's moved-from pointer null.
VorlixDeviceFilev2_t::VorlixDeviceFilev2_t(const std::wstring& path, std::unique_ptr<xml::Document_t> document)
    : VorlixDeviceFileReader_t(path, std::move(document)) {}

}  // namespace dvx
