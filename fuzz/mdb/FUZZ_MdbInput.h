#pragma once
// How the map reader's fuzz inputs carry several files: a 16-bit length and
// that many bytes for each file but the last, which takes the rest.

#include "MPL_TestFiles.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

class MdbInput_t {
public:
    MdbInput_t(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t Byte() {
        if (m_size == 0) return 0;
        --m_size;
        return *m_data++;
    }

    std::uint16_t Word() {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }

    // A file given by its 16-bit length.
    mpl::test::Bytes_t Part() {
        const std::size_t length = Word();
        return Take(length < m_size ? length : m_size);
    }

    mpl::test::Bytes_t Rest() { return Take(m_size); }

private:
    mpl::test::Bytes_t Take(std::size_t n) {
        mpl::test::Bytes_t bytes(m_data, m_data + n);
        m_data += n;
        m_size -= n;
        return bytes;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace fuzz
