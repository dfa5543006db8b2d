#pragma once
// Building and reading back small images for the tests.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "DSK_TestMedia.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dsktest {

using Bytes_t = std::vector<std::uint8_t>;
using Files_t = std::map<std::wstring, Bytes_t>;

// Bytes that differ from file to file and from block to block.
inline Bytes_t Pattern(std::size_t size, unsigned seed) {
    Bytes_t bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

inline std::vector<std::uint32_t> SizesOf(const Files_t& files) {
    std::vector<std::uint32_t> sizes;
    for (const auto& [name, bytes] : files) {
        sizes.push_back(static_cast<std::uint32_t>(bytes.size()));
    }
    return sizes;
}

inline void WriteFile(const dsk::DiskPtr_t& disk, dsk::Directory_t& directory, const std::wstring& name,
                      const Bytes_t& bytes, std::uint32_t mode = dsk::File_t::ModeWrite) {
    dsk::File_t file(name, directory, mode, disk);
    if (!bytes.empty()) {
        file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
}

// A map set image as the builders make one: sized by the files, geometry of
// the capacity, one partition of exactly the blocks needed.
inline MemoryMedia_t* BuildMapSet(dsk::MediaPtr_t& medium, const Files_t& files,
                                  std::uint32_t capacity = 64u * 1024 * 1024, bool dsd = false) {
    auto* memory = new MemoryMedia_t();
    medium = dsk::MediaPtr_t(memory);
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(capacity), dsd));
    const dsk::PartitionParams_t params(SizesOf(files));
    dsk::PrivPartition_t* partition =
        disk->CreatePartition(L"Map set", dsk::PartitionSize_t(params.GetBlockCount(), params.GetE2()), true);
    partition->Format(params.GetRootDirectoryBlocks());
    for (const auto& [name, bytes] : files) {
        WriteFile(disk, *partition->GetRootDirectory(), name, bytes);
    }
    return memory;
}

// The files of a partition, read through the directory iterator.
inline Files_t ReadFiles(dsk::PrivPartition_t& partition) {
    Files_t files;
    dsk::Directory_t& root = *partition.GetRootDirectory();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it->IsDirectory()) {
            continue;
        }
        it->Open(dsk::File_t::ModeRead);
        Bytes_t bytes(it->GetSize());
        if (!bytes.empty()) {
            it->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
        files[it->GetName()] = bytes;
        it->Close();
    }
    return files;
}

inline Files_t ReopenAndRead(const dsk::MediaPtr_t& medium, std::uint32_t partition = 0) {
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 8));
    return ReadFiles(*disk->GetPartition(partition));
}

// Every byte XORed with the key.
inline Bytes_t Scrambled(Bytes_t bytes, std::uint8_t key) {
    for (auto& b : bytes) {
        b ^= key;
    }
    return bytes;
}

}  // namespace dsktest
