#pragma once
// The new traffic subfile as a binary stream: bytes at a position or at the
// end of what was written, zero-terminated strings, and the header.

#include "TRF_Header.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace trf {

class TRF_Writer_t {
public:
    // Opens the file for reading and writing, emptied; trf::Assert_t when it
    // cannot be opened.
    explicit TRF_Writer_t(const std::filesystem::path& path);
    virtual ~TRF_Writer_t() = default;

    TRF_Writer_t(const TRF_Writer_t&) = delete;
    TRF_Writer_t& operator=(const TRF_Writer_t&) = delete;

    // The put position; -1 once the stream has failed.
    std::int64_t GetPosition();
    // At the position when it is 0 or more, else where writing stands.
    void WriteBytes(std::int64_t position, const void* bytes, std::size_t count);
    // The characters and a terminating zero.
    void WriteString(const std::string& text);
    void WriteHeader(const Header_t& header);

private:
    std::fstream m_stream;
};

}  // namespace trf
