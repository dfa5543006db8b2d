/*
 * Holds the screen format of each known product, the colour tables those formats name and the
 * raw-buffer conversions they number. The format rows are built and sorted once, on first use, and
 * then only read, so lookups need no lock. Tables A to D are constant; E and F can be overwritten
 * with colours from a unit, so they are reached under one mutex and handed out as copies.
 * RawConvert keeps the buffer's size, because the decoder goes on addressing it by the rows the
 * unit announced.
 */
#include "BIO_Gfx.h"

#include "GLO_Exception.h"
#include "IOL_Exception.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <mutex>

namespace bio {

namespace {

using Rows_t = std::vector<std::pair<std::uint16_t, ScreenFormat_t>>;

// The table must hold 2^bits entries of four bytes, as the decoder sizes its copy by the bits: A
// goes with 1, B with 2, C, D and E with 4, F with 8.
void AddGroup(Rows_t& rows, unsigned layout, unsigned bits, ColourTable_t table, unsigned raw,
              std::initializer_list<std::uint16_t> products)
{
    for (const std::uint16_t product : products) {
        rows.emplace_back(product, ScreenFormat_t{layout, bits, table, raw});
    }
}

Rows_t BuildRows()
{
    using enum ColourTable_t;
    Rows_t rows;
    AddGroup(rows, 0, 2, B, 0, {48, 49, 67, 71, 72, 78, 89, 90, 119, 121, 122, 129, 132, 135, 137, 146});
    AddGroup(rows, 0, 1, A, 5,
             {59, 61, 62, 73, 77, 84, 85, 87, 96, 97, 103, 104, 105, 106, 107, 108, 109, 112, 138, 139, 140});
    AddGroup(rows, 0, 1, A, 0, {95});
    AddGroup(rows, 1, 2, B, 0, {101});
    AddGroup(rows, 2, 4, C, 0, {111, 114, 123, 126, 127, 128, 130, 141, 142, 143, 148, 149, 150, 153,
                                154, 155, 156, 157, 159, 160, 165, 168, 169, 171, 173, 175, 177, 179,
                                185, 186, 194, 195, 196, 197, 209, 247, 248, 255, 256, 264, 289, 290});
    AddGroup(rows, 1, 2, B, 1, {113});
    AddGroup(rows, 0, 4, D, 0, {118, 133});
    AddGroup(rows, 3, 4, E, 0, {136, 145, 151});
    AddGroup(rows, 3, 8, F, 0, {144, 170, 208, 210, 231, 260, 265, 280, 285, 291, 293, 294, 300, 315, 365});
    AddGroup(rows, 3, 4, E, 3, {158});
    AddGroup(rows, 3, 4, E, 4, {166, 213});
    AddGroup(rows, 2, 4, C, 6, {282, 283, 314});
    AddGroup(rows, 3, 4, E, 2, {306});
    // FindScreenFormat does a binary search and needs ascending ids, while the groups above are
    // arranged by format.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

const std::vector<std::uint8_t> TableA = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<std::uint8_t> TableB = {0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xC0, 0xC0, 0x00,
                                          0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<std::uint8_t> TableC = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00,
    0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x80, 0x00, 0x00, 0xC0, 0xC0, 0xC0, 0x00,
    0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00,
    0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
const std::vector<std::uint8_t> TableD = {
    0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
    0x00, 0x80, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,
    0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x80, 0x80, 0x00, 0x80, 0xFF, 0x80, 0x00,
    0x00, 0x80, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xC0, 0xC0, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0x00};

// Tables E and F: shared by every product that names them, so a transfer
// takes a copy under the lock and never reads them while another writes.
struct Writable_t {
    std::mutex lock;
    std::vector<std::uint8_t> e = std::vector<std::uint8_t>(16 * 4, 0);
    std::vector<std::uint8_t> f = std::vector<std::uint8_t>(256 * 4, 0);
};

// A function-local static is constructed on the first call, and the language makes that
// construction safe when several threads arrive at once.
Writable_t& Writable()
{
    static Writable_t tables;
    return tables;
}

// Each step swaps neighbouring groups of bits: halves, then pairs, then single bits. 0x01 becomes
// 0x10, then 0x40, then 0x80.
std::uint8_t Reverse(std::uint8_t b)
{
    b = static_cast<std::uint8_t>(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
    b = static_cast<std::uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
    return static_cast<std::uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
}

std::uint8_t SwapHalves(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 4) | (b << 4)); }

constexpr std::size_t CropRowBytes = 204;
constexpr std::size_t CropRows = 256;

}  // namespace

const std::vector<std::pair<std::uint16_t, ScreenFormat_t>>& GetScreenFormatRows()
{
    static const Rows_t rows = BuildRows();
    return rows;
}

const std::map<std::uint16_t, ScreenFormat_t>& GetScreenFormatTable()
{
    static const std::map<std::uint16_t, ScreenFormat_t> table(GetScreenFormatRows().begin(),
                                                                 GetScreenFormatRows().end());
    return table;
}

const ScreenFormat_t* FindScreenFormat(std::uint16_t productId)
{
    const auto& rows = GetScreenFormatRows();
    // The search stops at the first id not below the wanted one, so equality must still be tested:
    // 50 lands on the row of 59 and gives null. A returned pointer stays valid because the rows
    // are static and const.
    const auto it = std::lower_bound(rows.begin(), rows.end(), productId,
                                     [](const auto& row, std::uint16_t id) { return row.first < id; });
    return it != rows.end() && it->first == productId ? &it->second : nullptr;
}

std::vector<std::uint8_t> GetColourTable(ColourTable_t table)
{
    switch (table) {
    case ColourTable_t::A: return TableA;
    case ColourTable_t::B: return TableB;
    case ColourTable_t::C: return TableC;
    case ColourTable_t::D: return TableD;
    case ColourTable_t::E: {
        // The return value is copied before the guard is released, so a copy never holds a
        // half-written entry.
        const std::lock_guard<std::mutex> guard(Writable().lock);
        return Writable().e;
    }
    case ColourTable_t::F: {
        const std::lock_guard<std::mutex> guard(Writable().lock);
        return Writable().f;
    }
    }
    GLO_ASSERT(false);
    return {};
}

void SetColourEntry(ColourTable_t table, std::size_t index, const std::array<std::uint8_t, 4>& rgbQuad)
{
    GLO_ASSERT(table == ColourTable_t::E || table == ColourTable_t::F);
    const std::lock_guard<std::mutex> guard(Writable().lock);
    std::vector<std::uint8_t>& target = table == ColourTable_t::E ? Writable().e : Writable().f;
    // The limit is 16 entries for E and 256 for F.
    GLO_ASSERT(index < target.size() / 4);
    std::copy(rgbQuad.begin(), rgbQuad.end(), target.begin() + static_cast<std::ptrdiff_t>(4 * index));
}

void ResetWritableColourTables()
{
    // The mutex is not recursive, so no other function that takes it may be called from here. The
    // tables are zeroed in place and keep their sizes, on which SetColourEntry's bound depends.
    const std::lock_guard<std::mutex> guard(Writable().lock);
    std::fill(Writable().e.begin(), Writable().e.end(), 0);
    std::fill(Writable().f.begin(), Writable().f.end(), 0);
}

void RawConvert(unsigned number, std::vector<std::uint8_t>& buffer)
{
    const std::size_t n = buffer.size();
    switch (number) {
    case 0: return;
    case 1: {
        if (n % 4 != 0) {
            throw iol::Exception_t(__FILE__, __LINE__);
        }
        std::vector<std::uint8_t> out(n);
        // Separates alternate bytes, even positions into the first half and odd ones into the
        // second: a b c d becomes a c b d.
        for (std::size_t k = 0; k < n / 2; ++k) {
            out[k] = buffer[2 * k];
            out[n / 2 + k] = buffer[2 * k + 1];
        }
        buffer.swap(out);
        return;
    }
    case 2:
        std::transform(buffer.begin(), buffer.end(), buffer.begin(), SwapHalves);
        return;
    case 3:
        // Without this check, end() - 28 could lie before the start of the buffer.
        if (n < 28) {
            throw iol::Exception_t(__FILE__, __LINE__);
        }
        std::fill(buffer.end() - 28, buffer.end(), 0);
        return;
    case 4: {
        if (n < CropRows * CropRowBytes) {
            throw iol::Exception_t(__FILE__, __LINE__);
        }
        // Keeps bytes 42 to 201 of rows 19 to 252, with their halves swapped, and moves them to
        // the start of the buffer. Skipping 44 bytes and writing 160 keeps each row at 204: row 19
        // becomes row 0, its bytes at 44 to 203. The 234 rows take 47736 bytes, within the 52224
        // checked above, and the rest stays zero.
        std::vector<std::uint8_t> out(n, 0);
        std::size_t at = 0;
        for (std::size_t row = 19; row <= 252; ++row) {
            at += 44;
            const std::uint8_t* in = buffer.data() + row * CropRowBytes;
            for (std::size_t k = 42; k < 202; ++k) {
                out[at++] = SwapHalves(in[k]);
            }
        }
        buffer.swap(out);
        return;
    }
    case 5:
        std::transform(buffer.begin(), buffer.end(), buffer.begin(), Reverse);
        return;
    // Reverses the whole buffer bit by bit, first the order of the bytes and then the bits in
    // each: 0x01 0x02 becomes 0x40 0x80.
    case 6: {
        std::reverse(buffer.begin(), buffer.end());
        std::transform(buffer.begin(), buffer.end(), buffer.begin(), Reverse);
        return;
    }
    default: throw iol::Exception_t(__FILE__, __LINE__);
    }
}

}  // namespace bio
