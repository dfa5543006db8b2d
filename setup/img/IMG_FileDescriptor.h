#pragma once
// One file of an image: its 512-byte directory entries (byte 0 = 1 in use,
// 1-8 name, 9-11 type, 12-15 size in the first entry, 16 flags, 17 index in
// the file, 32-511 240 block numbers, 0xFFFF for none), or a disk file that
// is yet to go into an image.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using IMG_Entry = std::array<std::uint8_t, 512>;

class IMG_FileDescriptor {
public:
    enum Origin { InImage = 0, OnDisk = 1 };
    static constexpr std::size_t BlocksPerEntry = 240;

    // A file read from an image's directory. 32 without path, block size or
    // entries.
    static std::shared_ptr<IMG_FileDescriptor> FromEntries(const std::string& imagePath, std::uint32_t blockSize,
                                                            bool scrambled, std::vector<IMG_Entry> entries);
    // A disk file by the 8.3 rule; 9 when it cannot be opened, 6 when empty.
    static std::shared_ptr<IMG_FileDescriptor> FromDiskFile(const std::string& path);
    // A file placed in an image at the blocks given, named and sized after
    // its source. 32 without path, block size, source or blocks.
    static std::shared_ptr<IMG_FileDescriptor> Placed(const std::string& imagePath, std::uint32_t blockSize,
                                                       std::shared_ptr<IMG_FileDescriptor> source,
                                                       const std::vector<std::uint16_t>& blocks);
    virtual ~IMG_FileDescriptor() = default;

    const std::string& Name() const { return m_name; }
    const std::string& Type() const { return m_type; }
    const std::string& FullName() const { return m_fullName; }
    const std::string& SourcePath() const { return m_sourcePath; }
    Origin GetOrigin() const { return m_origin; }
    std::uint32_t BlockSize() const { return m_blockSize; }
    bool IsScrambled() const { return m_scrambled; }
    const std::shared_ptr<IMG_FileDescriptor>& Source() const { return m_source; }

    std::vector<std::uint16_t> Blocks() const;
    const std::vector<IMG_Entry>& Entries() const { return m_entries; }
    std::uint32_t Size() const;
    bool IsHidden() const;
    bool GetUserFlag() const;
    void SetUserFlag(bool on);
    void Rename(const char* newName);

    // The "NAME    .TYP" a disk path gets; 24 for a null path.
    static std::string MakeFullName(const char* path);
    // Name (8) and type (3) of a disk path, blank-padded.
    static void SplitDiskName(const std::string& path, std::string& name, std::string& type);

private:
    IMG_FileDescriptor() = default;
    void NamesFromEntry();
    const IMG_Entry& First() const;

    std::string m_name, m_type, m_fullName, m_sourcePath;
    Origin m_origin = InImage;
    std::uint32_t m_blockSize = 0;
    bool m_scrambled = false;
    std::vector<IMG_Entry> m_entries;
    std::shared_ptr<IMG_FileDescriptor> m_source;
};
