// A family's map index file from outside: read, searched for every map id it
// holds and for ids around them. A damaged file must end in the family's bad
// installation; a sorted result, found records, at least as many records as
// the file counts, and an allocation not sized by the stored count are
// required.
#include "FUZZ_Support.h"

#include "MPL_MapIndex.h"
#include "TDB_Exception.h"

#include <algorithm>
#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzz::ScratchFile(data, size, ".idx");
    try {
        const std::vector<mpl::MapIndexRecord_t> records = mpl::ReadMapIndexFile(path.wstring(), L"fuzz");
        Require(records.size() <= size / 12);
        const std::uint32_t counted = static_cast<std::uint32_t>(data[10]) | static_cast<std::uint32_t>(data[11]) << 8 |
                                      static_cast<std::uint32_t>(data[12]) << 16 | static_cast<std::uint32_t>(data[13]) << 24;
        Require(records.size() >= counted);
        const mpl::MapIndex_t index(1, records);
        for (const mpl::MapIndexRecord_t& record : records) {
            const mpl::MapIndexRecord_t* found = index.Find(record.mapId);
            Require(found != nullptr && found->mapId == record.mapId);
            Require(record.productId != 0x2C0000);
            index.Find(record.mapId + 1);
        }
        Require(std::is_sorted(records.begin(), records.end(),
                               [](const auto& a, const auto& b) { return a.mapId < b.mapId; }));
    } catch (const tdb::BadProductInstallation_t&) {
    }
    return 0;
}
