/*
 * Parses a version 1 description, or takes one already parsed, and passes it with its path to the
 * shared reader base.
 */
#include "DVX_VorlixDeviceFilev1.h"

#include "MSTOR1_VorlixDevice.h"
#include "RAPX1_AppPathExtension.h"
#include "XML_Document.h"
#include "XML_Exception.h"

namespace dvx {

namespace {

std::unique_ptr<xml::Document_t> Read(const std::wstring& path) {
    xml::SchemaMap_t schemas = MSTOR1::GetSchemaMap();
    schemas.merge(rapx1::GetSchemaMap());
    try {
        return impl::ReadDescription(path, schemas, MSTOR1::GetSchemaMap());
    } catch (const xml::Exception_t& failure) {
        // Only XML failures are translated; any other exception leaves with its own type.
        throw glo::CommunicationsError_t(__FILE__, __LINE__, failure.GetMessage());
    }
}

}  // namespace

VorlixDeviceFilev1_t::VorlixDeviceFilev1_t(const std::wstring& path) : VorlixDeviceFilev1_t(path, Read(path)) {}

// Takes over the document; the factory checks for a version 1 root beforehand.
VorlixDeviceFilev1_t::VorlixDeviceFilev1_t(const std::wstring& path, std::unique_ptr<xml::Document_t> document)
    : VorlixDeviceFileReader_t(path, std::move(document)) {}

}  // namespace dvx
