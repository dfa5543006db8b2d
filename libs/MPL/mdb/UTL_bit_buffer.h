#pragma once
// The bit writer with which the trimmers build bit-packed records: fields are
// appended to a byte container least significant bit first, each byte filled
// from bit 0 upwards, the order the reader's bit buffer reads by default.

#include <cstdint>

namespace UTL {

template <typename Container_t>
class bit_buffer {
public:
    // count_only: nothing is written, the counters advance as if it were.
    // msb_first: each field from its most significant bit, each byte from
    // bit 7 down.
    explicit bit_buffer(Container_t& target, bool count_only = false, bool msb_first = false)
        : m_countOnly(count_only), m_target(&target), m_msbFirst(msb_first) {}
    virtual ~bit_buffer() = default;

    // Appends the n low bits of the value (n from 0 to 32; bits above 32 are
    // zeros) and answers how many new bytes the write began.
    int Write(std::uint32_t value, std::uint32_t n) {
        m_totalBits += n;
        int begun = 0;
        while (n > 0) {
            if (m_bitPosition == 8) {
                if (!m_countOnly) {
                    m_currentByte = static_cast<std::uint32_t>(m_target->size());
                    m_target->push_back(0);
                }
                ++begun;
                m_bitPosition = 0;
            }
            const std::uint32_t c = (8u - m_bitPosition) < n ? (8u - m_bitPosition) : n;
            const std::uint32_t mask = (1u << c) - 1u;
            if (m_msbFirst) {
                // The top c of the remaining n bits, below the bits already
                // used from the top of the byte.
                const std::uint32_t bits = Shifted(value, n - c) & mask;
                if (!m_countOnly) {
                    Byte() |= static_cast<std::uint8_t>(((bits << (8 - c)) & 0xFFu) >> m_bitPosition);
                }
            } else {
                if (!m_countOnly) {
                    auto& byte = Byte();
                    byte = static_cast<std::uint8_t>((byte & ~(mask << m_bitPosition)) |
                                                     ((value & mask) << m_bitPosition));
                }
                value = Shifted(value, c);
            }
            m_bitPosition = static_cast<std::uint8_t>(m_bitPosition + c);
            n -= c;
        }
        return begun;
    }

    // Fills the rest of the current byte (by the total bit count) with zeros
    // when zeros is non-zero, else with ones; answers the bytes it began (0).
    int Pad(int zeros) {
        const std::uint32_t rest = m_totalBits % 8;
        return rest == 0 ? 0 : Write(zeros != 0 ? 0u : 0xFFu, 8 - rest);
    }

    // Bits written since construction, padding included.
    std::uint32_t GetTotalBits() const { return m_totalBits; }

private:
    static std::uint32_t Shifted(std::uint32_t value, std::uint32_t by) { return by >= 32 ? 0 : value >> by; }
    std::uint8_t& Byte() { return reinterpret_cast<std::uint8_t&>((*m_target)[m_currentByte]); }

    std::uint8_t m_countOnly;
    Container_t* m_target;
    std::uint32_t m_totalBits = 0;
    std::uint32_t m_currentByte = 0;
    // Next free bit of the current byte; 8: full, or none begun yet.
    std::uint8_t m_bitPosition = 8;
    std::uint8_t m_msbFirst;
};

}  // namespace UTL
