#pragma once
// A zeroed byte buffer, owned or laid over given memory, and the image
// scrambler: every byte XORed with one fixed key byte.

#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr std::uint8_t IMG_ScrambleKey = 0x5C;

class IMG_FileBuffer {
public:
    explicit IMG_FileBuffer(std::size_t size);
    // Does not own the memory; zeroes it.
    IMG_FileBuffer(std::uint8_t* data, std::size_t size);
    virtual ~IMG_FileBuffer() = default;
    IMG_FileBuffer(const IMG_FileBuffer&) = delete;
    IMG_FileBuffer& operator=(const IMG_FileBuffer&) = delete;

    std::uint8_t* Data() { return m_data; }
    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    void Clear();
    void Scramble() { ScrambleBytes(m_data, m_size); }
    void Unscramble() { ScrambleBytes(m_data, m_size); }
    // Gives up ownership (null when the buffer did not own its memory).
    std::unique_ptr<std::uint8_t[]> Detach();

    // Scrambling and unscrambling are the same XOR, four bytes at a time.
    static void ScrambleBytes(std::uint8_t* data, std::size_t size);

private:
    std::unique_ptr<std::uint8_t[]> m_owned;
    std::uint8_t* m_data;
    std::size_t m_size;
};
