// The bit buffer over random bytes and read windows, driven by a small
// program of operations in the input:
//
//   byte 0   read window size (FUZZ_MdbWindows.h)
//   byte 1   number of operations k; then k operations of 4 bytes
//            (code, a, b, c); the rest of the input is the file.
//
//   code % 8   0 forward open at (a | b << 8) % (size + 4), skip c % 33 bits
//              1 backward open, the same
//              2 read 1 + a % 32 bits in the open order
//              3 read a % 64 bytes (after dropping a partial byte)
//              4 read a number (backward: after dropping a partial byte)
//              5 read a pair header (after dropping a partial byte)
//              6 push back (a | b << 8) in c % 34 bits (forward only)
//              7 switch to most significant first (right after a forward open)
//
// Operations are used as the reader's own users use them (each in the order
// its buffer was opened in). An answer other than 0 or 1, a read outside a
// window, an exception or a file reference left behind is a finding.
#include "FUZZ_MdbWindows.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

enum class Mode_t { Closed, Lsb, Msb, Back };

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void DropPartialByte(MDB_bit_buffer_type& buffer, Mode_t mode) {
    if (mode == Mode_t::Back) {
        buffer.bit_count = std::min<std::uint32_t>((buffer.bit_count + 7) & ~7u, 32);
    } else {
        buffer.bit_count &= ~7u;
    }
}

void Run(const std::uint8_t* program, std::size_t operations, const fil::FilePtr_t& file, std::uint32_t size) {
    MDB_bit_buffer_type buffer;
    Mode_t mode = Mode_t::Closed;
    bool fresh = false;
    for (std::size_t i = 0; i < operations; ++i) {
        const std::uint8_t* op = program + 4 * i;
        const std::uint32_t a = op[1];
        const std::uint32_t b = op[2];
        const std::uint32_t c = op[3];
        const std::uint32_t word = a | (b << 8);
        std::uint32_t value = 0;
        std::uint32_t kind = 0;
        std::uint32_t width = 0;
        std::uint8_t bytes[64];
        int rc = MDB_OK;
        const bool back = mode == Mode_t::Back;
        switch (op[0] % 8) {
        case 0:
            rc = MDB_bitbuf_open(file, word % (size + 4), c % 33, &buffer);
            mode = rc == MDB_OK ? Mode_t::Lsb : Mode_t::Closed;
            fresh = true;
            break;
        case 1:
            rc = MDB_bitbuf_back_open(file, word % (size + 4), c % 33, &buffer);
            mode = rc == MDB_OK ? Mode_t::Back : Mode_t::Closed;
            break;
        case 2:
            if (mode == Mode_t::Lsb) rc = MDB_bitbuf_read_bits(&buffer, &value, 1 + a % 32);
            if (mode == Mode_t::Msb) rc = MDB_bitbuf_read_bits_msb(&buffer, &value, 1 + a % 32);
            if (mode == Mode_t::Back) rc = MDB_bitbuf_back_read_bits(&buffer, &value, 1 + a % 32);
            break;
        case 3:
            if (mode == Mode_t::Lsb || back) {
                DropPartialByte(buffer, mode);
                rc = back ? MDB_bitbuf_back_read_bytes(&buffer, bytes, a % 64)
                          : MDB_bitbuf_read_bytes(&buffer, bytes, a % 64);
            }
            break;
        case 4:
            if (back) {
                DropPartialByte(buffer, mode);
                rc = MDB_bitbuf_back_read_varnum(&buffer, &value);
            } else if (mode == Mode_t::Lsb) {
                rc = MDB_bitbuf_read_varnum(&buffer, &value);
            }
            break;
        case 5:
            if (mode == Mode_t::Lsb || back) {
                DropPartialByte(buffer, mode);
                rc = back ? MDB_bitbuf_back_read_pair(&buffer, &value, &kind, &width)
                          : MDB_bitbuf_read_pair(&buffer, &value, &kind, &width);
                Require(width == 2 || width == 6 || width == 10);
            }
            break;
        case 6:
            if (mode == Mode_t::Lsb) rc = MDB_bitbuf_push_back(&buffer, word, c % 34);
            break;
        default:
            if (mode == Mode_t::Lsb && fresh) {
                MDB_bitbuf_to_msb(&buffer);
                mode = Mode_t::Msb;
            }
            break;
        }
        if (op[0] % 8 > 1) {
            fresh = false;
        }
        Require(rc == MDB_OK || rc == MDB_FAIL);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t operations = std::min<std::size_t>(data[1], (size - 2) / 4);
    const std::uint8_t* program = data + 2;
    const std::uint8_t* begin = program + 4 * operations;
    {
        auto bytes = std::make_shared<const mpl::test::Bytes_t>(begin, data + size);
        const fil::FilePtr_t file(new mpl::test::MemoryFile_t(bytes, fuzz::MdbWindow(data[0]), L"fuzz"));
        Run(program, operations, file, static_cast<std::uint32_t>(bytes->size()));
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
