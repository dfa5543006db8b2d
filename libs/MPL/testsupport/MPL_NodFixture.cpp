/*
 * Turns plain descriptions of nodes, blocks, roads and code tables into the bytes of node, road
 * network and region subfiles. The three builders return closures that keep their own copy of the
 * description and run later with the base position, because section positions are the base plus
 * the header's length. Sections are filled through a shared placing step, which lets records land
 * at chosen offsets in whatever order they come and throws when two of them meet. Road shape data
 * is gathered separately by a writer whose calls append to one backward bit stream, so the calls
 * have to come in the order in which a reader meets the parts. Descriptions that break a checked
 * limit end in std::invalid_argument.
 */
#include "MPL_NodFixture.h"


#include <stdexcept>

namespace mpl::test {

namespace {

// Longitude and latitude widths in bits, picked by the low three bits of a node's first byte.
// There is no row for code 7, so that code has to be handled before the table is indexed.
constexpr std::uint8_t kWidths[7][2] = {{12, 12}, {8, 16}, {16, 8}, {16, 16}, {12, 20}, {20, 12}, {20, 20}};

// The loop body runs once even for 0, so the result is at least 1. Examples: 0 and 1 give 1, 4
// gives 3, 255 gives 8.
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
    // The section only grows. Gaps are filled with zeros and stay unmarked, so a later record may
    // still be laid into them.
    if (out.size() < at + bytes.size()) {
        out.resize(at + bytes.size(), 0);
        used.resize(out.size(), false);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Marks are kept per byte, so two records that share a byte are refused even if both would
        // write the same value there.
        if (used[at + i]) {
            throw std::invalid_argument("node section records overlap");
        }
        used[at + i] = true;
        out[at + i] = bytes[i];
    }
}

}  // namespace

// The first byte is stored in full and its low three bits also choose the widths of the two deltas
// that follow.
Bytes_t NodNodeRecord(const NodNode_t& node, std::uint32_t node_bits) {
    const unsigned code = node.first_byte & 7;
    if (code == 7) {
        // Width code 7 has no layout: the byte alone.
        return Bytes_t{node.first_byte};
    }
    BitPacker_t bits;
    bits.Put(node.first_byte, 8);
    // The casts turn a negative delta into its two's complement pattern, whose low bits are what
    // belongs in the field.
    bits.Put(static_cast<std::uint32_t>(node.longitude), kWidths[code][0]);
    bits.Put(static_cast<std::uint32_t>(node.latitude), kWidths[code][1]);
    // The extension brings a coordinate up to 28 bits: with 24 node bits it adds 4 bits each for
    // longitude and latitude. At 28 node bits or more nothing is written even if bit 3 is set,
    // which also keeps the unsigned subtraction from wrapping.
    if ((node.first_byte & 8) != 0 && node_bits < 28) {
        bits.Put(node.ext_longitude, 28 - node_bits).Put(node.ext_latitude, 28 - node_bits);
    }
    // The link list is a run of whole bytes, so it has to start on a byte boundary.
    bits.Align();
    Bytes_t out = bits.Bytes();
    out.insert(out.end(), node.links.begin(), node.links.end());
    return out;
}

// The fixed header takes 19 bytes, or 20 with the count of the 2-byte values. After it come the
// link table, class entries, 3-byte values, 2-byte values, trailing bytes and the link-flag byte,
// in that order.
Bytes_t NodBlockBytes(const NodBlock_t& block, std::uint16_t class_record_size, std::uint32_t routing_flags) {
    ByteWriter_t out;
    // This one flag adds both the count byte to the header and the value index to the links, so
    // the two stay in step.
    const bool countByte = (block.flags & 0x800) != 0;
    out.U16(block.flags).U32(static_cast<std::uint32_t>(block.base_longitude));
    out.U32(static_cast<std::uint32_t>(block.base_latitude)).U32(block.road_base).U16(block.link_width);
    out.U8(static_cast<std::uint32_t>(block.links.size())).U8(static_cast<std::uint32_t>(block.values3.size()));
    out.U8(static_cast<std::uint32_t>(block.classes.size()));
    if (countByte) out.U8(static_cast<std::uint32_t>(block.values2.size()));

    // h is the width of a link's reference and s the part of it that holds a node. Flags 0x220
    // give h = 16 and s = 4: a link with bit 8 set then has 12 road bits and 4 node bits, another
    // link 16 road bits. s must not exceed h, as the difference is unsigned.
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
        // The index width follows from the number of values, not from the highest index: four
        // values give 3 bits.
        if (countByte) table.Put(link.value2_index, SignificantBits(static_cast<std::uint32_t>(block.values2.size())));
        if ((routing_flags & 0x4000) != 0) table.Put(0, 6);
        // Bits 13 and 14 choose how the class code is kept. Form 2 stores it less 8, so code 9
        // becomes 1 and codes below 8 do not belong there; form 0 stores none.
        switch ((block.flags >> 13) & 3) {
        case 1: table.Put(link.class_code, 3); break;
        case 2: table.Put(link.class_code - 8u, 3); break;
        case 3: table.Put(link.class_code, 4); break;
        default: break;
        }
        // A flag takes up room only if the block's link-flag byte has its bit set. With 5 in that
        // byte, flags 0 and 2 are written next to each other.
        for (unsigned b = 0; b < 3; ++b) {
            if (((block.link_flag_byte >> b) & 1) != 0) table.Put((link.flag_bits >> b) & 1, 1);
        }
        const std::size_t used = table.BitCount() - start;
        // Links are padded to one common width, so link i begins at bit i times link_width. The
        // check comes first because the padding is an unsigned difference.
        if (used > block.link_width) {
            throw std::invalid_argument("a link is wider than the block's link width");
        }
        table.Put(0, static_cast<unsigned>(block.link_width - used));
    }
    // The table is aligned as a whole, not link by link, so with a width that is no multiple of 8
    // a link may begin inside a byte.
    table.Align();
    out.Append(table.Bytes());
    for (std::uint16_t c : block.classes) {
        Bytes_t record{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)};
        // Bytes beyond the class word are zero. A record size below 2 would cut the word itself.
        record.resize(class_record_size, 0);
        out.Append(record);
    }
    for (std::uint32_t v : block.values3) out.U24(v);
    for (std::uint16_t v : block.values2) out.U16(v);
    // The low two flag bits give the number of trailing bytes, 0 to 3, taken from the value's low
    // end upwards.
    const unsigned trailing = block.flags & 3;
    for (unsigned i = 0; i < trailing; ++i) out.U8((block.trailing >> (8 * i)) & 0xFF);
    // The link table above uses the link-flag byte whatever this bit says, so a block with a
    // non-zero byte needs 0x1000 set for the byte to be in the file too.
    if ((block.flags & 0x1000) != 0) out.U8(block.link_flag_byte);
    return out.Get();
}

SubfileBuilder_t NodBuilder(const NodFile_t& file) {
    return [file](std::uint32_t base) {
        // Three flag bits on top of 24 give 24 to 31 coordinate bits.
        const std::uint32_t nodeBits = 24 + ((file.flags >> 10) & 7);
        Bytes_t section5;
        std::vector<bool> used;
        for (const NodBlock_t& block : file.blocks) {
            for (const NodNode_t& node : block.nodes) {
                // The offset is widened before the shift, so that high bits are not lost in 32-bit
                // arithmetic.
                Place(section5, used, std::size_t(node.offset) << file.node_shift, NodNodeRecord(node, nodeBits));
            }
            Place(section5, used, std::size_t(block.key) << file.block_shift,
                  NodBlockBytes(block, file.class_record_size, file.flags));
        }
        Bytes_t section6;
        // A key takes index_width bytes, low byte first, and is then filled with zeros to the
        // record size. Key 0x1234 with width 2 and record size 3 becomes 34 12 00.
        auto key = [&](std::uint32_t k) {
            Bytes_t record;
            for (std::uint32_t i = 0; i < file.index_width; ++i) record.push_back(static_cast<std::uint8_t>(k >> (8 * i)));
            record.resize(file.index_record_size, 0);
            section6.insert(section6.end(), record.begin(), record.end());
        };
        // Keys are listed in the order of the blocks and are not sorted, so a test that needs an
        // ascending index has to list its blocks that way.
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
        // The width is stored less one: 3-byte keys give 2.
        nod.entry_word = file.index_width - 1;
        Bytes_t out = BuildNod(nod);
        // The header is brought to exactly the length the section positions were reckoned from;
        // otherwise both sections would lie elsewhere than the header says.
        out.resize(headerLength, 0);
        out.insert(out.end(), section5.begin(), section5.end());
        out.insert(out.end(), section6.begin(), section6.end());
        return out;
    };
}

// ------------------------------------------------------- road shape data

namespace {

// Bit 0 is the top bit of the first byte, as fits streams packed with the most significant bit
// first.
bool BitAt(const Bytes_t& bytes, std::size_t i) { return ((bytes[i / 8] >> (7 - i % 8)) & 1) != 0; }

// The pair header with the kind width the record asks for.
void PairHeader(BitPacker_t& bits, std::uint32_t kind, std::uint32_t length, unsigned kind_width) {
    // The low bits of the first byte tell the forms apart: bit 0 clear for one byte, 01 for two,
    // 11 for three. Kind 2 with length 5 gives the single byte 0x2C.
    switch (kind_width) {
    case 2:
        if (kind > 3 || length > 31) throw std::invalid_argument("a 1-byte pair header holds kind < 4, length < 32");
        bits.Put((length << 3) | (kind << 1), 8);
        break;
    case 6:
        if (kind > 63 || length > 255) throw std::invalid_argument("a 2-byte pair header holds kind < 64, length < 256");
        bits.Put((kind << 2) | 1, 8).Put(length, 8);
        break;
    case 10: {
        if (kind > 1023 || length > 4095) throw std::invalid_argument("a 3-byte pair header holds kind < 1024");
        // The two later bytes hold the kind's upper 4 bits below the 12-bit length. Kind 65 with
        // length 5 gives 07, 51, 00 in hexadecimal.
        const std::uint32_t w = (kind >> 6) | (length << 4);
        bits.Put(((kind & 63) << 2) | 3, 8).Put(w & 0xFF, 8).Put(w >> 8, 8);
        break;
    }
    default: throw std::invalid_argument("kind widths are 2, 6 or 10");
    }
}

// One 0 bit means mixed signs; 10 means all positive and 11 all negative.
void SignFieldBits(BitPacker_t& bits, int sign) {
    if (sign == 0) {
        bits.Put(0, 1);
    } else {
        bits.Put(sign < 0 ? 3 : 2, 2);
    }
}

}  // namespace

NodShapeWriter_t& NodShapeWriter_t::Prefix(std::uint32_t value) {
    m_bits.Varnum(value);
    return *this;
}

NodShapeWriter_t& NodShapeWriter_t::PartTable(unsigned width, const std::vector<std::uint32_t>& entries) {
    if (width < 4 || width > 10 || width % 2 != 0) throw std::invalid_argument("entry widths are 4 to 10, even");
    // The list has one entry fewer than the count written, and must hold at least one, since the
    // smallest count with a code is 2. Two entries of width 6 give count 3, code 1 and the four
    // bits 0101; from count 5 on, the count follows in 8 bits.
    const std::size_t count = entries.size() + 1;
    const std::uint32_t code = count < 5 ? static_cast<std::uint32_t>(count) - 2 : 3;
    m_bits.Put((code << 2) | ((width - 4) / 2), 4);
    if (count >= 5) m_bits.Put(static_cast<std::uint32_t>(count), 8);
    for (std::uint32_t e : entries) m_bits.Put(e, width);
    return *this;
}

// The code table given to the writer must cover the magnitudes, counts and zero end marks of the
// records, or this throws.
void NodShapeWriter_t::Symbol(BitPacker_t& bits, std::uint32_t symbol) const {
    const auto found = m_code.codes.find(symbol);
    if (found == m_code.codes.end()) throw std::invalid_argument("a symbol the code table has no code for");
    bits.Put(found->second.code, found->second.length);
}

void NodShapeWriter_t::Delta(BitPacker_t& bits, std::int32_t value, int sign) const {
    // Negating in unsigned arithmetic keeps the smallest 32-bit value from overflowing.
    const std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (value != 0 && sign != 0 && (value < 0) != (sign < 0)) {
        throw std::invalid_argument("a delta against its axis' sign");
    }
    Symbol(bits, magnitude);
    // Zero has no sign bit, and an axis with a fixed sign has none for any delta.
    if (magnitude != 0 && sign == 0) bits.Put(value < 0 ? 1 : 0, 1);
}

// Splits a stream between the pair header's kind and the bytes. With 2 lead bits, a 13-bit stream
// leaves 11 bits, which take 2 bytes with 5 zero bits of padding.
void NodShapeWriter_t::Finish(const BitPacker_t& stream, unsigned kind_width, unsigned lead_bits,
                              std::uint32_t low_kind) {
    const Bytes_t bytes = stream.Bytes();
    const std::size_t total = stream.BitCount();
    const std::size_t rest = total > lead_bits ? total - lead_bits : 0;
    const std::size_t length = (rest + 7) / 8;
    std::uint32_t kind = 0;
    // Where the stream is shorter than the lead, the missing kind bits are 0 and the length is 0.
    for (unsigned i = 0; i < lead_bits; ++i) kind = (kind << 1) | (i < total && BitAt(bytes, i) ? 1 : 0);
    kind = (kind << (kind_width - lead_bits)) | low_kind;
    m_bits.Align();
    PairHeader(m_bits, kind, static_cast<std::uint32_t>(length), kind_width);
    // Copied bit by bit, because taking off the lead bits moves the rest away from the stream's
    // own byte boundaries.
    for (std::size_t i = 0; i < 8 * length; ++i) {
        const std::size_t at = lead_bits + i;
        m_bits.Put(at < total && BitAt(bytes, at) ? 1 : 0, 1);
    }
}

NodShapeWriter_t& NodShapeWriter_t::Record(const NodShapeRecord_t& record) {
    BitPacker_t stream(BitOrder_t::MsbFirst);
    // With kind width 2 the first two of these bits end up in the pair header and the third opens
    // the record's bytes.
    stream.Put(record.mark_bits, 1).Put(record.anchored, 1).Put(record.end_bits, 1);
    SignFieldBits(stream, record.longitude_sign);
    SignFieldBits(stream, record.latitude_sign);
    for (const std::vector<NodShapePoint_t>& stretch : record.stretches) {
        // An empty stretch would write the count 0 here, which is the same as the end mark.
        if (!record.end_bits) Symbol(stream, static_cast<std::uint32_t>(stretch.size()));
        for (std::size_t i = 0; i < stretch.size(); ++i) {
            const NodShapePoint_t& point = stretch[i];
            Delta(stream, point.longitude, record.longitude_sign);
            Delta(stream, point.latitude, record.latitude_sign);
            if (record.mark_bits) stream.Put(point.mark, 1);
            if (record.end_bits) stream.Put(i + 1 == stretch.size(), 1);
        }
    }
    if (record.terminated) {
        if (!record.end_bits) {
            Symbol(stream, 0);
        } else {
            Symbol(stream, 0);
            Symbol(stream, 0);
            // The closing zero point carries its mark and end bits like any other point, so that
            // it has the full shape of one.
            if (record.mark_bits) stream.Put(0, 1);
            stream.Put(1, 1);
        }
    }
    // The kind is the stream's first bits.
    Finish(stream, record.kind_width, record.kind_width, 0);
    return *this;
}

NodShapeWriter_t& NodShapeWriter_t::Level(const NodLevelRecord_t& record) {
    BitPacker_t stream(BitOrder_t::MsbFirst);
    // The narrowing to 16 bits keeps a negative offset inside its field. With kind width 6, the
    // top 4 bits of the longitude travel in the pair header.
    stream.Put(static_cast<std::uint16_t>(record.longitude), 16).Put(static_cast<std::uint16_t>(record.latitude), 16);
    // A record of just its first point leaves out the sign fields too, unless an end mark follows
    // that needs them before it.
    if (!record.deltas.empty() || record.terminated) {
        SignFieldBits(stream, record.longitude_sign);
        SignFieldBits(stream, record.latitude_sign);
        for (const NodShapePoint_t& point : record.deltas) {
            Delta(stream, point.longitude, record.longitude_sign);
            Delta(stream, point.latitude, record.latitude_sign);
        }
        if (record.terminated) {
            Symbol(stream, 0);
            Symbol(stream, 0);
        }
    }
    // The kind's low two bits are the group marks; its upper bits lead.
    Finish(stream, record.kind_width, record.kind_width - 2, record.last_in_group ? 1 : 0);
    return *this;
}

NodShapeWriter_t& NodShapeWriter_t::Raw(std::uint32_t kind, unsigned kind_width, const Bytes_t& bytes) {
    m_bits.Align();
    PairHeader(m_bits, kind, static_cast<std::uint32_t>(bytes.size()), kind_width);
    m_bits.PutBytes(bytes);
    return *this;
}

SubfileBuilder_t RgnCodeTablesBuilder(const std::vector<Bytes_t>& blobs) {
    return [blobs](std::uint32_t base) {
        Rgn_t rgn;
        Bytes_t section;
        // Blobs are joined in list order with nothing between them, so a table's number is its
        // place in the list.
        for (const Bytes_t& blob : blobs) section.insert(section.end(), blob.begin(), blob.end());
        rgn.value113 = base + rgn.header.length;
        rgn.value117 = static_cast<std::uint32_t>(section.size());
        Bytes_t out = BuildRgn(rgn, base);
        out.resize(rgn.header.length, 0);
        out.insert(out.end(), section.begin(), section.end());
        return out;
    };
}

SubfileBuilder_t NetShapeBuilder(const std::vector<NetRoadShape_t>& roads, std::uint32_t value55, std::uint8_t shift) {
    return [roads, value55, shift](std::uint32_t base) {
        Bytes_t section4;
        std::vector<bool> used;
        for (const NetRoadShape_t& road : roads) {
            // With road 5 and shift 2 the record lies at byte 20, and 6 bytes of shape data fill
            // bytes 14 to 19. The check after this keeps the unsigned difference from wrapping.
            const std::size_t at = std::size_t(road.road) << shift;
            if (at < road.shape.size()) throw std::invalid_argument("a road's shape data would start before its section");
            Place(section4, used, at - road.shape.size(), road.shape);
            // A byte of the road's record.
            Place(section4, used, at, Bytes_t{0xEE});
        }
        Net_t net;
        net.value55 = value55;
        net.byte75 = shift;
        net.section4 = {base + net.header.length, static_cast<std::uint32_t>(section4.size())};
        Bytes_t out = BuildNet(net);
        out.resize(net.header.length, 0);
        out.insert(out.end(), section4.begin(), section4.end());
        return out;
    };
}

}  // namespace mpl::test
