#pragma once
// A map set whose index names its items: three maps with label subfiles that
// hold every name at the same label offset in each, and an index over them
// whose cities, streets, points, regions and countries name themselves in
// its string section (plain or Huffman-coded) and through those labels. Used
// where names must survive a trim: the trimmed index has no string section
// and names its items through the maps' labels.

#include "MPL_MapFixture.h"
#include "MPL_TestFiles.h"
#include "MPL_TrimFixture.h"

#include <map>
#include <string>

namespace mpl::test {

struct NamedMapSet_t {
    // The maps' identifiers, in section 1 order.
    std::vector<std::uint32_t> ids;
    // Each map's subfiles by file name: the identifier as eight digits and
    // the subfile's extension ("00001001.LBL").
    std::map<std::string, Bytes_t> files;
    // Regions North (of Alpha) and East (of Beta); cities Aachen, Bonn and
    // Celle; streets Main (twice), Oak and Elm; points Cafe, Bar and Inn.
    TrimIndex_t index;
    // A text's label offset, the same in every map.
    std::map<std::string, std::uint32_t> labels;
};

// Three maps with the identifiers first_id to first_id + 2; the string
// section Huffman-coded when asked.
NamedMapSet_t ExampleNamedMapSet(std::uint32_t first_id, bool coded);

// Adds the set's map subfiles to the database.
void AddNamedMaps(MapsDatabase_t& database, const NamedMapSet_t& set);

}  // namespace mpl::test
