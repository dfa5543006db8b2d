// Bitmap files: the 14-byte file header ("BM", file size, two reserved words,
// offset of the pixel data, all little-endian), then the information header
// with its colour table, then the pixels.

#include "GLO_Exception.h"
#include "WIN_DurableFile.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"

#include <array>
#include <functional>

namespace win {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint16_t kBitmapType = 19778;  // "BM"

std::uint32_t Dword(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

void PutDword(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

[[noreturn]] void NotABitmap(const char* file, unsigned line, const std::wstring& path) {
    throw glo::FileError_t(file, line, path);
}

void ReadExactly(File_t& file, std::vector<std::uint8_t>& bytes, std::uint32_t count, const std::wstring& path) {
    bytes.resize(count);
    if (count != 0 && file.Read(bytes.data(), count) != count) {
        NotABitmap(__FILE__, __LINE__, path);
    }
}

// Reads the header block, then as many pixel bytes as `pixelBytes` asks for
// (all of them when it is empty). The header's numbers decide how much is
// read: they must describe this file, so that a damaged one is neither read
// past its end nor allowed to ask for more memory than it holds.
void ReadBitmap(const std::wstring& path, std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& pixels,
                std::uint32_t maxHeader,
                const std::function<std::uint64_t(const std::vector<std::uint8_t>& header)>& pixelBytes) {
    bool asking = false;  // the caller's refusal passes as it is
    try {
        File_t file(path, GenericRead, OpenExisting, FileAttributeNormal, FileShareRead | FileShareWrite);
        std::array<std::uint8_t, kFileHeaderSize> fileHeader{};
        if (file.Read(fileHeader.data(), kFileHeaderSize) != kFileHeaderSize ||
            (fileHeader[0] | (fileHeader[1] << 8)) != kBitmapType) {
            NotABitmap(__FILE__, __LINE__, path);
        }
        const std::uint32_t fileSize = Dword(&fileHeader[2]);
        const std::uint32_t pixelOffset = Dword(&fileHeader[10]);
        if (pixelOffset < kFileHeaderSize || fileSize < pixelOffset || file.GetSize() < fileSize ||
            pixelOffset - kFileHeaderSize > maxHeader) {
            NotABitmap(__FILE__, __LINE__, path);
        }
        ReadExactly(file, header, pixelOffset - kFileHeaderSize, path);
        const std::uint64_t held = fileSize - pixelOffset;
        asking = true;
        const std::uint64_t wanted = pixelBytes ? pixelBytes(header) : held;
        asking = false;
        if (wanted > held) {
            NotABitmap(__FILE__, __LINE__, path);
        }
        ReadExactly(file, pixels, static_cast<std::uint32_t>(wanted), path);
    } catch (const glo::FileError_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        if (asking) {
            throw;
        }
        NotABitmap(__FILE__, __LINE__, path);
    }
}

}  // namespace

void ReadBitmapFile(const std::wstring& path, std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& pixels) {
    ReadBitmap(path, header, pixels, 0xFFFFFFFFu, nullptr);
}

void ReadBitmapFile(const std::wstring& path, std::vector<std::uint8_t>& header, std::vector<std::uint8_t>& pixels,
                    std::uint32_t maxHeader,
                    const std::function<std::uint64_t(const std::vector<std::uint8_t>& header)>& pixelBytes) {
    GLO_ASSERT(pixelBytes != nullptr);
    ReadBitmap(path, header, pixels, maxHeader, pixelBytes);
}

void WriteBitmapFile(const std::wstring& path, const std::vector<std::uint8_t>& header,
                     const std::vector<std::uint8_t>& pixels) {
    const std::uint64_t total = std::uint64_t(kFileHeaderSize) + header.size() + pixels.size();
    GLO_ASSERT(total <= 0xFFFFFFFFu);
    std::array<std::uint8_t, kFileHeaderSize> fileHeader{};
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    PutDword(&fileHeader[2], static_cast<std::uint32_t>(total));
    PutDword(&fileHeader[10], static_cast<std::uint32_t>(kFileHeaderSize + header.size()));
    RewriteFile(path, [&](File_t& file) {
        file.Write(fileHeader.data(), kFileHeaderSize);
        file.Write(header.data(), static_cast<std::uint32_t>(header.size()));
        file.Write(pixels.data(), static_cast<std::uint32_t>(pixels.size()));
    });
}

}  // namespace win
