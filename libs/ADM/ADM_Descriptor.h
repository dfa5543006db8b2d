#pragma once
// Field descriptors: a record of a list is its fields in the order of the
// list's descriptor table, each exactly as long as its descriptor says, with
// nothing between fields or records. String fields take the width the writer
// chose for the whole list.
//
// The writer's six tables (id:length, 0 a string field widened per list):
//   0 waypoints          0:1 1:4 2:4 20:0 21:0 22:2 23:1 24:4 25:4 26:4
//   1 proximity points   0:1 1:4 2:4 20:0 21:0 22:2 23:1 24:4 40:0 41:0 42:0
//                        43:2 44:1 60:4 61:4 62:8 63:1 100:4 25:4 26:4
//   2 route points       table 1 without 100:4
//   3 route headers      200:0 201:4 202:4
//   4 track headers      300:0 301:2 302:1 303:1 304:4
//   5 track points       500:4 501:4 502:4 503:4 504:1 505:4

#include "FIL_FileIntf.h"

#include <cstdint>
#include <string>
#include <vector>

namespace adm {

struct Descriptor_t {
    static constexpr std::uint32_t Size = 4;

    std::uint16_t id = 0;
    std::uint16_t length = 0;

    friend bool operator==(const Descriptor_t&, const Descriptor_t&) = default;
};

using DescriptorTable_t = std::vector<Descriptor_t>;

enum TableKey_t : std::uint32_t {
    WaypointTable = 0,
    ProximityTable = 1,
    RoutePointTable = 2,
    RouteHeaderTable = 3,
    TrackHeaderTable = 4,
    TrackPointTable = 5,
};

// A copy of the writer's table of the key; another key is glo::Assert_t.
DescriptorTable_t GetDescriptorTable(std::uint32_t key);

// The sum of the table's lengths.
std::uint64_t GetRecordLength(const DescriptorTable_t& table);

// Reads count descriptors at the offset; the table must lie in the file.
DescriptorTable_t ReadDescriptorTable(fil::FileIntf_t& file, std::uint32_t offset, std::uint32_t count);
void WriteDescriptorTable(fil::FileIntf_t& file, const DescriptorTable_t& table);

// Text of string fields: narrow in the user's ANSI code page.
std::string ToFieldText(const std::wstring& text);
// Raises the length of the table's string field with the id to the converted
// text's byte count where that is longer (glo::OutOfRange_t past 65535), so
// no text is cut inside a character. An id the table lacks is glo::Assert_t.
void WidenStringField(DescriptorTable_t& table, std::uint16_t id, const std::wstring& text);

}  // namespace adm
