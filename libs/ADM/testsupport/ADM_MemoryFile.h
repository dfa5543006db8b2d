#pragma once
// A file in memory behind the file interface: reads stop at its end, writes
// grow it.

#include "FIL_FileIntf.h"

#include <cstdint>
#include <vector>

namespace adm::testsupport {

class MemoryFile_t : public fil::FileIntf_t {
public:
    MemoryFile_t() = default;
    explicit MemoryFile_t(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    std::uint32_t GetSize() const override { return static_cast<std::uint32_t>(m_bytes.size()); }
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    std::uint32_t Tell() const override { return m_position; }
    void Skip(std::int32_t delta) override;
    void Seek(std::uint32_t position) override;
    std::uint32_t GetReadWindow(const std::uint8_t*& data, std::uint32_t* index = nullptr) override;

    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }
    // Changes made through this reference leave the position where it was; after shortening the
    // vector, Read returns 0 until the position is moved back.
    std::vector<std::uint8_t>& GetBytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_position = 0;
};

}  // namespace adm::testsupport
