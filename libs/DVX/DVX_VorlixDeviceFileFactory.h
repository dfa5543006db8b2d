#pragma once
// Opens a unit's description file and creates the reader of its version.

#include "DVX_VorlixDeviceFileIntf.h"
#include "GLO_AutoPtr.h"

#include <cstdint>
#include <string>

namespace dvx {

class VorlixDeviceFileFactoryIntf_t {
public:
    virtual ~VorlixDeviceFileFactoryIntf_t() = default;
    virtual glo::AutoPtr_t<VorlixDeviceFileIntf_t> Create(const std::wstring& path) = 0;

protected:
    VorlixDeviceFileFactoryIntf_t() = default;
    VorlixDeviceFileFactoryIntf_t(const VorlixDeviceFileFactoryIntf_t&) = default;
    VorlixDeviceFileFactoryIntf_t& operator=(const VorlixDeviceFileFactoryIntf_t&) = default;
};

class VorlixDeviceFileFactory_t : public VorlixDeviceFileFactoryIntf_t {
public:
    // A unit's description is a few kilobytes; 8 MiB holds over 25,000 data
    // types.
    static constexpr std::uint64_t MaxDescriptionFileSize = 8ull << 20;

    // Reads the file once, as the reader of its version would (with its
    // extension schemas, or without them when an extension element breaks
    // its own), and hands the document to a new reader of that version.
    // dvx::InvalidVorlixDeviceFile_t when the file is larger than
    // MaxDescriptionFileSize or cannot be read,
    // is not a description of either version ("Unsupported Schema"), or names
    // a path that leaves the unit.
    glo::AutoPtr_t<VorlixDeviceFileIntf_t> Create(const std::wstring& path) override;

    // dvx::InvalidVorlixDeviceFile_t for a description of that many bytes
    // when it is larger than MaxDescriptionFileSize.
    static void CheckDescriptionSize(std::uint64_t size);
};

}  // namespace dvx
