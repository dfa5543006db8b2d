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
#include "WIN_HostPath.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace dvx {

namespace {

xml::SchemaMap_t BothVersions() {
    xml::SchemaMap_t schemas = MSTOR1::GetSchemaMap();
    schemas.merge(MSTOR2::GetSchemaMap());
    return schemas;
}

xml::SchemaMap_t WithAppPath() {
    xml::SchemaMap_t schemas = BothVersions();
    schemas.merge(rapx1::GetSchemaMap());
    return schemas;
}

xml::SchemaMap_t WithBothExtensions() {
    xml::SchemaMap_t schemas = WithAppPath();
    schemas.merge(mstordx1::GetSchemaMap());
    return schemas;
}

// The document that the reader of the file's version would read: version 2
// with both extension schemas, version 1 with the application path's alone,
// and either without extension schemas when an extension breaks its own. The
// version is known only from the root, so the first read registers both
// versions with both extensions; a file is read again only when one of its
// extensions fails. A root that is no description is left to the read with
// the two versions alone, which refuses it as their schemas do.
std::unique_ptr<xml::Document_t> ReadAsItsReader(const std::wstring& path) {
    try {
        std::unique_ptr<xml::Document_t> document = impl::ReadDocument(path, WithBothExtensions());
        const xml::WildcardPtr_t& root = document->GetRoot();
        if (root.Is<MSTOR1::Device_t>() || root.Is<MSTOR2::Device_t>()) {
            return document;
        }
    } catch (const xml::Exception_t&) {
    }
    try {
        // Version 1 leaves device extensions unchecked.
        std::unique_ptr<xml::Document_t> document = impl::ReadDocument(path, WithAppPath());
        if (document->GetRoot().Is<MSTOR1::Device_t>()) {
            return document;
        }
    } catch (const xml::Exception_t&) {
    }
    return impl::ReadDocument(path, BothVersions());
}

}  // namespace

void VorlixDeviceFileFactory_t::CheckDescriptionSize(std::uint64_t size) {
    if (size > MaxDescriptionFileSize) {
        throw InvalidVorlixDeviceFile_t(__FILE__, __LINE__,
                                        L"The description file is larger than " +
                                            std::to_wstring(MaxDescriptionFileSize) + L" bytes");
    }
}

glo::AutoPtr_t<VorlixDeviceFileIntf_t> VorlixDeviceFileFactory_t::Create(const std::wstring& path) {
    // The device search reads descriptions on the window's thread, at about
    // 0.15 s a MiB: one larger than any unit writes is refused unread instead
    // of holding the window. A file that grows after this look is still
    // bounded by the reader's own limit.
    struct stat info {};
    if (::stat(win::HostPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        CheckDescriptionSize(static_cast<std::uint64_t>(info.st_size));
    }
    // The read serves the reader too: the file is not parsed again by it.
    std::unique_ptr<xml::Document_t> document;
    try {
        document = ReadAsItsReader(path);
    } catch (const xml::Exception_t& failure) {
        throw InvalidVorlixDeviceFile_t(__FILE__, __LINE__, failure.GetMessage());
    } catch (const glo::Assert_t& failure) {
        // The schemas passed the file, but one of its values cannot be bound
        // (a processing instruction inside it): it is as unreadable as a file
        // they refuse, and its drive or phone alone is affected.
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
