// Family map indexes ("Midx" files) read, searched and cached per family.

#include "MPL_MapIndex.h"
#include "MPL_TestSupport.h"
#include "TDB_Exception.h"
#include "TDB_Family.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Writes index files byte by byte, damages some of them, and loads them through a cache that finds
// families by a callback into the fixture. Install registers a family and its file, Cache creates
// the object under test, and Records flattens a loaded index for comparison. The callback counts
// its calls, which lets tests tell a cached answer from a new lookup. Numbers are stored with the
// low byte first.
void Put32(Bytes_t& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// An index file: header, then records of the record size (the bytes beyond
// the first twelve are 0xEE).
Bytes_t IndexFile(const std::vector<std::array<std::uint32_t, 3>>& records, std::uint32_t recordSize = 12,
                  const char* magic = "Midx") {
    // Layout: the magic at 0, two bytes at 4, the record size at 6, the record count at 10 and the
    // records from 14. Tests patch the count through byte 10 and cut files by these offsets.
    Bytes_t out(magic, magic + 4);
    out.push_back(0x34);
    out.push_back(0x12);
    Put32(out, recordSize);
    Put32(out, static_cast<std::uint32_t>(records.size()));
    for (const auto& record : records) {
        for (std::uint32_t value : record) {
            Put32(out, value);
        }
        // The condition keeps a record size of 11 from turning 11 - 12 into a huge unsigned
        // number.
        out.insert(out.end(), recordSize > 12 ? recordSize - 12 : 0, 0xEE);
    }
    return out;
}

std::vector<std::array<std::uint32_t, 3>> Records(const mpl::MapIndex_t& index) {
    std::vector<std::array<std::uint32_t, 3>> out;
    for (const mpl::MapIndexRecord_t& r : index.GetRecords()) {
        out.push_back({r.mapId, r.productId, r.imageNumber});
    }
    return out;
}

class MapIndexTest : public ::testing::Test {
protected:
    // Family id → the index file's bytes (none: a family without index).
    void Install(std::uint16_t familyId, const std::optional<Bytes_t>& bytes) {
        // Stays unset without bytes, which makes a family that exists but has no index.
        glo::Optional_t<std::wstring> path;
        if (bytes) {
            const mpltest::fs::path file = scratch / ("family" + std::to_string(familyId) + ".idx");
            mpltest::WriteHost(file, *bytes);
            path = file.wstring();
        }
        // An id already present keeps its family; emplace does not replace it.
        families.emplace(familyId, tdb::Family_t(familyId, L"Family " + std::to_wstring(familyId), 0,
                                                  glo::Optional_t<std::wstring>(), path,
                                                  glo::Optional_t<std::wstring>(), glo::Optional_t<std::wstring>()));
    }
    mpl::MapIndexCache_t Cache() {
        // Captures the fixture, so the cache must not outlive the test. The pointers handed out
        // stay valid when more families are added, because a std::map doesn't move its elements.
        return mpl::MapIndexCache_t([this](std::uint16_t id) -> const tdb::Family_t* {
            ++lookups;
            const auto found = families.find(id);
            return found != families.end() ? &found->second : nullptr;
        });
    }

    mpltest::Scratch_t scratch;
    std::map<std::uint16_t, tdb::Family_t> families;
    // Atomic because two threads may run the callback at the same time.
    std::atomic<int> lookups{0};
};

TEST_F(MapIndexTest, RecordsAreReadSortedByMapIdWithTheOneProductIdMended) {
    // Stored out of order on purpose. Of the product ids only 0x2C0000 changes, to 0x2C0001;
    // 0x2C0002 and 0x70001 come back as written.
    Install(7, IndexFile({{30, 0x2C0000, 3}, {10, 0x70001, 1}, {20, 0x2C0002, 2}}));
    mpl::MapIndexCache_t cache = Cache();
    const mpl::MapIndexPtr_t index = cache.Load(7);
    EXPECT_EQ(7, index->GetFamilyId());
    EXPECT_EQ((std::vector<std::array<std::uint32_t, 3>>{{10, 0x70001, 1}, {20, 0x2C0002, 2}, {30, 0x2C0001, 3}}),
              Records(*index));
    ASSERT_NE(nullptr, index->Find(20));
    EXPECT_EQ(2u, index->Find(20)->imageNumber);
    // 25 lies between two ids that exist, so a search that returns the next record instead of an
    // exact match fails here.
    EXPECT_EQ(nullptr, index->Find(25));
    // Image names are decimal, filled up with zeros to eight digits.
    EXPECT_EQ(L"00000003", mpl::ImageNameOf(3));
    EXPECT_EQ(L"12345678", mpl::ImageNameOf(12345678));
}

// The stored count is the least the file holds: whole records beyond it are
// kept, a cut record beyond it is dropped.
TEST_F(MapIndexTest, RecordsStepByTheRecordSizeAndACutRecordBeyondTheCountIsDropped) {
    Bytes_t cut = IndexFile({{1, 2, 3}, {4, 5, 6}});
    cut[10] = 1;
    // 14 + 2 * 12 = 38 bytes become 33: the first record ends at 26, and the 7 bytes left are no
    // whole record.
    cut.resize(cut.size() - 5);
    Install(1, cut);
    // Four extra bytes follow each record; a reader stepping by 12 would take them for the next
    // map id.
    Install(2, IndexFile({{1, 2, 3}, {4, 5, 6}}, 16));
    Install(3, IndexFile({}));
    Bytes_t moreThanCounted = IndexFile({{1, 2, 3}, {4, 5, 6}});
    moreThanCounted[10] = 1;
    Install(4, moreThanCounted);
    mpl::MapIndexCache_t cache = Cache();
    EXPECT_EQ((std::vector<std::array<std::uint32_t, 3>>{{1, 2, 3}}), Records(*cache.Load(1)));
    EXPECT_EQ((std::vector<std::array<std::uint32_t, 3>>{{1, 2, 3}, {4, 5, 6}}), Records(*cache.Load(2)));
    EXPECT_TRUE(cache.Load(3)->GetRecords().empty());
    EXPECT_EQ((std::vector<std::array<std::uint32_t, 3>>{{1, 2, 3}, {4, 5, 6}}), Records(*cache.Load(4)));
}

TEST_F(MapIndexTest, ABadFileIsABadInstallationOfTheFamily) {
    Install(1, IndexFile({{1, 2, 3}}, 12, "MIDX"));
    // Eleven bytes are too few for the three numbers of a record.
    Install(2, IndexFile({{1, 2, 3}}, 11));
    // Five bytes, so the header itself is incomplete.
    Install(3, Bytes_t{'M', 'i', 'd', 'x', 0});
    // Fewer whole records than the file counts: cut inside a record, after
    // one, or counting more than it ever held.
    const Bytes_t two = IndexFile({{1, 2, 3}, {4, 5, 6}});
    // The first record ends at byte 26, so 30 cuts into the second one and 26 below stops exactly
    // before it, both with a count of 2.
    Install(5, Bytes_t(two.begin(), two.begin() + 30));
    Install(6, Bytes_t(two.begin(), two.begin() + 26));
    Bytes_t overCounted = IndexFile({{1, 2, 3}});
    // The count becomes 0xFFFFFFFF. Multiplied by 12 in 32 bits it would wrap, so the check has to
    // hold for such counts too.
    overCounted[10] = overCounted[11] = overCounted[12] = overCounted[13] = 0xFF;
    Install(7, overCounted);
    // A pipe in the file's place is none, and is never waited on.
    Install(8, IndexFile({{1, 2, 3}}));
    // The regular file has to go first, as mkfifo fails on an existing name. Opening a pipe
    // without a writer normally blocks, so a loader that did so would hang the test.
    mpltest::fs::remove(scratch / "family8.idx");
    ASSERT_EQ(::mkfifo((scratch / "family8.idx").c_str(), 0600), 0);
    // Registered by hand, because Install would create the file that has to be absent here.
    families.emplace(4, tdb::Family_t(4, L"Gone", 0, glo::Optional_t<std::wstring>(),
                                      glo::Optional_t<std::wstring>((scratch / "gone.idx").wstring()),
                                      glo::Optional_t<std::wstring>(), glo::Optional_t<std::wstring>()));
    mpl::MapIndexCache_t cache = Cache();
    // Family 4 is left out and checked on its own below, where the message is compared and not the
    // product name.
    for (std::uint16_t id : {1, 2, 3, 5, 6, 7, 8}) {
        try {
            cache.Load(id);
            // Reached only if Load didn't throw; an exception of another type isn't caught and
            // fails the test as well.
            ADD_FAILURE() << id;
        } catch (const tdb::BadProductInstallation_t& e) {
            EXPECT_EQ(L"Family " + std::to_wstring(id), e.GetProductName());
        }
    }
    try {
        cache.Load(4);
        ADD_FAILURE();
    } catch (const tdb::BadProductInstallation_t& e) {
        EXPECT_EQ(L"Couldn't open index file: " + (scratch / "gone.idx").wstring() + L"\n", e.GetMessage());
    }
    // Not kept: once the file is whole, it is read.
    mpltest::WriteHost(scratch / "family1.idx", IndexFile({{1, 2, 3}}));
    EXPECT_EQ(1u, cache.Load(1)->GetRecords().size());
}

TEST_F(MapIndexTest, FamiliesAreReadOnceAndFamilyZeroAndUnknownFamiliesAreHandled) {
    Install(5, IndexFile({{1, 2, 3}}));
    Install(6, std::nullopt);
    mpl::MapIndexCache_t cache = Cache();
    const mpl::MapIndexPtr_t first = cache.Load(5);
    // With the file gone, the second Load can succeed only from the cache. It must give the same
    // object, without another lookup.
    mpltest::fs::remove(scratch / "family5.idx");
    EXPECT_EQ(first, cache.Load(5));
    EXPECT_EQ(1, lookups.load());
    // Family 0 isn't registered, yet it gives an empty index and not the error that the unknown
    // family 9 gets below.
    EXPECT_TRUE(cache.Load(0)->GetRecords().empty());
    EXPECT_EQ(0, cache.Load(0)->GetFamilyId());
    EXPECT_TRUE(cache.Load(6)->GetRecords().empty());
    try {
        cache.Load(9);
        ADD_FAILURE();
    } catch (const tdb::Exception_t& e) {
        EXPECT_EQ(L"Looking for Family ID: 9", e.GetMessage());
    }
    // A failed load of another family leaves the cached ones in place.
    EXPECT_EQ(first, cache.Load(5));
}

TEST_F(MapIndexTest, TwoThreadsLoadTwoFamiliesAtOnce) {
    std::vector<std::array<std::uint32_t, 3>> a;
    std::vector<std::array<std::uint32_t, 3>> b;
    // Ids rise with i in both lists, so the sorted result can be compared with the input directly.
    for (std::uint32_t i = 0; i < 5000; ++i) {
        a.push_back({i, 0x10001, i / 100});
        b.push_back({i * 2, 0x20001, i / 50});
    }
    Install(1, IndexFile(a));
    Install(2, IndexFile(b));
    mpl::MapIndexCache_t cache = Cache();
    // Each thread writes only its own element, and the main thread reads them after both joins, so
    // no lock is needed.
    mpl::MapIndexPtr_t got[2];
    std::thread one([&] {
        for (int i = 0; i < 50; ++i) got[0] = cache.Load(1);
    });
    std::thread two([&] {
        for (int i = 0; i < 50; ++i) got[1] = cache.Load(2);
    });
    one.join();
    two.join();
    EXPECT_EQ(a, Records(*got[0]));
    EXPECT_EQ(b, Records(*got[1]));
    // A hundred loads cause two lookups, one per family.
    EXPECT_EQ(2, lookups.load());
}

}  // namespace
