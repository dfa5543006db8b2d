/*
 * Keeps an image in a growable byte vector behind the media interface, with one position shared by
 * reads and writes. Seek sets that position and each successful transfer advances it. The bytes
 * and counters are public so that a test can inspect the image, alter it, or set a point at which
 * writes begin to fail.
 */
#pragma once
// A medium in memory for the image tests, with the faults a file can show.

#include "DSK_Media.h"
#include "GLO_Exception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dsktest {

class MemoryMedia_t : public dsk::Media_t {
public:
    explicit MemoryMedia_t(std::vector<std::uint8_t> bytes = {}, bool readOnly = false)
        : bytes(std::move(bytes)), m_readOnly(readOnly) {}

    std::uint32_t GetSize() override { return static_cast<std::uint32_t>(bytes.size()); }
    void Write(const void* data, std::uint32_t count) override {
        GLO_ASSERT(!m_readOnly);
        // The whole write is refused before anything changes, so bytes, position and counters stay
        // as they were. With a limit of 100 and 96 bytes written, a write of 4 passes and one of 5
        // throws.
        if (failWritesAfter >= 0 && writtenBytes + count > static_cast<std::uint64_t>(failWritesAfter)) {
            throw glo::Exception_t(__FILE__, __LINE__, std::wstring(L"write failed"));
        }
        writtenBytes += count;
        ++writes;
        // A write past the end grows the image; a gap left by Seek is filled with zeros.
        if (m_position + count > bytes.size()) {
            bytes.resize(m_position + count, 0);
        }
        std::memcpy(bytes.data() + m_position, data, count);
        m_position += count;
    }
    std::uint32_t Read(void* data, std::uint32_t count) override {
        ++reads;
        // Leaving here at or past the end also keeps the subtraction below from wrapping.
        if (m_position >= bytes.size()) {
            return 0;
        }
        // Reads may come up short: with 10 bytes, position 8 and count 4, n is 2.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, bytes.size() - m_position));
        std::memcpy(data, bytes.data() + m_position, n);
        m_position += n;
        return n;
    }
    void Seek(std::uint32_t position) override { m_position = position; }
    std::wstring GetName() const override { return L"memory"; }
    bool IsReadOnly() const override { return m_readOnly; }

    std::vector<std::uint8_t> bytes;
    // Writes fail once this many bytes have been written (never when negative).
    std::int64_t failWritesAfter = -1;
    std::uint64_t writtenBytes = 0;
    unsigned writes = 0;
    unsigned reads = 0;

private:
    std::size_t m_position = 0;
    bool m_readOnly;
};

// The sum modulo 256: 200 and 100 add up to 300, which gives 44. Wrapping of the unsigned sum does
// no harm, as 256 divides its range.
inline std::uint8_t ByteSum(const std::vector<std::uint8_t>& bytes) {
    unsigned sum = 0;
    for (const std::uint8_t b : bytes) {
        sum += b;
    }
    return static_cast<std::uint8_t>(sum);
}

}  // namespace dsktest
