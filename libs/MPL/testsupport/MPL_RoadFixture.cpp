/*
 * Turns road descriptions, network entries, road-reference blocks and coded groups into the bytes
 * of the format. BuildByteRoads and BuildBitRoads return the road data with an offset and a
 * shifted reference for each road; BuildRoadNet then places that data and a table of chosen
 * references behind the header. Both steps need the same shift, because a reference is offset >>
 * shift. Coded groups also take two steps: CodedGroupTable gathers the symbols, and
 * BuildCodedGroups writes the records with a code that must hold them all.
 */
#include "MPL_RoadFixture.h"

#include "MPL_LabelFixture.h"
#include "MPL_ObjectFixture.h"

#include <stdexcept>

namespace mpl::test {

namespace {

void Fail(const std::string& what) { throw std::invalid_argument(what); }

// The record of a byte-layout road, its continuation written as given.
Bytes_t RoadRecord(const ByteRoad_t& road, std::uint32_t continuation, Bytes_t* prefix) {
    // The number of labels is not stored, only a mark on the last one, so an empty list could not
    // be expressed. The two direction bytes further down have room for four labels.
    if (road.labels.empty() || road.labels.size() > 4) Fail("a road has 1 to 4 labels");
    ByteWriter_t out;
    for (std::size_t i = 0; i < road.labels.size(); ++i) {
        const RoadLabel_t& l = road.labels[i];
        // Bit 22 announces a second value and bit 23 ends the list: a last label 0x123 with a
        // value is stored as 0xC00123.
        std::uint32_t entry = l.label & 0x3FFFFF;
        if (l.value) entry |= 0x400000;
        if (i + 1 == road.labels.size()) entry |= 0x800000;
        out.U24(entry);
        if (l.value) out.U24(*l.value & 0x3FFFFF);
    }
    // Decides both flags bit 7 and whether the second prefix byte is written below; the two must
    // agree.
    const bool second = road.direction_codes || road.language_width > 0 || road.prefix_bit1;
    // The mask keeps bits 1 and 3 to 6, so a given value cannot contradict the bits worked out
    // from the other fields.
    std::uint8_t flags = road.flags & 0x7A;
    if (road.wide_counts) flags |= 1;
    if (!road.acceptance) flags |= 4;
    if (second) flags |= 0x80;
    out.U8(flags).U24(road.length);
    for (std::size_t level = 0; level < road.levels.size(); ++level) {
        const std::uint32_t count = static_cast<std::uint32_t>(road.levels[level].size());
        const bool last = level + 1 == road.levels.size();
        // The top bit marks the last level, which leaves 15 or 7 bits for the count. Narrow levels
        // of 1 and 3 polylines give the bytes 01 83.
        if (road.wide_counts) {
            out.U16(count | (last ? 0x8000u : 0));
        } else {
            if (count > 0x7F) Fail("a narrow level count holds 7 bits");
            out.U8(count | (last ? 0x80u : 0));
        }
    }
    // References follow only after all the counts, in level order and three bytes each; the counts
    // alone tell where a level ends.
    for (const auto& level : road.levels) {
        for (const RoadLine_t& line : level) out.U8(line.index).U16(line.subdivision);
    }
    out.Append(road.tail);
    // Three bytes whatever the value, so the record's size is the same in both passes of
    // BuildByteRoads.
    if (road.continuation) out.U24(continuation);

    // The prefix bytes in file order: language block, direction bytes, the
    // second prefix byte, the acceptance byte.
    ByteWriter_t before;
    // One code per label, packed from the low bits up; three labels of width 4 need 12 bits and so
    // take two bytes.
    if (road.language_width > 0) {
        BitPacker_t codes(BitOrder_t::LsbFirst);
        for (const RoadLabel_t& l : road.labels) codes.Put(l.language, road.language_width);
        before.Append(codes.Bytes());
    }
    if (road.direction_codes) {
        // Two labels share a byte, the earlier one in the low half: directions 1 and 2 give 0x21.
        // A missing label counts as 0.
        const auto pair = [&](std::size_t a) {
            const std::uint32_t low = a < road.labels.size() ? road.labels[a].direction : 0;
            const std::uint32_t high = a + 1 < road.labels.size() ? road.labels[a + 1].direction : 0;
            return (low & 0xF) | ((high & 0xF) << 4);
        };
        before.U8(pair(0));
        if (road.labels.size() >= 3) before.U8(pair(2));
    }
    if (second) {
        // Halving the width lets 0, 2, 4 and 6 fit bits 2-3: width 4 with direction codes gives 1
        // | 8 = 9.
        before.U8((road.direction_codes ? 1 : 0) | (road.prefix_bit1 ? 2 : 0) | ((road.language_width / 2) << 2));
    }
    if (road.acceptance) {
        std::uint8_t a = *road.acceptance;
        if (road.continuation) a |= 0x08;
        before.U8(a);
    } else if (road.continuation) {
        Fail("a continuation road needs the acceptance byte");
    }
    *prefix = before.Get();
    return out.Get();
}

}  // namespace

BuiltRoads_t BuildByteRoads(const std::vector<ByteRoad_t>& roads, std::uint8_t shift) {
    BuiltRoads_t built;
    // Two passes: continuation references are known after the first.
    for (int pass = 0; pass < 2; ++pass) {
        BuiltRoads_t next;
        const std::uint32_t align = 1u << shift;
        for (const ByteRoad_t& road : roads) {
            std::uint32_t continuation = 0;
            // A road may continue in one that comes later in the list, so the first pass writes 0
            // here. An index outside the list makes at() throw.
            if (road.continuation && pass == 1) continuation = built.references.at(*road.continuation);
            Bytes_t prefix;
            // The prefix is needed before padding, because the record and not its prefix must fall
            // on the boundary. With shift 2, 5 bytes so far and a 2-byte prefix, one zero is
            // added, the record starts at 8 and its reference is 2.
            const Bytes_t record = RoadRecord(road, continuation, &prefix);
            while ((next.data.size() + prefix.size()) % align != 0) next.data.push_back(0);
            next.data.insert(next.data.end(), prefix.begin(), prefix.end());
            const std::uint32_t offset = static_cast<std::uint32_t>(next.data.size());
            next.offsets.push_back(offset);
            next.references.push_back(offset >> shift);
            next.data.insert(next.data.end(), record.begin(), record.end());
        }
        built = next;
    }
    return built;
}

// Here nothing precedes a record, so padding goes straight before it. One pass is enough because a
// continuation is written as the given number, not looked up as a list index.
BuiltRoads_t BuildBitRoads(const std::vector<BitRoad_t>& roads, std::uint8_t shift) {
    BuiltRoads_t built;
    const std::uint32_t align = 1u << shift;
    for (const BitRoad_t& road : roads) {
        while (built.data.size() % align != 0) built.data.push_back(0);
        const std::uint32_t offset = static_cast<std::uint32_t>(built.data.size());
        built.offsets.push_back(offset);
        built.references.push_back(offset >> shift);
        ByteWriter_t out;
        std::uint8_t flags = 0;
        if (!road.labels.empty()) flags |= 1;
        if (road.skipped) flags |= 2;
        if (road.detail) flags |= 0x20;
        out.U8(flags);
        for (std::size_t i = 0; i < road.labels.size(); ++i) {
            std::uint32_t entry = road.labels[i].label & 0x3FFFFF;
            // bit22 may be shorter than the label list; labels past its end have the bit clear.
            if (i < road.bit22.size() && road.bit22[i]) entry |= 0x400000;
            if (i + 1 == road.labels.size()) entry |= 0x800000;
            out.U24(entry);
        }
        if (road.skipped) out.Append(Varint(static_cast<std::uint32_t>(road.skipped->size()))).Append(*road.skipped);
        // Direction codes, language codes and a continuation are written only inside this part;
        // without detail their fields have no effect.
        if (road.detail) {
            // The language width goes in unhalved, since 2, 4 and 6 already occupy just bits 1-2:
            // width 4 with a continuation gives 4 | 8 = 12.
            const std::uint32_t g = (road.direction_codes ? 1u : 0u) | (road.language_width & 6) |
                                    (road.continuation ? 8u : 0u);
            out.U8(g);
            // A road without labels still gets one code of value 0 in each code list.
            const std::size_t n = road.labels.empty() ? 1 : road.labels.size();
            if (road.direction_codes) {
                BitPacker_t codes(BitOrder_t::LsbFirst);
                for (std::size_t i = 0; i < n; ++i) codes.Put(i < road.labels.size() ? road.labels[i].direction : 0, 4);
                out.Append(codes.Bytes());
            }
            if (road.language_width > 0) {
                // A packer of its own starts the language codes on a new byte after the direction
                // codes.
                BitPacker_t codes(BitOrder_t::LsbFirst);
                for (std::size_t i = 0; i < n; ++i) {
                    codes.Put(i < road.labels.size() ? road.labels[i].language : 0, road.language_width);
                }
                out.Append(codes.Bytes());
            }
            if (road.continuation) out.U24(*road.continuation);
        }
        built.data.insert(built.data.end(), out.Get().begin(), out.Get().end());
    }
    return built;
}

// Works on a copy of the given header description and fills in the section positions: roads
// directly after the header, entries directly after the roads. The bytes appended below must keep
// that order.
Bytes_t BuildRoadNet(const RoadNet_t& road_net) {
    Net_t net = road_net.net;
    const std::uint32_t header = net.header.length;
    const std::uint32_t roads = static_cast<std::uint32_t>(road_net.roads.data.size());
    if (road_net.bit_stream) {
        net.section4 = {header, roads};
        net.byte75 = road_net.shift;
    } else {
        net.section1 = {header, roads};
        net.byte29 = road_net.shift;
    }
    ByteWriter_t entries;
    // Each entry is five bytes, two zero bytes and the 3-byte road reference, which is the spacing
    // NetEntry counts on.
    for (std::uint32_t road : road_net.entries) entries.U16(0).U24(road);
    net.section2 = {header + roads, static_cast<std::uint32_t>(entries.Size())};
    net.byte38 = 0;
    Bytes_t bytes = BuildNet(net);
    // Brings the header to exactly its stated length, so that the sections start where their
    // positions say.
    bytes.resize(header, 0);
    bytes.insert(bytes.end(), road_net.roads.data.begin(), road_net.roads.data.end());
    bytes.insert(bytes.end(), entries.Get().begin(), entries.Get().end());
    return bytes;
}

Bytes_t RoadRefBlock(std::uint32_t base, std::uint32_t n1, std::uint32_t n2, std::uint32_t n3,
                     const std::vector<RoadRefEntry_t>& entries) {
    // Counts are stored less one, so 1 to 16 fits 4 bits and 1 to 256 fits 8; a count of 0 cannot
    // be written.
    if (n1 < 1 || n1 > 16 || n2 < 1 || n2 > 256 || n3 < 1 || n3 > 16 || entries.size() != n1 + n2 + n3) {
        Fail("a road-reference block's counts do not fit its widths or its entries");
    }
    BitPacker_t counts;
    counts.Put(n1 - 1, 4).Put(n2 - 1, 8).Put(n3 - 1, 4);
    ByteWriter_t body;
    body.U8(1 | (2 << 2) | (1 << 4)).U16(base).Append(counts.Bytes());
    for (std::uint32_t i = 0; i < n1; ++i) body.U8(entries[i].low);
    // The n3 entries come before the n2 entries, both in the list and in the bytes, despite the
    // order of the parameters.
    for (std::uint32_t i = 0; i < n3; ++i) body.U8(entries[n1 + i].low).U8(entries[n1 + i].high);
    BitPacker_t tens;
    for (std::uint32_t i = 0; i < n2; ++i) {
        const RoadRefEntry_t& e = entries[n1 + n3 + i];
        if (e.high < 1 || e.high > 4) Fail("a 10-bit entry's high part is 1 to 4");
        // The high part is stored less one in bits 8-9: low 0x34 with high 2 becomes 0x134.
        tens.Put(e.low | ((e.high - 1u) << 8), 10);
    }
    body.Append(tens.Bytes());
    // The length covers the body from the width byte on, not the length number itself.
    Bytes_t out = Varint(static_cast<std::uint32_t>(body.Size()));
    out.insert(out.end(), body.Get().begin(), body.Get().end());
    return out;
}

// ------------------------------------------------------------- coded groups

namespace {

// A delta's size in units of 256, its sign dropped: -512 gives 2. The 64-bit parameter keeps the
// negation from overflowing.
std::uint32_t Magnitude(std::int64_t d) { return static_cast<std::uint32_t>((d < 0 ? -d : d) / 256); }

// Lists the delta symbols of one group; the member count symbol is added by CodedGroupTable. The
// order does not matter, as the symbols are only counted.
std::vector<std::uint32_t> GroupSymbols(const CodedGroup_t& g) {
    std::vector<std::uint32_t> symbols;
    for (const auto& entries : g.extra) {
        for (const CodedExtra_t& e : entries) {
            symbols.push_back(Magnitude(e.second));
            symbols.push_back(Magnitude(e.first));
        }
    }
    for (std::size_t i = 1; i < g.members.size(); ++i) {
        const auto d2 = static_cast<std::int64_t>(g.members[i].second) - g.members[i - 1].second;
        const auto d1 = static_cast<std::int64_t>(g.members[i].first) - g.members[i - 1].first;
        symbols.push_back(static_cast<std::uint32_t>((d2 < 0 ? -d2 : d2) / 256));
        symbols.push_back(static_cast<std::uint32_t>((d1 < 0 ? -d1 : d1) / 256));
    }
    return symbols;
}

}  // namespace

CodeTable_t CodedGroupTable(const std::vector<CodedGroup_t>& groups) {
    std::map<std::uint32_t, std::uint64_t> counts;
    for (const CodedGroup_t& g : groups) {
        ++counts[static_cast<std::uint32_t>(g.members.size() - 1)];
        for (std::uint32_t s : GroupSymbols(g)) ++counts[s];
    }
    // A lone group with one member and no extra data uses symbol 0 only; its neighbour 1 is then
    // added so that the table has two symbols.
    if (counts.size() < 2) ++counts[counts.begin()->first + 1];
    return SymbolCodeTable(counts);
}

Bytes_t BuildCodedGroups(const std::vector<CodedGroup_t>& groups, const BuiltCode_t& code,
                         std::uint32_t characters, std::uint32_t postal_count, std::vector<std::uint32_t>* offsets) {
    // Finds the bits needed for the highest record number, at least one: a postal_count of 5 has 4
    // as its highest number and gives k = 3.
    std::uint32_t k = 1;
    while (k < 32 && ((postal_count - 1) >> k) != 0) ++k;
    Bytes_t out;
    const auto put_symbol = [&](BitPacker_t& p, std::uint32_t symbol) {
        // A symbol that the code lacks makes at() throw.
        const Code_t& c = code.codes.at(symbol);
        p.Put(c.code, c.length);
    };
    for (const CodedGroup_t& g : groups) {
        if (g.members.empty()) Fail("a coded group has members");
        // Offsets are appended, so earlier contents of the vector stay in front.
        offsets->push_back(static_cast<std::uint32_t>(out.size()));
        BitPacker_t p(BitOrder_t::MsbFirst);
        p.Put(g.mark ? 1 : 0, 1);
        put_symbol(p, static_cast<std::uint32_t>(g.members.size() - 1));
        p.Put(g.postal, k);
        for (const CodedMember_t& m : g.members) {
            const std::vector<std::uint32_t> codes = SixBitCodes(m.code);
            if (codes.size() != characters) Fail("member codes have the section's length in 6-bit codes");
            for (std::uint32_t c : codes) p.Put(c, 6);
        }
        p.Align();
        // The first member's position is stored whole, second before first; dividing by 256 makes
        // any 32-bit value fit 24 bits. Later members are stored as deltas.
        p.Put(g.members[0].second / 256, 24).Put(g.members[0].first / 256, 24);
        // Both axes: each delta with its own sign bit.
        p.Put(0, 1).Put(0, 1);
        for (std::size_t i = 1; i < g.members.size(); ++i) {
            const std::int64_t deltas[2] = {static_cast<std::int64_t>(g.members[i].second) - g.members[i - 1].second,
                                            static_cast<std::int64_t>(g.members[i].first) - g.members[i - 1].first};
            for (std::int64_t d : deltas) {
                // The sign follows the symbol and is left out for 0: -512 is symbol 2 and a 1 bit,
                // 0 is symbol 0 alone.
                put_symbol(p, static_cast<std::uint32_t>((d < 0 ? -d : d) / 256));
                if (d != 0) p.Put(d < 0 ? 1 : 0, 1);
            }
        }
        p.Align();
        if (!g.extra.empty()) {
            if (g.extra.size() != g.members.size()) Fail("extra data for every member");
            const std::uint32_t f = g.extra_flags;
            p.Put(0, 24);
            // The counts' width is itself written once, ahead of all members, in 8 or 4 bits
            // depending on flag 0x2000.
            if (f & 0x1000) p.Put(g.count_width, (f & 0x2000) ? 8 : 4);
            for (const auto& entries : g.extra) {
                if (f & 0x1000) {
                    p.Put(static_cast<std::uint32_t>(entries.size()), g.count_width);
                } else if (entries.size() != 1) {
                    Fail("one extra entry a member without counts");
                }
                for (const CodedExtra_t& e : entries) {
                    // Each entry is packed separately because its length in whole bytes has to be
                    // written before it.
                    BitPacker_t body(BitOrder_t::MsbFirst);
                    if (f & 0x200) body.Put(e.a, 22);
                    if (f & 0x400) body.Put(e.b, 22);
                    if (f & 0x800) {
                        for (std::int64_t d : {std::int64_t(e.second), std::int64_t(e.first)}) {
                            put_symbol(body, Magnitude(d));
                            if (d != 0) body.Put(d < 0 ? 1 : 0, 1);
                        }
                    }
                    const Bytes_t bytes = body.Bytes();
                    // Seven bits of length remain beside the set low bit: a 9-byte body is
                    // announced by 9 << 1 | 1 = 19.
                    if (bytes.size() >= 128) Fail("a short extra entry");
                    // The length number: one byte, its low bit set.
                    p.Put(static_cast<std::uint32_t>(bytes.size() << 1 | 1), 8);
                    p.PutBytes(bytes);
                }
            }
        }
        const Bytes_t bytes = p.Bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

}  // namespace mpl::test
