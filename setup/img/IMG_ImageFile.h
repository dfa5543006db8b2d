#pragma once
// Read access to one file of an image: its bytes in memory, or read on
// demand through the image's block cache.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IMG_PlotabDiskImage;

class IMG_ImageFile {
public:
    // In memory; the name is upper-cased.
    IMG_ImageFile(std::vector<std::uint8_t> data, const std::string& name, bool flag);
    // The whole disk file in memory; 9 or 10 when it cannot be read.
    explicit IMG_ImageFile(const std::string& diskPath);
    // Through the image, which must outlive this object.
    IMG_ImageFile(IMG_PlotabDiskImage& image, std::vector<std::uint16_t> blocks, const std::string& name,
                  std::uint32_t size, bool flag);
    virtual ~IMG_ImageFile() = default;

    // Copies up to count bytes from the offset; the number copied. Through an
    // image, 7 when the offset lies past the last block.
    std::size_t Read(std::uint8_t* destination, std::uint64_t offset, std::size_t count);

    std::uint32_t Size() const { return m_size; }
    const std::string& Name() const { return m_name; }
    bool Flag() const { return m_flag; }
    bool InMemory() const { return m_image == nullptr; }

private:
    std::uint32_t m_size = 0;
    std::vector<std::uint8_t> m_data;
    std::string m_name;
    bool m_flag = false;
    std::string m_imagePath;
    std::uint32_t m_blockSize = 0;
    bool m_scrambled = false;
    std::vector<std::uint16_t> m_blocks;
    IMG_PlotabDiskImage* m_image = nullptr;
};
