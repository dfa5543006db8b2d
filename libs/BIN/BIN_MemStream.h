#pragma once
// Streams over a caller's memory range (sectors, packed records). Each carries
// the end of its range: a read or write past it fails and touches nothing.

#include "BIN_Stream.h"
#include "GLO_NonCopyable.h"

#include <cstdint>

namespace bin {

class imemstream : public glo::NonCopyable_t, public istream {
public:
    imemstream(const void* address, std::uint32_t size);

    void ignore(std::uint32_t count) override;
    int peek() override;
    void seekg(std::uint32_t position) override;
    std::int64_t tellg() override;
    void read(void* buffer, std::uint32_t count) override;
    std::int64_t remaining() override;

private:
    const std::uint8_t* m_start;
    std::size_t m_size;
    std::size_t m_position = 0;
};

class omemstream : public glo::NonCopyable_t, public ostream {
public:
    omemstream(void* address, std::uint32_t size);

    void seekp(std::uint32_t position) override;
    std::int64_t tellp() override { return static_cast<std::int64_t>(m_position); }
    void write_bytes(const void* buffer, std::uint32_t count) override;

private:
    std::uint8_t* m_start;
    std::size_t m_size;
    std::size_t m_position = 0;
};

}  // namespace bin
