#pragma once
// The reader of a version 1 description file.

#include "impl/DVX_VorlixDeviceFileReader.h"

#include <memory>
#include <string>

namespace dvx {

class VorlixDeviceFilev1_t : public impl::VorlixDeviceFileReader_t<1> {
public:
    // Reads the file with the application path extension, or, when that read
    // fails, without it; glo::CommunicationsError_t with the parser's text
    // when that fails too.
    explicit VorlixDeviceFilev1_t(const std::wstring& path);
    // Over a document already read from the path.
    VorlixDeviceFilev1_t(const std::wstring& path, std::unique_ptr<xml::Document_t> document);
};

}  // namespace dvx
