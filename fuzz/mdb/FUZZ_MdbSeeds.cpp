// Writes the seeds of the map reader's fuzz targets from the fixture builder
// (never from the reader):
//
//   mdb_fuzz_seeds <fuzz/corpus>
//
// mdb_open_subfile: packages of the usual forms; mdb_bit_buffer: streams in
// each order with programs that read them as the subfile readers do.
#include "FUZZ_MdbWindows.h"
#include "MPL_Fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using mpl::test::BitOrder_t;
using mpl::test::BitPacker_t;
using mpl::test::Bytes_t;

// The index of a window size in the selector table.
std::uint8_t Selector(std::uint32_t window) {
    for (std::uint32_t i = 0; i < fuzz::MdbWindowCount; ++i) {
        if (fuzz::MdbWindows[i] == window) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0;
}

void Write(const std::filesystem::path& path, const Bytes_t& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Bytes_t WithWindow(std::uint32_t window, const Bytes_t& rest) {
    Bytes_t bytes{Selector(window)};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

void PackageSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    Write(folder / "full_4096", WithWindow(4096, mpl::test::BuildPackage(mpl::test::FullPackage())));
    Write(folder / "full_1", WithWindow(1, mpl::test::BuildPackage(mpl::test::FullPackage())));
    mpl::test::Package_t short45 = mpl::test::FullPackage();
    short45.header.length = 45;
    Write(folder / "header45_7", WithWindow(7, mpl::test::BuildPackage(short45)));
    mpl::test::Package_t flagged = mpl::test::FullPackage(200);
    flagged.header.format = 0x8001;
    flagged.flags = 0x09;
    Write(folder / "format8001_512", WithWindow(512, mpl::test::BuildPackage(flagged)));
    mpl::test::Package_t sparse;
    sparse.sections[mpl::test::Section_t::Tre] = mpl::test::Subfile("VORLIX TRE", Bytes_t(40, 0x11));
    sparse.sections[mpl::test::Section_t::Nod] = mpl::test::Subfile("VORLIX NOD", Bytes_t(3, 0x22));
    Write(folder / "sparse_16", WithWindow(16, mpl::test::BuildPackage(sparse)));
}

// A program of 4-byte operations (see FUZZ_MdbBitBuffer.cpp) before the file.
class Program_t {
public:
    Program_t& Op(std::uint8_t code, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0) {
        m_ops.insert(m_ops.end(), {code, std::uint8_t(a), std::uint8_t(b), std::uint8_t(c)});
        return *this;
    }
    Program_t& Open(std::uint32_t position, bool back) { return Op(back ? 1 : 0, position & 0xFF, position >> 8, 0); }
    Bytes_t Seed(std::uint32_t window, const Bytes_t& file) const {
        Bytes_t bytes{Selector(window), static_cast<std::uint8_t>(m_ops.size() / 4)};
        bytes.insert(bytes.end(), m_ops.begin(), m_ops.end());
        bytes.insert(bytes.end(), file.begin(), file.end());
        return bytes;
    }

private:
    Bytes_t m_ops;
};

void BitBufferSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const unsigned widths[] = {3, 7, 1, 32, 12, 5, 24, 9, 16, 2, 31, 8};
    for (BitOrder_t order : {BitOrder_t::LsbFirst, BitOrder_t::MsbFirst, BitOrder_t::Backward}) {
        BitPacker_t packer(order);
        Program_t program;
        std::uint32_t value = 0x9E3779B9;
        for (unsigned width : widths) {
            packer.Put(value >> (32 - width), width);
            value = value * 2654435761u + 1;
        }
        const Bytes_t stream = packer.Bytes();
        const bool back = order == BitOrder_t::Backward;
        program.Open(back ? std::uint32_t(stream.size() - 1) : 0, back);
        if (order == BitOrder_t::MsbFirst) {
            program.Op(7);
        }
        for (unsigned width : widths) {
            program.Op(2, width - 1);
        }
        program.Op(2, 31);  // past the end
        static const char* const names[] = {"fields_lsb", "fields_msb", "fields_back"};
        Write(folder / names[int(order)], program.Seed(back ? 5 : 3, stream));
    }

    for (BitOrder_t order : {BitOrder_t::LsbFirst, BitOrder_t::Backward}) {
        const bool back = order == BitOrder_t::Backward;
        BitPacker_t packer(order);
        packer.Varnum(5).Varnum(65, 2).Varnum(70000).Varnum(1u << 22).Pair(1, 5).Pair(40, 200).Pair(700, 3000);
        packer.PutBytes({0xDE, 0xAD, 0xBE, 0xEF, 0x01});
        const Bytes_t stream = packer.Bytes();
        Program_t program;
        program.Open(back ? std::uint32_t(stream.size() - 1) : 0, back);
        program.Op(4).Op(4).Op(4).Op(4).Op(5).Op(5).Op(5).Op(3, 5).Op(3, 9);
        if (!back) {
            program.Op(6, 0x15, 0, 5).Op(2, 4).Op(2, 7);
        }
        Write(folder / (back ? "records_back" : "records_lsb"), program.Seed(back ? 2 : 4096, stream));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus(argv[1]);
    PackageSeeds(corpus / "mdb_open_subfile");
    BitBufferSeeds(corpus / "mdb_bit_buffer");
    return 0;
}
