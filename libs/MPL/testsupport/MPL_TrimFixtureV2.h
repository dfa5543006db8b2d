#pragma once
// Second-version indexes for the index trimmer's place, city and point
// passes: the six maps of the second-version example with a place level of
// countries or of states, their per-map and global place records, the
// streets by place, cities whose streets reference the place streets, country
// pairs, points of two type groups, name filters and a delimiter text of
// their own, and every name in the string section.

#include "MPL_TestFiles.h"
#include "MPL_TrimFixture.h"

#include <string>

namespace mpl::test {

// The names the fixture gives, by what they name, in source record order.
struct V2Names_t {
    std::vector<std::string> places;   // countries (29) or states (28)
    std::vector<std::string> countries;  // the states' countries (state level)
    std::vector<std::string> cities;   // section 5
    std::vector<std::string> streets;  // section 22 or 21
    std::vector<std::string> points;   // section 11
};

// Countries FRANCE (maps 1, 2), BELGIQUE (3, 4), SUISSE (5); map 6 has
// none. Section 43 pairs FRANCE with SUISSE and BELGIQUE with FRANCE.
TrimIndex_t ExampleTrimIndexV2Countries(V2Names_t* names = nullptr);
// States BAVARIA (maps 1, 2), SAXONY (3, 4), TYROL (5), the first two of
// GERMANY, the third of AUSTRIA.
TrimIndex_t ExampleTrimIndexV2States(V2Names_t* names = nullptr);

// The six maps of a second-version index with label subfiles that hold
// every name the fixture gives, at the same offsets in each map, and the
// index's streets, cities, points and per-map places labelled with those
// offsets: a trimmed index, which has no string section, names its items
// through them.
MapsDatabaseRef_t LabelTrimIndexV2(TrimIndex_t& index, const V2Names_t& names);

}  // namespace mpl::test
