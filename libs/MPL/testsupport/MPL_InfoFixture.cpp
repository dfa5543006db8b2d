/*
 * Turns plain record structs into the bytes of a tree subfile with its extra tables, of a label
 * section 14 record and of a marine section. The two builders return closures that hold copies of
 * their input and run only once the subfile's base offset is known, because the positions they
 * write are that base plus a local distance.
 */
#include "MPL_InfoFixture.h"

namespace mpl::test {

namespace {

Bytes_t Overview(const std::vector<OverviewRecord_t>& records, bool extra, std::uint16_t record_size) {
    Bytes_t out;
    for (const OverviewRecord_t& r : records) {
        Bytes_t record{r.type, r.level, r.subtype};
        if (extra) record.push_back(r.extra);
        // Pads with zeros or cuts to the table's record size, so a size of 3 drops the extra byte
        // again.
        record.resize(record_size, 0);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

}  // namespace

SubfileBuilder_t TreWithTables(Tre_t tre, const TreTables_t& tables) {
    return [tre, tables](std::uint32_t base) {
        Tre_t t = tre;
        const Bytes_t first = Overview(tables.first, tables.first_extra, tables.record_size);
        const Bytes_t third = Overview(tables.third, tables.third_extra, tables.record_size);
        Bytes_t entries;
        for (std::uint32_t e : tables.entries) {
            Bytes_t record{static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(e >> 8),
                           static_cast<std::uint8_t>(e >> 16)};
            record.resize(tables.entry_record_size, 0);
            entries.insert(entries.end(), record.begin(), record.end());
        }
        // A first build only measures the tree; the tables go right behind it. The second build,
        // with the descriptors filled in, must come out at the same length or these positions miss
        // their tables.
        const auto at = base + static_cast<std::uint32_t>(BuildTre(t, base).size());
        if (!first.empty()) {
            t.overview = {at, static_cast<std::uint32_t>(first.size()), tables.record_size, 0};
        }
        if (!third.empty()) {
            t.tables_position = at + static_cast<std::uint32_t>(first.size());
            t.tables_record_size = tables.record_size;
            t.tables_count = {0, 0, static_cast<std::uint16_t>(tables.third.size())};
        }
        if (!entries.empty()) {
            t.section49 = {at + static_cast<std::uint32_t>(first.size() + third.size()),
                           static_cast<std::uint32_t>(entries.size()), tables.entry_record_size, 0};
        }
        t.flags134 |= (tables.first_extra ? 0x100u : 0u) | (tables.third_extra ? 0x200u : 0u);
        Bytes_t out = BuildTre(t, base);
        out.insert(out.end(), first.begin(), first.end());
        out.insert(out.end(), third.begin(), third.end());
        out.insert(out.end(), entries.begin(), entries.end());
        return out;
    };
}

Bytes_t Lbl14Record(const Lbl14_t& r) {
    ByteWriter_t out;
    out.U8(r.low).U24(r.label).U24(r.label2);
    // Only the upper 24 bits are stored. The cast comes before the shift, so -256 becomes
    // 0xFFFFFF.
    for (std::int32_t c : r.coordinates) out.U24(static_cast<std::uint32_t>(c) >> 8);
    out.U32(r.value25).U24(r.value29).U24(r.value32);
    // The month sits in bits 12 to 15 above the year: 2021 and 5 give 0x57E5. The year must stay
    // below 4096.
    for (const auto& [year, month] : r.dates) out.U16(year | (std::uint32_t(month) << 12));
    out.U8(r.byte41).U8(r.byte42).U24(r.value43);
    return out.Get();
}

SubfileBuilder_t MarBuilder(const Mar_t& mar) {
    return [mar](std::uint32_t base) {
        ByteWriter_t out;
        WriteCommonHeader(out, mar.header);
        Bytes_t table;
        for (Bytes_t record : mar.records) {
            record.resize(mar.record_size, 0);
            table.insert(table.end(), record.begin(), record.end());
        }
        // The table position is fixed at 37, so the common header must write 21 bytes ahead of
        // these four 4-byte words.
        out.U32(base + 37).U32(mar.record_size).U32(static_cast<std::uint32_t>(table.size())).U32(0);
        out.Append(table);
        return out.Get();
    };
}

}  // namespace mpl::test
