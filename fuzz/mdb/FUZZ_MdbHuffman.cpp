// Coded data over damaged code tables: the table block is parsed, looked up
// with every window the input gives, a coded text decoded in one piece and
// in resumed chunks, and a coded record read symbol by symbol. Input: a mode
// byte (bit 0: stop at a zero byte; bits 1-3: the chunk size - 1 of the
// resumed decoding), the output limit, the table block (16-bit length), and
// the coded bytes (the rest). Table and input each lie in a heap block of
// exactly their bytes.
//
// An exception, more output than the limit, a read outside the table block
// or the input, or an answer outside 0 and 1 is a finding.
#include "FUZZ_MdbInput.h"
#include "FUZZ_Support.h"

#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::unique_ptr<std::uint8_t[]> Exact(const mpl::test::Bytes_t& bytes) {
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty()) {
        std::memcpy(block.get(), bytes.data(), bytes.size());
    }
    return block;
}

constexpr std::uint32_t kGuard = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MdbInput_t input(data, size);
    const std::uint8_t mode = input.Byte();
    const std::uint32_t limit = 1 + input.Byte();
    const mpl::test::Bytes_t tableBytes = input.Part();
    const mpl::test::Bytes_t codedBytes = input.Rest();
    const auto table = Exact(tableBytes);
    const auto coded = Exact(codedBytes);
    const auto tableSize = static_cast<std::uint32_t>(tableBytes.size());
    const auto codedSize = static_cast<std::uint32_t>(codedBytes.size());
    const std::int32_t signedLimit = (mode & 1) != 0 ? -std::int32_t(limit) : std::int32_t(limit);

    // Output beyond the limit lands in the guard bytes.
    std::uint8_t out[256 + kGuard];
    std::memset(out, 0xA5, sizeof out);
    std::uint32_t consumed = 0;
    const std::uint32_t written = MDB_huff_decode_text(out, signedLimit, table.get(), tableSize, coded.get(),
                                                       codedSize, nullptr, nullptr, &consumed);
    Require(written <= limit && consumed <= 8 * std::uint64_t(codedSize));
    for (std::uint32_t i = limit; i < sizeof out; ++i) {
        Require(out[i] == 0xA5);
    }

    // The same input in chunks, a partial code carried between them.
    const std::uint32_t chunk = 1 + ((mode >> 1) & 7);
    std::uint32_t total = 0;
    std::uint32_t bits = 0;
    std::uint32_t count = 0;
    for (std::uint32_t at = 0; at < codedSize && total < limit; at += chunk) {
        const std::int32_t room = signedLimit < 0 ? -std::int32_t(limit - total) : std::int32_t(limit - total);
        total += MDB_huff_decode_text(out + total, room, table.get(), tableSize, coded.get() + at,
                                      std::min(chunk, codedSize - at), &bits, &count, nullptr);
        Require(total <= limit && count <= 32);
    }

    MDB_huff_table_type parsed;
    if (MDB_huff_parse_table(table.get(), tableSize, &parsed) == MDB_OK) {
        for (std::uint32_t i = 0; i + 4 <= codedSize && i < 64; ++i) {
            std::uint32_t symbol = 0;
            std::uint32_t length = 0;
            const int rc = MDB_huff_lookup(&parsed, MDB_get_u32(coded.get() + i), &symbol, &length);
            Require(rc == MDB_OK || rc == MDB_FAIL);
            Require(rc != MDB_OK || (length >= 1 && length <= parsed.code_width));
        }
        // A coded record over the same bytes as a file.
        const fil::FilePtr_t file(new mpl::test::MemoryFile_t(
            std::make_shared<const mpl::test::Bytes_t>(codedBytes), 1 + mode % 7, L"fuzz"));
        MDB_coded_reader_type reader;
        if (MDB_bitbuf_open(file, 0, 0, &reader.bits) == MDB_OK) {
            MDB_bitbuf_to_msb(&reader.bits);
            reader.allowed = 8 * codedSize;
            reader.table = &parsed;
            for (int i = 0; i < 64 && !reader.ended; ++i) {
                std::uint32_t value = 0;
                std::int32_t sign = 0;
                const int rc = i % 3 == 0   ? MDB_huff_read_symbol(&reader, &value)
                               : i % 3 == 1 ? MDB_bits_read_sign(&reader, &sign)
                                            : MDB_bits_read_varnum(&reader, &value);
                Require(rc == MDB_OK || rc == MDB_FAIL);
                Require(sign >= -1 && sign <= 1);
                Require(reader.window_bits <= 32 && reader.consumed <= reader.allowed);
            }
        }
    }
    Require(mpl::test::MemoryFile_t::LiveCount() == 0);
    return 0;
}
