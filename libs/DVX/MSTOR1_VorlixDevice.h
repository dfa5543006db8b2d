#pragma once
// Version 1 of the device description vocabulary: namespace path
// "/xmlschemas/VorlixDevice/v1", schema resource 8432.

#include "MSTOR_VorlixDevice.h"

#include <cstdint>

namespace MSTOR1 {

inline constexpr std::int32_t SchemaResource = 8432;

using PartNumber_t = mstor::PartNumber_t<1>;
using NonZeroToken_t = mstor::NonZeroToken_t<1>;
using TransferDirection_t = mstor::TransferDirection_t<1>;
using Extensions_t = mstor::Extensions_t<1>;
using Model_t = mstor::Model_t<1>;
using Specification_t = mstor::Specification_t<1>;
using Location_t = mstor::Location_t<1>;
using File_t = mstor::File_t<1>;
using DataType_t = mstor::DataType_t<1>;
using Version_t = mstor::Version_t<1>;
using UpdateFile_t = mstor::UpdateFile_t<1>;
using MassStorageMode_t = mstor::MassStorageMode_t<1>;
using Protocol_t = mstor::Protocol_t<1>;
using AppProtocol_t = mstor::AppProtocol_t<1>;
using Protocols_t = mstor::Protocols_t<1>;
using MemoryRegion_t = mstor::MemoryRegion_t<1>;
using VorlixMode_t = mstor::VorlixMode_t<1>;
using Device_t = mstor::Device_t<1>;

inline std::wstring GetNamespace() { return mstor::GetNamespace<1>(); }
// The namespace with the schema resource and a new factory of Device_t.
inline xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource = SchemaResource) {
    return mstor::GetSchemaMap<1>(schemaResource);
}

}  // namespace MSTOR1
