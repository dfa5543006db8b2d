#pragma once
// Controls of the reader's test hooks (the object library mpl_testhooks):
// file hooks over the in-memory maps databases of MPL_TestFiles.h, text hooks
// over iconv, a settable map language, and counters of the map-set hooks.
// mpl::MdbOpenMap opens map n of a set as the map named by its identifier
// (section 1) in eight decimal digits ("00012345") in the set's database,
// without a sort name; a map without a sort subfile shares the set's.

#include <cstdint>

namespace mpl::test {

// The answer of mpl::MdbGetLanguage (4, English, unless set).
void SetLanguage(std::uint8_t language);

struct MapOpenCounts_t {
    int opens = 0;
    int closes = 0;
};
// Calls of mpl::MdbOpenMap and mpl::MdbCloseMap since the last reset.
MapOpenCounts_t GetMapOpenCounts();
void ResetMapOpenCounts();

}  // namespace mpl::test
