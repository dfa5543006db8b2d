#pragma once
// One 512-byte directory record: a name, for part 0 the size and flags, and
// up to 240 block numbers of the file, ended by the first 0xFFFF.

#include "BIN_Stream.h"
#include "GLO_Optional.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dsk {

class FileBuffer_t;

class DirectoryRecord_t {
public:
    static constexpr std::uint32_t Size = 512;
    static constexpr std::size_t BlocksPerRecord = 240;

    // An empty record.
    DirectoryRecord_t() = default;
    // Record part of a file: for part 0 its size and flags (the read-only
    // override when given), the blocks 240 × part onwards.
    DirectoryRecord_t(const FileBuffer_t& buffer, std::uint8_t part,
                      const glo::Optional_t<bool>& readOnlyOverride = glo::Optional_t<bool>());

    // A record that lists blocks must have a name without control bytes, "/",
    // "\" or ":", and no dot in its 8-byte part (dsk::BadStream_t); one whose
    // first byte is 0 is empty whatever follows.
    void Parse(const std::uint8_t* bytes);
    void Serialise(std::uint8_t* bytes) const;
    // The same on streams; a record cut short fails the input stream and
    // leaves the record empty.
    void Read(bin::istream& in);
    void Write(bin::ostream& out) const;

    const std::wstring& GetName() const { return m_name; }
    std::uint32_t GetSize() const { return m_size; }
    bool IsDirectory() const { return m_directory; }
    bool IsReadOnly() const { return m_readOnly; }
    std::uint8_t GetPart() const { return m_part; }
    const std::vector<std::uint16_t>& GetBlocks() const { return m_blocks; }

    // Records a file needs: 1 for no blocks, else ⌈blocks / 240⌉;
    // glo::OutOfRange_t above 255.
    static std::uint8_t RecordsNeeded(const FileBuffer_t& buffer);
    static std::uint8_t RecordsNeeded(std::size_t blockCount);

private:
    std::wstring m_name;
    std::uint32_t m_size = 0;
    bool m_directory = false;
    bool m_readOnly = false;
    std::uint8_t m_part = 0;
    std::vector<std::uint16_t> m_blocks;
};

}  // namespace dsk
