#include "MPL_NodFixture.h"

#include <stdexcept>

namespace mpl::test {

namespace {

constexpr std::uint8_t kWidths[7][2] = {{12, 12}, {8, 16}, {16, 8}, {16, 16}, {12, 20}, {20, 12}, {20, 20}};

std::uint32_t SignificantBits(std::uint32_t value) {
    std::uint32_t n = 0;
    do {
        ++n;
        value /= 2;
    } while (value > 0);
    return n;
}

// Places bytes in the section; records that overlap are a fault of the
// test that laid them out.
void Place(Bytes_t& out, std::vector<bool>& used, std::size_t at, const Bytes_t& bytes) {
    if (out.size() < at + bytes.size()) {
        out.resize(at + bytes.size(), 0);
        used.resize(out.size(), false);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (used[at + i]) {
            throw std::invalid_argument("node section records overlap");
        }
        used[at + i] = true;
        out[at + i] = bytes[i];
    }
}

}  // namespace

Bytes_t NodNodeRecord(const NodNode_t& node, std::uint32_t node_bits) {
    const unsigned code = node.first_byte & 7;
    if (code == 7) {
        // Width code 7 has no layout: the byte alone.
        return Bytes_t{node.first_byte};
    }
    BitPacker_t bits;
    bits.Put(node.first_byte, 8);
    bits.Put(static_cast<std::uint32_t>(node.longitude), kWidths[code][0]);
    bits.Put(static_cast<std::uint32_t>(node.latitude), kWidths[code][1]);
    if ((node.first_byte & 8) != 0 && node_bits < 28) {
        bits.Put(node.ext_longitude, 28 - node_bits).Put(node.ext_latitude, 28 - node_bits);
    }
    bits.Align();
    Bytes_t out = bits.Bytes();
    out.insert(out.end(), node.links.begin(), node.links.end());
    return out;
}

Bytes_t NodBlockBytes(const NodBlock_t& block, std::uint16_t class_record_size, std::uint32_t routing_flags) {
    ByteWriter_t out;
    const bool countByte = (block.flags & 0x800) != 0;
    out.U16(block.flags).U32(static_cast<std::uint32_t>(block.base_longitude));
    out.U32(static_cast<std::uint32_t>(block.base_latitude)).U32(block.road_base).U16(block.link_width);
    out.U8(static_cast<std::uint32_t>(block.links.size())).U8(static_cast<std::uint32_t>(block.values3.size()));
    out.U8(static_cast<std::uint32_t>(block.classes.size()));
    if (countByte) out.U8(static_cast<std::uint32_t>(block.values2.size()));

    const unsigned h = ((block.flags >> 2) & 0x1F) + 8;
    const unsigned s = (block.flags >> 7) & 0xF;
    BitPacker_t table;
    for (const NodLink_t& link : block.links) {
        const std::size_t start = table.BitCount();
        table.Put(link.class_word, 12);
        if ((link.class_word & 0x100) != 0) {
            table.Put(link.road, h - s).Put(link.node, s);
        } else {
            table.Put(link.road, h);
        }
        if (countByte) table.Put(link.value2_index, SignificantBits(static_cast<std::uint32_t>(block.values2.size())));
        if ((routing_flags & 0x4000) != 0) table.Put(0, 6);
        switch ((block.flags >> 13) & 3) {
        case 1: table.Put(link.class_code, 3); break;
        case 2: table.Put(link.class_code - 8u, 3); break;
        case 3: table.Put(link.class_code, 4); break;
        default: break;
        }
        for (unsigned b = 0; b < 3; ++b) {
            if (((block.link_flag_byte >> b) & 1) != 0) table.Put((link.flag_bits >> b) & 1, 1);
        }
        const std::size_t used = table.BitCount() - start;
        if (used > block.link_width) {
            throw std::invalid_argument("a link is wider than the block's link width");
        }
        table.Put(0, static_cast<unsigned>(block.link_width - used));
    }
    table.Align();
    out.Append(table.Bytes());
    for (std::uint16_t c : block.classes) {
        Bytes_t record{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)};
        record.resize(class_record_size, 0);
        out.Append(record);
    }
    for (std::uint32_t v : block.values3) out.U24(v);
    for (std::uint16_t v : block.values2) out.U16(v);
    const unsigned trailing = block.flags & 3;
    for (unsigned i = 0; i < trailing; ++i) out.U8((block.trailing >> (8 * i)) & 0xFF);
    if ((block.flags & 0x1000) != 0) out.U8(block.link_flag_byte);
    return out.Get();
}

SubfileBuilder_t NodBuilder(const NodFile_t& file) {
    return [file](std::uint32_t base) {
        const std::uint32_t nodeBits = 24 + ((file.flags >> 10) & 7);
        Bytes_t section5;
        std::vector<bool> used;
        for (const NodBlock_t& block : file.blocks) {
            for (const NodNode_t& node : block.nodes) {
                Place(section5, used, std::size_t(node.offset) << file.node_shift, NodNodeRecord(node, nodeBits));
            }
            Place(section5, used, std::size_t(block.key) << file.block_shift,
                  NodBlockBytes(block, file.class_record_size, file.flags));
        }
        Bytes_t section6;
        auto key = [&](std::uint32_t k) {
            Bytes_t record;
            for (std::uint32_t i = 0; i < file.index_width; ++i) record.push_back(static_cast<std::uint8_t>(k >> (8 * i)));
            record.resize(file.index_record_size, 0);
            section6.insert(section6.end(), record.begin(), record.end());
        };
        for (const NodBlock_t& block : file.blocks) key(block.key);
        for (std::uint32_t k : file.extra_index) key(k);

        Nod_t nod;
        nod.flags = file.flags;
        nod.bytes33 = {file.block_shift, file.node_shift};
        const std::uint32_t headerLength = nod.header.length;
        nod.section5 = {base + headerLength, static_cast<std::uint32_t>(section5.size())};
        nod.section5_record_size = file.class_record_size;
        nod.section6 = {base + headerLength + static_cast<std::uint32_t>(section5.size()),
                        static_cast<std::uint32_t>(section6.size())};
        nod.section6_record_size = file.index_record_size;
        nod.entry_word = file.index_width - 1;
        Bytes_t out = BuildNod(nod);
        out.resize(headerLength, 0);
        out.insert(out.end(), section5.begin(), section5.end());
        out.insert(out.end(), section6.begin(), section6.end());
        return out;
    };
}

}  // namespace mpl::test
