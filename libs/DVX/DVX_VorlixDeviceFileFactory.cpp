#include "DVX_VorlixDeviceFileFactory.h"

#include "DVX_Exception.h"
#include "DVX_VorlixDeviceFilev1.h"
#include "DVX_VorlixDeviceFilev2.h"
#include "MSTOR1_VorlixDevice.h"
#include "MSTOR2_VorlixDevice.h"
#include "MSTORDX1_DeviceExtension.h"
#include "RAPX1_AppPathExtension.h"
#include "XML_Document.h"
#include "XML_Exception.h"

namespace dvx {

namespace {

xml::SchemaMap_t BothVersions() {
    xml::SchemaMap_t schemas = MSTOR1::GetSchemaMap();
    schemas.merge(MSTOR2::GetSchemaMap());
    return schemas;
}

}  // namespace

glo::AutoPtr_t<VorlixDeviceFileIntf_t> VorlixDeviceFileFactory_t::Create(const std::wstring& path) {
    // One read serves the reader too: the version is known only from the
    // root, so the first read registers both versions with both extensions.
    xml::SchemaMap_t withExtensions = BothVersions();
    withExtensions.merge(rapx1::GetSchemaMap());
    withExtensions.merge(mstordx1::GetSchemaMap());
    std::unique_ptr<xml::Document_t> document;
    try {
        document = impl::ReadDescription(path, withExtensions, BothVersions());
    } catch (const xml::Exception_t& failure) {
        throw InvalidVorlixDeviceFile_t(__FILE__, __LINE__, failure.GetMessage());
    }
    const xml::WildcardPtr_t root = document->GetRoot();
    if (root.Is<MSTOR1::Device_t>()) {
        return glo::AutoPtr_t<VorlixDeviceFileIntf_t>(new VorlixDeviceFilev1_t(path, std::move(document)));
    }
    if (root.Is<MSTOR2::Device_t>()) {
        return glo::AutoPtr_t<VorlixDeviceFileIntf_t>(new VorlixDeviceFilev2_t(path, std::move(document)));
    }
    throw InvalidVorlixDeviceFile_t(__FILE__, __LINE__, L"Unsupported Schema");
}

}  // namespace dvx
