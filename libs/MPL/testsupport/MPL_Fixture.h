#pragma once
// The fixture builder: map subfiles made from tables of records, written with
// a byte writer and a bit packer of their own, so that the reader's tests
// check the reader against an independent encoding (nothing here uses the
// reader or the trimmers' bit writer). Each kind of subfile the reader learns
// adds its builder here.

#include "MPL_TestFiles.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mpl::test {

// Appends little-endian fields.
class ByteWriter_t {
public:
    ByteWriter_t& U8(std::uint32_t value);
    ByteWriter_t& U16(std::uint32_t value);
    ByteWriter_t& U24(std::uint32_t value);
    ByteWriter_t& U32(std::uint32_t value);
    ByteWriter_t& Append(const Bytes_t& bytes);
    // The text's bytes, cut or padded with zeros to width.
    ByteWriter_t& Text(const std::string& text, std::size_t width);
    ByteWriter_t& Zeros(std::size_t count);
    // Overwrites a field written earlier.
    void PutU16At(std::size_t offset, std::uint32_t value);
    void PutU32At(std::size_t offset, std::uint32_t value);

    std::size_t Size() const { return m_bytes.size(); }
    const Bytes_t& Get() const { return m_bytes; }

private:
    Bytes_t m_bytes;
};

// The three bit orders of the reader: forward with each field's least
// significant bit first and bytes filled from bit 0; forward with the most
// significant bit first and bytes filled from bit 7; and backward, the most
// significant order written from the end of the stretch towards its start.
enum class BitOrder_t { LsbFirst, MsbFirst, Backward };

// Packs a stream of fields in one order. Fields go in stream order (the
// order the reader takes them); Bytes() lays the stream out in the file.
class BitPacker_t {
public:
    explicit BitPacker_t(BitOrder_t order = BitOrder_t::LsbFirst) : m_order(order) {}

    // The n low bits of the value (n from 0 to 32).
    BitPacker_t& Put(std::uint32_t value, unsigned n);
    // Zero bits up to the next byte boundary.
    BitPacker_t& Align();
    // Whole bytes, in stream order.
    BitPacker_t& PutBytes(const Bytes_t& bytes);
    // The prefix-length number (below 2^29) in the given number of bytes (1
    // to 4; 0: the shortest form): a first byte whose low bits give the
    // length, then the rest little-endian in stream order.
    BitPacker_t& Varnum(std::uint32_t value, unsigned bytes = 0);
    // The pair header: 1 byte for kinds below 4 and values below 32, 2 bytes
    // for kinds below 64 and values below 256, else 3 (kind below 1024,
    // value below 4096).
    BitPacker_t& Pair(std::uint32_t kind, std::uint32_t value);

    std::size_t BitCount() const { return m_bits.size(); }
    // The stream as file bytes; a partial last byte is filled with zeros.
    Bytes_t Bytes() const;

private:
    BitOrder_t m_order;
    std::vector<bool> m_bits;
};

// ------------------------------------------------------------- subfiles

// The 21 bytes every map subfile begins with.
struct CommonHeader_t {
    std::uint16_t length = 21;
    std::string type = "VORLIX TRE";
    std::uint16_t format = 1;
    std::uint16_t year = 2009;
    std::uint8_t month = 6;
    std::uint8_t day = 15;
    std::uint8_t hour = 10;
    std::uint8_t minute = 30;
};

void WriteCommonHeader(ByteWriter_t& out, const CommonHeader_t& header);
// A subfile: the common header, then the bytes that follow offset 21.
Bytes_t Subfile(const CommonHeader_t& header, const Bytes_t& rest = Bytes_t());
// A small subfile of a type ("VORLIX RGN" ...), its header length 21 + the
// length of the rest.
Bytes_t Subfile(const std::string& type, const Bytes_t& rest = Bytes_t());

// The package slots, in header order.
enum class Section_t { Tre, Rgn, Lbl, Net, Nod, Dem, Mar };
inline constexpr Section_t AllSections[] = {Section_t::Tre, Section_t::Rgn, Section_t::Lbl, Section_t::Net,
                                            Section_t::Nod, Section_t::Dem, Section_t::Mar};
std::uint32_t SlotOffset(Section_t section);
const char* Extension(Section_t section);  // ".TRE" ...
const char* TypeString(Section_t section); // "VORLIX TRE" ...

// A map package (".VMP"): the header (common header, flags, seven section
// positions) and the sections after it, in slot order.
struct Package_t {
    CommonHeader_t header{53, "VORLIX VMP"};
    std::uint32_t flags = 0;
    std::map<Section_t, Bytes_t> sections;
    // Slot values written as given in place of the sections' positions.
    std::map<Section_t, std::uint32_t> slots;
};

// The package's bytes; sections start after the 53 header bytes (or after
// the header length when it is longer), each on a 16-byte boundary.
Bytes_t BuildPackage(const Package_t& package);
// Where BuildPackage puts a section (0 when the package has none).
std::uint32_t SectionPosition(const Package_t& package, Section_t section);

// A package of one small subfile of each kind, each a common header of its
// type followed by the given number of pattern bytes.
Package_t FullPackage(std::size_t restBytes = 11);

}  // namespace mpl::test
