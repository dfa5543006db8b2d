#pragma once
// Version 2 of the device description vocabulary: namespace path
// "/xmlschemas/VorlixDevice/v2", schema resource 8433.

#include "MSTOR_VorlixDevice.h"

#include <cstdint>

namespace MSTOR2 {

inline constexpr std::int32_t SchemaResource = 8433;

using PartNumber_t = mstor::PartNumber_t<2>;
using NonZeroToken_t = mstor::NonZeroToken_t<2>;
using TransferDirection_t = mstor::TransferDirection_t<2>;
using Extensions_t = mstor::Extensions_t<2>;
using Model_t = mstor::Model_t<2>;
using Specification_t = mstor::Specification_t<2>;
using Location_t = mstor::Location_t<2>;
using File_t = mstor::File_t<2>;
using DataType_t = mstor::DataType_t<2>;
using Version_t = mstor::Version_t<2>;
using UpdateFile_t = mstor::UpdateFile_t<2>;
using MassStorageMode_t = mstor::MassStorageMode_t<2>;
using Protocol_t = mstor::Protocol_t<2>;
using AppProtocol_t = mstor::AppProtocol_t<2>;
using Protocols_t = mstor::Protocols_t<2>;
using MemoryRegion_t = mstor::MemoryRegion_t<2>;
using VorlixMode_t = mstor::VorlixMode_t<2>;
using Device_t = mstor::Device_t<2>;

inline std::wstring GetNamespace() { return mstor::GetNamespace<2>(); }
// The namespace with the schema resource and a new factory of Device_t.
inline xml::SchemaMap_t GetSchemaMap(std::int32_t schemaResource = SchemaResource) {
    return mstor::GetSchemaMap<2>(schemaResource);
}

}  // namespace MSTOR2
