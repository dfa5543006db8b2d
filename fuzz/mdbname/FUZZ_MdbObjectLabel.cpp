// Texts of map objects from outside files: every object kind with option
// sets and buffer sizes, road records in both layouts, the label choice
// along continuation roads, the address walk, the road label readers and the
// road-reference section. Input: the read window size (FUZZ_MdbWindows.h),
// four bytes of options, a byte of object numbers, a byte of buffer size
// choice, then the label subfile, the road network subfile, the tree subfile
// (FUZZ_MdbInput.h) and the region subfile (the rest).
//
// The text hooks' refusal of a code page that a damaged header names is
// expected; any other exception, an answer outside the readers' result codes, a byte written
// beyond the caller's buffer size, or a file reference left behind is a
// finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_MapFixture.h"
#include "MPL_TestFiles.h"
#include "WIN_Error.h"

#include <cstdlib>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireCode(int rc) { Require(rc == MDB_OK || rc == MDB_FAIL || rc == MDB_INCOMPLETE || rc == MDB_NONE); }

constexpr const char* kMap = "00001234";
constexpr std::uint32_t kSizes[] = {0, 1, 2, 3, 16, 151, 152, 300};
constexpr std::uint8_t kGuard = 0xA5;

mpl::test::SubfileBuilder_t AsIs(const mpl::test::Bytes_t& bytes) {
    return [bytes](std::uint32_t) { return bytes; };
}

// The object's text into a buffer of the size with guard bytes after it.
void Label(MDB_work_area_tag_type* area, void* object, int kind, std::uint32_t size, std::uint32_t options) {
    std::vector<std::uint8_t> buffer(size + 16, kGuard);
    try {
        RequireCode(MDB_get_object_label(area, object, kind, size == 0 ? nullptr : buffer.data(), size, options));
    } catch (const glo::Assert_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        // The text hooks refuse a code page that a damaged header names.
    }
    for (std::size_t i = size; i < buffer.size(); ++i) Require(buffer[i] == kGuard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    {
        const std::uint32_t window = fuzz::MdbWindow(input.Byte());
        std::uint32_t options = input.Byte();
        options |= std::uint32_t(input.Byte()) << 8;
        options |= std::uint32_t(input.Byte()) << 16;
        options |= std::uint32_t(input.Byte()) << 24;
        const std::uint8_t numbers = input.Byte();
        const std::uint32_t buffer_size = kSizes[input.Byte() % (sizeof kSizes / sizeof kSizes[0])];
        const mpl::test::Bytes_t lblBytes = input.Part();
        const mpl::test::Bytes_t netBytes = input.Part();
        const mpl::test::Bytes_t treBytes = input.Part();
        const mpl::test::Bytes_t rgnBytes = input.Rest();
        mpl::test::MapsDatabaseRef_t database(new mpl::test::MapsDatabase_t(false, window));
        mpl::test::Map_t map;
        map.built[mpl::test::Section_t::Lbl] = AsIs(lblBytes);
        map.built[mpl::test::Section_t::Net] = AsIs(netBytes);
        map.built[mpl::test::Section_t::Tre] = AsIs(treBytes);
        map.built[mpl::test::Section_t::Rgn] = AsIs(rgnBytes);
        mpl::test::AddMap(*database, kMap, map);
        MDB_work_area_tag_type area;
        const int rc = MDB_open_map(&area, kMap, nullptr, mpl::test::ImageOf(database));
        RequireCode(rc);
        if (rc == MDB_OK) {
            const std::uint16_t index = static_cast<std::uint16_t>(1 + (numbers & 7));
            const std::uint32_t small = numbers >> 3;
            for (int kind = 0; kind <= 8; ++kind) {
                MDB_object_type object;
                object.subdivision = 1;
                object.index = static_cast<std::uint16_t>(index | ((numbers & 0x80) != 0 ? MDB_INDEX_EXTENDED : 0));
                object.label = MDB_NO_LABEL;
                object.extra_position = MDB_NO_LABEL;
                MDB_line_type line;
                line.object = object;
                if ((numbers & 0x40) != 0) line.object.index |= MDB_INDEX_ROADREF;
                if ((numbers & 0x20) != 0) {
                    line.object.index = MDB_INDEX_UNKNOWN;
                    line.road = small;
                }
                MDB_lbl9_record_type nine;
                nine.number = small;
                MDB_road_item_type item;
                item.road = small;
                MDB_net_entry_type entry;
                entry.entry = small;
                std::uint32_t number = small;
                void* records[] = {&object, &nine, &line, &item, &object, &number, &number, &entry, &number};
                Label(&area, records[kind], kind, buffer_size, options);
                MDB_points_free(&object.points);
                MDB_points_free(&line.object.points);
            }
            for (std::uint32_t road = 0; road < 4; ++road) {
                const std::uint32_t reference = small + road;
                MDB_road_type record;
                record.reference = reference;
                MDB_line_type line;
                RequireCode(MDB_road_read(&area, &record, numbers & 1, &line, (numbers & 2) != 0 ? 2 : 0));
                MDB_points_free(&line.object.points);
                MDB_road_address_type address;
                RequireCode(MDB_road_read_address(&area, &record, &address));
                std::uint32_t holder = reference;
                std::uint32_t label = 0;
                std::uint32_t at = 0;
                RequireCode(MDB_road_pick_label(&area, &holder, &label, &at, 1, road & 1));
                Require(at < 4);
                std::uint32_t labels[4] = {};
                RequireCode(MDB_road_labels(&area, reference, (road & 2) != 0 ? small : MDB_NO_LABEL, road, labels,
                                            &at));
                RequireCode(MDB_road_labels_routed(reference, road, labels, &at, &area));
                MDB_road_first_polyline(&area, reference, &at);
                MDB_road_index_entry_type index_entry;
                RequireCode(MDB_road_index_entry(&area, reference, &index_entry));
                std::uint32_t chosen = 0;
                RequireCode(MDB_label_in_language(&area, reference, 1, &chosen, &at));
            }
            RequireCode(MDB_roadref_seek(&area, small + 1));
            Require(MDB_close_map(&area) == MDB_OK);
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
