#pragma once
// The traffic trimmer's reading of its source: through the traffic handle's
// file and values and the reader's bit buffer, every step raising
// trf::Assert_t when the source cannot be read as the format says.

#include "TRF_Assert.h"
#include "TRF_Header.h"
#include "TRF_InfoRecordBase.h"
#include "TRF_Labels.h"

#include "MDB_pub_lib_eplt.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trf {

// The source's bytes for one run, read once through the file hooks: the
// run's many small reads (a location, an info record, a label) then cost no
// call of the hooks each. While it lives, OpenBits over the handle reads from
// it on the thread that made it; a source it cannot take whole (too large, or
// unreadable) is read through the hooks as before.
class SourceBytes_t {
public:
    explicit SourceBytes_t(const MDB_trf_type& trf);
    ~SourceBytes_t();
    SourceBytes_t(const SourceBytes_t&) = delete;
    SourceBytes_t& operator=(const SourceBytes_t&) = delete;

private:
    friend int OpenBits(const MDB_trf_type& trf, std::uint32_t position, MDB_bit_buffer_type& bits);
    static void Refill(MDB_bit_buffer_type* bits);

    const MDB_trf_type* m_trf = nullptr;
    std::vector<std::uint8_t> m_bytes;
    const SourceBytes_t* m_outer = nullptr;
};

// A forward bit reader at a position of the handle's file: the reader's bit
// buffer result.
int OpenBits(const MDB_trf_type& trf, std::uint32_t position, MDB_bit_buffer_type& bits);

// bits(n): the binary digits of n, 1 for 0 and 1.
std::uint32_t Bits(std::uint32_t n);
// bytes(n): 1 below 2^8, 2 below 2^16, 3 below 2^24, else 4.
std::uint32_t Bytes(std::uint32_t n);

// The source's first min(header length, 73) bytes, the rest zero.
void ReadHeader(const MDB_trf_type& trf, Header_t& header);

// The map id of every record of the map table, by map table position.
void ReadMapIds(const MDB_trf_type& trf, std::vector<std::uint32_t>& ids);

// Country record index, with its table offsets relative to the location
// section.
void GetCountry(const MDB_trf_type& trf, std::uint16_t index, MDB_trf_country_type& country);

// A reference stored in as many bytes as n needs, held as the number + 1.
void ReadSizedReference(MDB_bit_buffer_type& bits, std::uint32_t n, std::uint32_t& value);

// A map info block, from a byte boundary: its flags, the byte after them
// when the header's flags give the record size and it is 16 or more, the
// record size, and the records appended to the list. Records without a map
// index get the map whose run holds the block, found in the handle's map
// table copy (marked in use while it is searched).
void ReadMapInfoBlock(MDB_trf_type& trf, MDB_bit_buffer_type& bits, std::uint16_t& flags,
                      std::uint8_t& extra_size, std::uint32_t& record_size,
                      std::vector<InfoRecordBase_t::MapInfo_t>& records);

// A label list: its width code and its labels, each taken from the set
// (made there when new); padded to the byte when asked.
void ReadLabelList(const MDB_trf_type& trf, MDB_bit_buffer_type& bits, std::uint8_t& width_code,
                   InfoRecordBase_t::LabelList_t& labels, LabelSet_t& set, bool pad, LabelKind_t kind);

// A label list read past without gathering its labels; padded when asked.
void SkipLabelList(const MDB_trf_type& trf, MDB_bit_buffer_type& bits, bool pad);

// One zero-terminated string, without its zero.
void ReadLabelString(MDB_bit_buffer_type& bits, std::string& text);

}  // namespace trf
