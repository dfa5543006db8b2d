#pragma once
// A private folder for one test's files, removed afterwards.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace fil::test {

class TestFolder_t {
public:
    TestFolder_t() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fil-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        m_path = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
    }
    ~TestFolder_t() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TestFolder_t(const TestFolder_t&) = delete;
    TestFolder_t& operator=(const TestFolder_t&) = delete;

    std::wstring Path(const std::string& name) const { return (m_path / name).wstring(); }

private:
    std::filesystem::path m_path;
};

// Bytes whose value tells their offset apart within a page and across pages.
inline std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    }
    return bytes;
}

inline void WriteFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fil::test
