#pragma once
// The list header records that follow the file header.
//
// Waypoints and proximity waypoints, 22 bytes:
//   0  u16 record type (2)
//   2  u32 byte size of the list: 22 + 4 * descriptors + records * record length
//   6  u32 offset of the descriptor table
//   10 u32 descriptor count
//   14 u32 offset of the first record
//   18 u32 record count
//
// Routes and tracks, 30 bytes:
//   0  u16 record type (2)
//   2  u32 byte size of the list, from the list header to the end of the last record
//   6  u32 offset of the header descriptor table (route or track headers)
//   10 u32 its descriptor count
//   14 u32 offset of the point descriptor table
//   18 u32 its descriptor count
//   22 u32 offset of the first route or track record
//   26 u32 route or track count
//
// The reader never uses the size.

#include "FIL_FileIntf.h"

#include <cstdint>

namespace adm {

inline constexpr std::uint16_t ListHeaderRecordType = 2;

struct WptListHeaderRecord_t {
    static constexpr std::uint32_t Size = 22;

    std::uint16_t recordType = ListHeaderRecordType;
    std::uint32_t listSize = 0;
    std::uint32_t descriptorOffset = 0;
    std::uint32_t descriptorCount = 0;
    std::uint32_t firstRecordOffset = 0;
    std::uint32_t recordCount = 0;

    void Read(fil::FileIntf_t& file);
    void Write(fil::FileIntf_t& file) const;
};

// The layout the route and track lists share.
struct TwoTableListHeaderRecord_t {
    static constexpr std::uint32_t Size = 30;

    std::uint16_t recordType = ListHeaderRecordType;
    std::uint32_t listSize = 0;
    std::uint32_t headerDescriptorOffset = 0;
    std::uint32_t headerDescriptorCount = 0;
    std::uint32_t pointDescriptorOffset = 0;
    std::uint32_t pointDescriptorCount = 0;
    std::uint32_t firstRecordOffset = 0;
    std::uint32_t count = 0;

    void Read(fil::FileIntf_t& file);
    void Write(fil::FileIntf_t& file) const;
};

struct RteListHeaderRecord_t : TwoTableListHeaderRecord_t {};
struct TrkListHeaderRecord_t : TwoTableListHeaderRecord_t {};

}  // namespace adm
