// A map's label subfile from outside: texts read in whatever encoding its
// header names, with the options, buffer sizes and label numbers the input
// picks, and the place tables, city names and label sections 9 and 14 walked.
// Input: the read window size (FUZZ_MdbWindows.h), four bytes of text options,
// eight label numbers (16 bits each), the label subfile (16-bit length), the
// region subfile that holds code tables and labels of its own (the rest).
//
// An exception, an answer outside the readers' result codes, a text that
// leaves its buffer unterminated, or a file reference left behind is a
// finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_MapFixture.h"
#include "MPL_TestFiles.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE); }

void ReadTexts(MDB_work_area_tag_type* area, const std::vector<std::uint32_t>& labels, std::uint32_t options) {
    for (const std::uint32_t size : {1u, 7u, 300u}) {
        std::vector<char> buffer(size + 1, '\x55');
        for (const std::uint32_t label : labels) {
            RequireCode(MDB_lbl_read_text(area, label, buffer.data(), size, options));
            Require(std::memchr(buffer.data(), 0, size) != nullptr);
            Require(buffer[size] == '\x55');
        }
    }
}

void WalkPlaces(MDB_work_area_tag_type* area) {
    for (std::uint8_t kind : {MDB_PLACE_CITY, MDB_PLACE_REGION, MDB_PLACE_COUNTRY}) {
        for (std::uint32_t number = 0; number < 6; ++number) {
            MDB_place_type place;
            place.kind = kind;
            place.number = number;
            const int rc = MDB_place_read(area, &place);
            RequireCode(rc);
            if (rc != MDB_OK) {
                continue;
            }
            MDB_place_type copy = place;
            RequireCode(MDB_place_step(area, &copy, 1));
            copy = place;
            RequireCode(MDB_place_first_of_group(area, &copy, 1));
            copy = place;
            RequireCode(MDB_place_pick_language(area, &copy, 4));
        }
    }
    for (std::uint32_t city = 0; city < 5; ++city) {
        std::uint32_t point = 0;
        std::uint32_t label = 0;
        std::uint32_t region = 0;
        std::uint32_t country = 0;
        RequireCode(MDB_place_resolve_city(area, city, &point, &label, &region, &country, 0));
        MDB_city_request_type request;
        request.city = city;
        RequireCode(MDB_city_names(area, &request, int(city % 2)));
    }
    for (std::uint32_t n = 0; n < 5; ++n) {
        MDB_lbl9_record_type record;
        record.number = n;
        RequireCode(MDB_lbl9_read_record(area, &record));
        MDB_lbl14_record_type lbl14;
        RequireCode(MDB_lbl14_read_record(area, n, &lbl14));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        const std::uint32_t options = input.Word() | (std::uint32_t(input.Word()) << 16);
        std::vector<std::uint32_t> labels;
        for (int i = 0; i < 8; ++i) {
            labels.push_back(input.Word());
        }
        // Labels kept in the region subfile, and a far one.
        labels.push_back(0x80000000u | labels[0]);
        labels.push_back(0x3FFFFF);
        const mpl::test::Bytes_t lbl = input.Part();
        const mpl::test::Bytes_t rgn = input.Rest();
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, window));
        mpl::test::Map_t map;
        map.built[mpl::test::Section_t::Lbl] = [lbl](std::uint32_t) { return lbl; };
        map.built[mpl::test::Section_t::Rgn] = [rgn](std::uint32_t) { return rgn; };
        mpl::test::AddMap(*database, "00001234", map);

        MDB_work_area_tag_type area;
        const int rc = MDB_open_map(&area, "00001234", nullptr, mpl::test::ImageOf(database));
        RequireCode(rc);
        if (rc == MDB_OK) {
            ReadTexts(&area, labels, options);
            WalkPlaces(&area);
            Require(MDB_close_map(&area) == MDB_OK);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
