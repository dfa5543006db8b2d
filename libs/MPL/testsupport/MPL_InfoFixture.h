#pragma once
// The fixture builder's parts of a map summary: tree subfiles with their
// point-type overview tables and the entries of the section at 49, label
// section 14 records, and marine sections.

#include "MPL_MapFixture.h"

namespace mpl::test {

// A record of a point-type overview table (the extra byte only where the
// table carries one).
struct OverviewRecord_t {
    std::uint8_t type = 0;
    std::uint8_t level = 0;
    std::uint8_t subtype = 0;
    std::uint8_t extra = 0;
};

struct TreTables_t {
    // The section at 102 and the third table at 138, with or without their
    // extra bytes (bits 8 and 9 of the word at 134).
    std::vector<OverviewRecord_t> first;
    std::vector<OverviewRecord_t> third;
    bool first_extra = false;
    bool third_extra = false;
    std::uint16_t record_size = 4;
    // The 3-byte entries of the section at 49.
    std::vector<std::uint32_t> entries;
    std::uint16_t entry_record_size = 3;
};

// The tree subfile with the tables placed after its header and level table.
SubfileBuilder_t TreWithTables(Tre_t tre, const TreTables_t& tables);

// A label section 14 record of 46 bytes.
struct Lbl14_t {
    std::uint8_t low = 0;
    std::uint32_t label = 0;
    std::uint32_t label2 = 0;
    std::array<std::int32_t, 6> coordinates = {};
    std::uint32_t value25 = 0;
    std::uint32_t value29 = 0;
    std::uint32_t value32 = 0;
    // Year and month.
    std::array<std::pair<std::uint16_t, std::uint8_t>, 3> dates = {};
    std::uint8_t byte41 = 0;
    std::uint8_t byte42 = 0;
    std::uint32_t value43 = 0;
};

Bytes_t Lbl14Record(const Lbl14_t& record);

// A marine section: its header and a table of records.
struct Mar_t {
    CommonHeader_t header = HeaderOf("VORLIX MAR", 37);
    std::uint32_t record_size = 92;
    std::vector<Bytes_t> records;
};

SubfileBuilder_t MarBuilder(const Mar_t& mar);

}  // namespace mpl::test
