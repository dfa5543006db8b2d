/*
 * Builds disk images in memory from a short description and gives tests the file contents and
 * scratch folders to go with them. A test fills a Spec, and Build lays out the first sector, then
 * the directory through Entry, then the file data, and returns the bytes for WriteFile to put on
 * disk. Pattern yields repeatable contents, so a test can compare what it reads back without
 * keeping a reference file. Nothing is shared between calls except the file system under
 * TestFolder.
 */
#pragma once
// Images for the tests, written byte by byte from the container's layout
// (never with the library under test): first block, directory entries from
// sector 8 on, data blocks in entry order.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace imgtest {

// XORed over the whole finished image, checksum included, so applying it a second time gives the
// plain bytes back.
inline constexpr std::uint8_t Key = 0x5C;

// Name and type longer than their fields are cut by Entry. A file with empty data gets no blocks
// and therefore no directory entry at all.
struct File {
    std::string name;  // 8 characters, blank-padded by the writer
    std::string type;  // 3 characters
    std::vector<std::uint8_t> data;
    std::uint8_t flags = 0;
};

struct Spec {
    unsigned e2 = 2;             // block size 2^(9 + e2)
    std::uint16_t blocks = 512;  // block count
    // The header blocks must hold the 8 leading sectors and the directory. By default 4 blocks of
    // 2048 bytes are 16 sectors, which leaves 8 entries: one for the header itself and 7 for
    // files.
    unsigned headerBlocks = 4;
    bool scrambled = false;
    bool sparse = false;        // free blocks after the last used one left out
    std::string part = "010-12345-00";
    std::uint8_t major = 2, minor = 50;
    std::vector<File> files;
};

inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Equal size and seed give equal bytes. The unsigned arithmetic wraps by definition, so the
// sequence is the same on every platform.
inline std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : data) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    return data;
}

inline std::vector<std::uint8_t> Entry(const std::string& name, const std::string& type, std::uint32_t size,
                                       std::uint8_t flags, std::uint8_t index,
                                       const std::vector<unsigned>& blocks) {
    std::vector<std::uint8_t> e(512, 0);
    e[0] = 1;
    for (int i = 0; i < 8; ++i) e[1 + i] = i < static_cast<int>(name.size()) ? name[i] : ' ';
    for (int i = 0; i < 3; ++i) e[9 + i] = i < static_cast<int>(type.size()) ? type[i] : ' ';
    Put32(e, 12, size);
    e[16] = flags;
    e[17] = index;
    // The 240 two-byte slots fill the sector exactly (32 + 480 = 512); 0xFFFF marks a slot without
    // a block.
    for (int i = 0; i < 240; ++i) Put16(e, 32 + 2 * i, i < static_cast<int>(blocks.size()) ? blocks[i] : 0xFFFF);
    return e;
}

// The whole image as bytes, with the checksum of the save rule (every byte
// but 0x0F and 0x24-0x27).
inline std::vector<std::uint8_t> Build(const Spec& s) {
    const std::size_t blockSize = std::size_t{512} << s.e2;
    std::vector<std::uint8_t> image(blockSize * s.blocks, 0);
    std::vector<std::uint8_t>& b = image;
    std::copy_n("DSKIMG", 6, b.begin() + 0x10);
    b[0x08] = s.major;
    b[0x09] = s.minor;
    b[0x17] = 2;
    b[0x40] = 8;
    std::copy_n("VORLIX", 6, b.begin() + 0x41);
    for (int i = 0; i < 20; ++i) b[0x49 + i] = ' ';
    for (int i = 0; i < 30; ++i) b[0x65 + i] = ' ';
    const std::string description = "Test map";
    std::copy(description.begin(), description.end(), b.begin() + 0x49);
    std::string part = s.part;
    part.resize(12, ' ');
    // Four characters of 6 bits each make 24 bits, low byte first, and the groups run downwards
    // from 0x38. "010-" gives 16, 17, 16, 13, packed as 0x41140D, so 0x38 holds 0x41, 0x37 holds
    // 0x14 and 0x36 holds 0x0D.
    for (int m = 0; m < 3; ++m) {
        std::uint32_t packed = 0;
        for (int k = 0; k < 4; ++k) packed = (packed << 6) | ((part[4 * m + k] - 32u) & 63u);
        b[0x38 - 3 * m] = static_cast<std::uint8_t>(packed >> 16);
        b[0x37 - 3 * m] = static_cast<std::uint8_t>(packed >> 8);
        b[0x36 - 3 * m] = static_cast<std::uint8_t>(packed);
    }
    b[0x61] = 9;
    b[0x62] = static_cast<std::uint8_t>(s.e2);
    Put16(b, 0x63, s.blocks);
    Put16(b, 0x83, 0xDEAD);
    b[0x85] = 3;
    b[0x86] = 5;
    b[0x1FE] = 0x55;
    b[0x1FF] = 0xAA;

    std::size_t entryAt = 8 * 512;
    std::vector<unsigned> headerList;
    for (unsigned k = 0; k < s.headerBlocks; ++k) headerList.push_back(k);
    // The directory's first entry describes the header area itself, with a blank name and blocks 0
    // up to headerBlocks - 1; file data starts in the block after them.
    auto header = Entry("", "", static_cast<std::uint32_t>(s.headerBlocks * blockSize), 3, 0, headerList);
    std::copy(header.begin(), header.end(), b.begin() + entryAt);
    entryAt += 512;
    unsigned next = s.headerBlocks;
    for (const File& f : s.files) {
        const std::size_t count = (f.data.size() + blockSize - 1) / blockSize;
        std::vector<unsigned> list;
        for (std::size_t k = 0; k < count; ++k) list.push_back(next++);
        // A file of more than 240 blocks takes several entries, numbered by e. 301 blocks make one
        // entry of 240 and one of 61, and only the first carries the size and flags.
        for (std::size_t e = 0; e * 240 < list.size(); ++e) {
            std::vector<unsigned> part240(list.begin() + e * 240,
                                          list.begin() + std::min(list.size(), (e + 1) * 240));
            auto entry = Entry(f.name, f.type, e == 0 ? static_cast<std::uint32_t>(f.data.size()) : 0,
                               e == 0 ? f.flags : 0, static_cast<std::uint8_t>(e), part240);
            std::copy(entry.begin(), entry.end(), b.begin() + entryAt);
            entryAt += 512;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t from = k * blockSize;
            // The last block is usually part full; its remainder keeps the zeros the image was
            // created with.
            const std::size_t n = std::min(blockSize, f.data.size() - from);
            std::copy_n(f.data.begin() + from, n, b.begin() + list[k] * blockSize);
        }
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < image.size(); ++i)
        if (i != 0x0F && (i < 0x24 || i > 0x27)) sum += image[i];
    Put32(b, 0x24, sum);
    // Chosen so that all bytes of the image add up to 0 modulo 256. The low byte of sum counts
    // twice, once for the summed bytes and once as a stored checksum byte. For a sum of 0x12345
    // that is 138 + 35 + 1 = 174, so 82 is stored.
    b[0x0F] = static_cast<std::uint8_t>(
        256 - ((2 * (sum & 0xFF) + ((sum >> 8) & 0xFF) + ((sum >> 16) & 0xFF) + (sum >> 24)) % 256));
    // The blocks cut off hold only zeros, so the checksum stays right for the shorter image.
    // Scrambling has to come last, because the checksum is taken over the plain bytes.
    if (s.sparse) image.resize(std::max<std::size_t>(next * blockSize, s.headerBlocks * blockSize));
    if (s.scrambled)
        for (auto& byte : image) byte ^= Key;
    return image;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file size. A file that can't be opened gives
    // an empty vector.
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// A fresh folder per test and process under the test program's temporary
// folder (ctest runs the tests of one program in parallel processes).
inline std::filesystem::path TestFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    auto folder = std::filesystem::path(tmp ? tmp : "/tmp") / ("img-" + name + "-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left. A second call with the same
    // name in one process also empties the folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace imgtest
