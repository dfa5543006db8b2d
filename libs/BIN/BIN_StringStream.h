#pragma once
// A read-write stream over a growable byte buffer; the body of every record.

#include "BIN_Stream.h"
#include "GLO_NonCopyable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bin {

class stringstream : public glo::NonCopyable_t, public iostream {
public:
    stringstream() = default;
    explicit stringstream(const std::vector<std::uint8_t>& bytes) : m_buffer(bytes) {}

    // The whole buffer.
    std::string str() const { return std::string(m_buffer.begin(), m_buffer.end()); }

    void ignore(std::uint32_t count) override;
    int peek() override;
    void seekg(std::uint32_t position) override;
    std::int64_t tellg() override;
    void read(void* buffer, std::uint32_t count) override;
    std::int64_t remaining() override;

    // The buffer grows with zero bytes up to the position.
    void seekp(std::uint32_t position) override;
    std::int64_t tellp() override { return static_cast<std::int64_t>(m_write); }
    void write_bytes(const void* buffer, std::uint32_t count) override;

protected:
    // Empties the buffer and puts both positions at its start (a record whose
    // body is read anew).
    void reset_buffer();
    std::size_t buffer_size() const { return m_buffer.size(); }

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_read = 0;
    std::size_t m_write = 0;
};

}  // namespace bin
