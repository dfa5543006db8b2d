#pragma once
// The bytes of one received frame between the start DLE and the closing DLE
// ETX, undoubled: id, size, data, checksum.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ios {

class RcvBlock_t {
public:
    static constexpr std::size_t MinSize = 3;
    static constexpr std::size_t MaxSize = 258;

    RcvBlock_t() { m_bytes.reserve(MaxSize); }

    void Clear() {
        m_bytes.clear();
        m_checked = false;
    }
    // Bytes beyond the largest block are counted but not kept, so a stream
    // without an end never grows the block.
    void Add(std::uint8_t byte) {
        if (m_bytes.size() <= MaxSize) {
            m_bytes.push_back(byte);
        }
        m_checked = false;
    }

    // An empty block: glo::Assert_t; a block of the wrong length, whose size
    // byte disagrees with its length or whose sum is not 0 modulo 256:
    // ios::BadRcvBlock_t. Checked once.
    void Validate();

    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }
    std::uint8_t GetId() const { return m_bytes.empty() ? 0 : m_bytes.front(); }
    const std::uint8_t* DataBegin() const { return m_bytes.data() + 2; }
    const std::uint8_t* DataEnd() const { return m_bytes.data() + m_bytes.size() - 1; }

private:
    bool m_checked = false;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace ios
