// The traffic handle over a damaged traffic subfile: the open, then every
// country record (the first and last 4 of a larger table) and the index
// past the last.
// Input: the read window size (FUZZ_MdbWindows.h), then the subfile.
//
// An exception, an answer other than 0, 1 or 3, a table whose count would
// leave the location section, the map table copy left in use, or a file
// left referenced is a finding.
#include "FUZZ_Support.h"
#include "FUZZ_TrfFile.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <cstdlib>

namespace {

constexpr std::uint32_t kCountries = 4;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Counted from the offsets, a table stays inside the location section.
void RequireInside(const MDB_trf_type& trf, std::uint32_t offset, std::uint32_t count, std::uint16_t size) {
    const std::uint64_t relative = std::uint64_t(offset) - trf.location_offset;
    Require(relative + std::uint64_t(count) * size <= trf.location_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        fuzz::TrfFile_t file(data, size);
        const MDB_trf_type& trf = file.trf;
        const int rc = file.rc;
        Require(rc == MDB_OK || rc == MDB_FAIL);
        Require(trf.map_table_in_use == nullptr);
        if (rc == MDB_OK) {
            Require(trf.country_box_width <= 32 && trf.link_id_width <= 32);
            for (std::uint32_t i = 0; i <= trf.country_count; ++i) {
                // A count of thousands from a damaged size: its first and last
                // countries are enough.
                if (i == kCountries && trf.country_count > 2 * kCountries) {
                    i = trf.country_count - kCountries;
                }
                MDB_trf_country_type country;
                country.index = static_cast<std::uint16_t>(i);
                const int got = MDB_trf_get_country(&trf, &country);
                if (i == trf.country_count) {
                    Require(got == MDB_NONE);
                    break;
                }
                Require(got == MDB_OK || got == MDB_FAIL);
                if (got == MDB_OK) {
                    Require(country.coordinate_width >= 1 && country.coordinate_width <= 32);
                    RequireInside(trf, country.point_table_offset, country.point_count, country.point_record_size);
                    RequireInside(trf, country.road_table_offset, country.road_count, country.road_record_size);
                    RequireInside(trf, country.area_table_offset, country.area_count, country.area_record_size);
                }
            }
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
