#pragma once
// The reader of a version 2 description file.

#include "XML_SchemaMap.h"
#include "impl/DVX_VorlixDeviceFileReader.h"

#include <memory>
#include <string>

namespace dvx {

class VorlixDeviceFilev2_t : public impl::VorlixDeviceFileReader_t<2> {
public:
    // Reads the file with both extensions and the additional registry (when
    // it is not empty), or, when that read fails, without them;
    // glo::CommunicationsError_t with the parser's text when that fails too.
    VorlixDeviceFilev2_t(const std::wstring& path, const xml::SchemaMap_t& additional);
    // Over a document already read from the path.
    VorlixDeviceFilev2_t(const std::wstring& path, std::unique_ptr<xml::Document_t> document);
};

}  // namespace dvx
