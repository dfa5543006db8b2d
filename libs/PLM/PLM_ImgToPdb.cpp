#include "PLM_ImgToPdb.h"

#include "GLO_Exception.h"
#include "GLO_String.h"

#include <utility>  // std::in_range, which the cast header uses

#include "GLO_NumericCast.h"
#include "PLM_Utilities.h"
#include "WIN_DurableFile.h"
#include "WIN_Error.h"
#include "WIN_File.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace plm {

namespace {

// Copy buffer: large enough that the copy runs at the disk's pace.
constexpr std::uint32_t CopyBufferSize = 1u << 20;
// Record 0: the image size, 0x0F and a zero byte.
constexpr std::uint32_t Record0Size = 6;

void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// Collects small writes into large ones.
class Writer_t {
public:
    explicit Writer_t(win::File_t& file) : m_file(file) { m_buffer.reserve(CopyBufferSize); }
    void Put(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const std::size_t n = std::min(size, CopyBufferSize - m_buffer.size());
            m_buffer.insert(m_buffer.end(), data, data + n);
            data += n;
            size -= n;
            if (m_buffer.size() == CopyBufferSize) {
                Flush();
            }
        }
    }
    void Flush() {
        if (!m_buffer.empty()) {
            m_file.Write(m_buffer.data(), static_cast<std::uint32_t>(m_buffer.size()));
            m_buffer.clear();
        }
    }

private:
    win::File_t& m_file;
    std::vector<std::uint8_t> m_buffer;
};

void Write(win::File_t& image, std::uint32_t imageSize, std::uint16_t count, win::File_t& out,
           const PdbHeader_t& header) {
    Writer_t writer(out);
    writer.Put(header.GetBytes().data(), 72);
    std::uint8_t entry[8] = {};
    PutU32(entry, 0);  // next record list id
    PutU16(entry + 4, count);
    writer.Put(entry, 6);
    std::uint32_t offset = static_cast<std::uint32_t>(PdbHeader_t::Size) + 8u * count;
    for (std::uint32_t k = 0; k < count; ++k) {
        PutU32(entry, offset);
        entry[4] = 0x40;
        entry[5] = static_cast<std::uint8_t>(k >> 16);
        entry[6] = static_cast<std::uint8_t>(k >> 8);
        entry[7] = static_cast<std::uint8_t>(k);
        writer.Put(entry, 8);
        offset += k == 0 ? Record0Size : PdbRecordSize;
    }
    std::uint8_t record0[Record0Size] = {};
    PutU32(record0, imageSize);
    record0[4] = 0x0F;
    writer.Put(record0, Record0Size);
    writer.Flush();
    // The kernel copies the image when it can (no pass through our buffers);
    // otherwise, or for what it left, the buffered loop below.
    std::uint64_t copied = 0;
    while (copied < imageSize) {
        const ssize_t n = ::copy_file_range(image.GetHandle(), nullptr, out.GetHandle(), nullptr,
                                            static_cast<std::size_t>(imageSize - copied), 0);
        if (n <= 0) {
            break;
        }
        copied += static_cast<std::uint64_t>(n);
    }
    std::vector<std::uint8_t> buffer(CopyBufferSize);
    while (true) {
        const std::uint32_t n = image.Read(buffer.data(), CopyBufferSize);
        if (n == 0) {
            break;
        }
        out.Write(buffer.data(), n);
        copied += n;
    }
    // An image that changed under us would give a database that lies about
    // its records.
    if (copied != imageSize) {
        throw glo::FileError_t(__FILE__, __LINE__, image.GetPath());
    }
}

// The name in the library's code page, cut to the most whole characters that
// fit into 31 bytes: a cut inside a character would leave a name the
// handheld cannot read.
std::string NameBytes(const std::wstring& name) {
    constexpr std::size_t Longest = 31;
    std::string narrow = ToLibraryText(name);
    for (std::size_t characters = name.size(); narrow.size() > Longest; --characters) {
        narrow = ToLibraryText(name.substr(0, characters - 1));
    }
    return narrow;
}

}  // namespace

PdbHeader_t::PdbHeader_t(const std::wstring& name, std::uint32_t type, std::uint64_t unixSeconds) {
    const std::string narrow = NameBytes(name);
    std::copy(narrow.begin(), narrow.end(), m_bytes.begin());
    PutU16(&m_bytes[32], type == PdbTypeStream ? 0x0080 : 0);
    PutU16(&m_bytes[34], 1);
    const auto date = static_cast<std::uint32_t>(unixSeconds + PdbEpochOffset);
    PutU32(&m_bytes[36], date);
    PutU32(&m_bytes[40], date);
    PutU32(&m_bytes[60], type);
    PutU32(&m_bytes[64], PdbCreatorVorlix);
}

std::uint64_t PdbRecordCount(std::uint64_t imageSize) {
    return imageSize / PdbRecordSize + 1 + (imageSize % PdbRecordSize != 0 ? 1 : 0);
}

std::uint64_t PdbSize(std::uint64_t imageSize) {
    return PdbHeader_t::Size + 8 * PdbRecordCount(imageSize) + Record0Size + imageSize;
}

void ImgToPdb(const std::wstring& imagePath, const std::wstring& databasePath, const std::wstring& databaseName) {
    win::File_t image(imagePath, win::GenericRead, win::OpenExisting, win::FileAttributeNormal,
                      win::FileShareRead | win::FileShareWrite);
    std::uint32_t imageSize = 0;
    glo::NarrowToULong(image.GetSize(), imageSize, __FILE__, __LINE__);
    std::uint16_t count = 0;
    glo::NarrowToUShort(static_cast<std::uint32_t>(std::min<std::uint64_t>(PdbRecordCount(imageSize), 0xFFFFFFFFu)),
                        count, __FILE__, __LINE__);
    const PdbHeader_t header(databaseName, PdbTypeData, static_cast<std::uint64_t>(std::time(nullptr)));

    win::RewriteFile(databasePath, [&](win::File_t& out) { Write(image, imageSize, count, out, header); });
}

}  // namespace plm
