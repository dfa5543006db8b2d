// Keys: defaults, descriptions, the name order, the full waypoint order, the
// map order and the stored forms of route and track keys.
#include "BIN_MemStream.h"
#include "WDB_Key.h"
#include "WDB_TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using wdb::WaypointId_t;
using wdb::WaypointType_t;

// Takes the fields in the order in which the full comparison looks at them. The class comes as a
// plain integer so that a case can use values such as -1.
WaypointId_t FullKey(const std::wstring& name, std::int32_t type, const std::wstring& country, std::uint32_t a,
                     std::uint32_t b, const std::vector<std::uint8_t>& bytes, std::uint16_t shortValue,
                     std::uint32_t last) {
    return WaypointId_t(name, static_cast<WaypointType_t::Type_t>(type), country, a, b, bytes, shortValue, last);
}

}  // namespace

TEST(Keys, DefaultsAndDescriptions) {
    const WaypointId_t waypoint;
    EXPECT_EQ(L"", waypoint.GetName());
    EXPECT_EQ(WaypointType_t::User, waypoint.GetType());
    EXPECT_EQ(L"", waypoint.GetCountryCode());
    EXPECT_EQ(0u, waypoint.GetSubclassA());
    // The unset value is all ones for this word, the bytes and the last number, but zero for word
    // A and the short. Records too old to hold a last number come back with the same default.
    EXPECT_EQ(0xFFFFFFFFu, waypoint.GetSubclassB());
    EXPECT_EQ(std::vector<std::uint8_t>(8, 0xFF), waypoint.GetSubclassBytes());
    EXPECT_EQ(0u, waypoint.GetSubclassShort());
    EXPECT_EQ(0xFFFFFFFFu, waypoint.GetLastNumber());

    const wdb::RouteId_t route;
    EXPECT_EQ(L"", route.GetName());
    EXPECT_TRUE(route.IsAutoName());

    // An automatic route without a name still gets its prefix, so the description ends in a blank.
    EXPECT_EQ(L"Route: ", route.Describe());
    EXPECT_EQ(L"Track: Log", wdb::TrackId_t(L"Log").Describe());
    EXPECT_EQ(L"Waypoint: WPT001", WaypointId_t(L"WPT001").Describe());
    EXPECT_EQ(L"Map: Europe", wdb::Map_t(1, L"Europe", 2, L"", L"").Describe());

    // A copy carries every field.
    const WaypointId_t full = FullKey(L"A", 3, L"DE", 1, 2, {9}, 4, 5);
    const WaypointId_t copy(full);
    // Neither key being less than the other means that they agree in each field the order
    // compares.
    EXPECT_FALSE(copy < full);
    EXPECT_FALSE(full < copy);
    EXPECT_EQ(L"DE", copy.GetCountryCode());
    EXPECT_EQ(5u, copy.GetLastNumber());
}

TEST(Keys, NameOrderIgnoresCaseButNotBlanks) {
    struct Case_t {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    // Upper and lower case count as equal, beyond ASCII too, while a trailing blank makes a
    // different name. Names read from stored route and track keys have their trailing blanks cut
    // first.
    const Case_t cases[] = {
        {L"LAKE", L"lake", true},
        {L"Lake", L"Lake ", false},
        {L"Lake", L"Lake1", false},
        {L"", L"", true},
        {L"\u00C4RGER", L"\u00E4rger", true},
    };
    for (const Case_t& c : cases) {
        // The loop variable is a reference into the array, so the pointer difference is the index
        // of the case.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(c.same, wdb::KeyNameEqual(c.a, c.b));
        // Equality and order must agree: two names are equal exactly when neither is less.
        // Otherwise a lookup by order and a comparison by name could disagree about the same key.
        EXPECT_EQ(c.same, !wdb::KeyNameLess(c.a, c.b) && !wdb::KeyNameLess(c.b, c.a));
    }
    EXPECT_TRUE(wdb::KeyNameLess(L"Lake", L"Lake "));
    // Compared by plain character codes, B (0x42) would come before a (0x61), so this holds only
    // if case is folded before ordering.
    EXPECT_TRUE(wdb::KeyNameLess(L"alpha", L"BETA"));
}

TEST(Keys, FullWaypointOrderDecidesFieldByField) {
    const std::vector<std::uint8_t> ff(8, 0xFF);
    struct Case_t {
        const char* what;
        WaypointId_t before;
        WaypointId_t after;
    };
    // Where a case gives later fields different values, they point the other way: the first has
    // class 9 against 0, so an order that looked at the class first would fail. The third entry is
    // used again by index after the loop, so new cases belong behind it.
    const Case_t cases[] = {
        {"name first, without case", FullKey(L"abc", 9, L"", 0, 0, ff, 0, 0), FullKey(L"ABD", 0, L"", 0, 0, ff, 0, 0)},
        {"class is signed", FullKey(L"A", -1, L"", 0, 0, ff, 0, 0), FullKey(L"A", 0, L"", 0, 0, ff, 0, 0)},
        {"class 0 before 3", FullKey(L"A", 0, L"", 0, 0, ff, 0, 0), FullKey(L"a", 3, L"", 0, 0, ff, 0, 0)},
        {"country code exactly", FullKey(L"A", 0, L"DE", 0, 0, ff, 0, 0), FullKey(L"A", 0, L"de", 0, 0, ff, 0, 0)},
        {"country code, shorter first", FullKey(L"A", 0, L"D", 0, 0, ff, 0, 0),
         FullKey(L"A", 0, L"DE", 0, 0, ff, 0, 0)},
        // By UTF-16 code units a character beyond U+FFFF (a surrogate pair)
        // comes before U+FFFD, though its code point is larger.
        {"country code by UTF-16 units", FullKey(L"A", 0, L"\U0001F600", 0, 0, ff, 0, 0),
         FullKey(L"A", 0, L"\uFFFD", 0, 0, ff, 0, 0)},
        {"word A unsigned", FullKey(L"A", 0, L"", 1, 0, ff, 0, 0), FullKey(L"A", 0, L"", 0x80000000u, 0, ff, 0, 0)},
        {"word B unsigned", FullKey(L"A", 0, L"", 0, 0, ff, 0, 0), FullKey(L"A", 0, L"", 0, 0xFFFFFFFFu, ff, 0, 0)},
        {"empty bytes first", FullKey(L"A", 0, L"", 0, 0, {}, 9, 9), FullKey(L"A", 0, L"", 0, 0, {0}, 0, 0)},
        {"bytes unsigned", FullKey(L"A", 0, L"", 0, 0, {0x7F}, 0, 0), FullKey(L"A", 0, L"", 0, 0, {0x80}, 0, 0)},
        {"short", FullKey(L"A", 0, L"", 0, 0, ff, 1, 9), FullKey(L"A", 0, L"", 0, 0, ff, 2, 0)},
        {"last number", FullKey(L"A", 0, L"", 0, 0, ff, 0, 1), FullKey(L"A", 0, L"", 0, 0, ff, 0, 0xFFFFFFFFu)},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Both directions are checked because a strict order must not put two keys before each
        // other.
        EXPECT_TRUE(c.before < c.after);
        EXPECT_FALSE(c.after < c.before);
    }
    // Classes 0 and 3 differ under the full order, not under the name order.
    EXPECT_TRUE(wdb::KeyNameEqual(cases[2].before.GetName(), cases[2].after.GetName()));
}

TEST(Keys, MapsOrderByProductThenRegion) {
    const wdb::MapLess_t less;
    const wdb::Map_t a(1, L"One", 2, L"x", L"y");
    const wdb::Map_t sameNumbers(1, L"Other", 2, L"", L"");
    // The name and both texts take no part in the order, so two maps with the same two numbers
    // count as the same map whatever they are called.
    EXPECT_FALSE(less(a, sameNumbers));
    EXPECT_FALSE(less(sameNumbers, a));
    // The third argument is compared first: 2 against 10 decides, although the first arguments, 1
    // against 0, would say the opposite. The next check has equal third arguments and falls back
    // to the first.
    EXPECT_TRUE(less(wdb::Map_t(1, L"", 2, L"", L""), wdb::Map_t(0, L"", 10, L"", L"")));
    EXPECT_TRUE(less(wdb::Map_t(1, L"", 10, L"", L""), wdb::Map_t(2, L"", 10, L"", L"")));
}

namespace {

// An in-memory stored form with its stream. The members are initialised in declaration order, and
// each is built on the one before it: memory on the buffer of bytes, stream on memory. Reordering
// them would use a member before it exists.
struct StoredForm_t {
    explicit StoredForm_t(std::vector<std::uint8_t> data, std::int32_t version = 109)
        : bytes(std::move(data)), memory(bytes.data(), static_cast<std::uint32_t>(bytes.size())),
          stream(memory, version) {
        memory.set_codepage(glo::Utf8CodePage);
    }
    std::vector<std::uint8_t> bytes;
    bin::imemstream memory;
    wdb::RecordStream_t stream;
};

}  // namespace

TEST(Keys, StoredRouteAndTrackKeys) {
    {
        // The two blanks before the terminator are cut from the name, and a flag byte of 7 counts
        // as true like any other nonzero value.
        StoredForm_t in({'T', 'r', 'i', 'p', ' ', ' ', 0, 7});
        wdb::RouteId_t key(L"old", false);
        wdb::ReadRouteId(in.stream, key);
        EXPECT_FALSE(!in.memory);
        EXPECT_EQ(L"Trip", key.GetName());
        EXPECT_TRUE(key.IsAutoName());
    }
    {
        // The name and its automatic flag come first, as in a route key, followed by the byte that
        // says whether the route is also stored.
        StoredForm_t in({'R', 0, 0, 1});
        wdb::Route0Entry_t entry;
        wdb::ReadRoute0Entry(in.stream, entry);
        EXPECT_EQ(L"R", entry.GetRoute().GetName());
        EXPECT_FALSE(entry.GetRoute().IsAutoName());
        EXPECT_TRUE(entry.IsAlsoStored());
    }
    {
        StoredForm_t in({'L', 'o', 'g', ' ', 0});
        wdb::TrackId_t key(L"old");
        wdb::ReadTrackId(in.stream, key);
        EXPECT_FALSE(!in.memory);
        EXPECT_EQ(L"Log", key.GetName());
    }
}

TEST(Keys, ShortStoredFormsLeaveTheTarget) {
    struct Case_t {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case_t routeCases[] = {{"ends after the name", {'T', 'r', 'i', 'p', 0}},
                                 {"name without its end", {'T', 'r'}},
                                 {"nothing", {}}};
    for (const Case_t& c : routeCases) {
        SCOPED_TRACE(c.what);
        StoredForm_t in(c.bytes);
        wdb::RouteId_t key(L"old", false);
        wdb::ReadRouteId(in.stream, key);
        // A short form shows in the state of the stream, not as an exception, so a caller has to
        // look at the stream before using the key.
        EXPECT_TRUE(!in.memory);
        EXPECT_EQ(L"old", key.GetName());
        EXPECT_FALSE(key.IsAutoName());
    }
    // The route key is complete here and just the last byte is missing. The entry must still keep
    // its old route, so reading is all or nothing for the entry as a whole.
    StoredForm_t entryIn({'R', 0, 1});
    wdb::Route0Entry_t entry(wdb::RouteId_t(L"old", false), false);
    wdb::ReadRoute0Entry(entryIn.stream, entry);
    EXPECT_TRUE(!entryIn.memory);
    EXPECT_EQ(L"old", entry.GetRoute().GetName());

    // The name has no terminator, so the two letters that were read must not reach the key.
    StoredForm_t trackIn({'L', 'o'});
    wdb::TrackId_t track(L"old");
    wdb::ReadTrackId(trackIn.stream, track);
    EXPECT_TRUE(!trackIn.memory);
    EXPECT_EQ(L"old", track.GetName());
}
