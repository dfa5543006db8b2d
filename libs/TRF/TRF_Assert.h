#pragma once
// The one error of the traffic trimmer: a fixed message with the source file
// and line of the check that failed.

#include <cstdint>
#include <exception>
#include <string>

namespace trf {

class Assert_t : public std::exception {
public:
    // The message and the file name live as long as the program (literals).
    Assert_t(const char* message, const char* file, unsigned line);
    ~Assert_t() override = default;

    // The message, a line feed, "At ", the file, ":" and the line.
    const char* what() const noexcept override { return m_text.c_str(); }

    const char* GetMessage() const noexcept { return m_message; }
    const char* GetFile() const noexcept { return m_file; }
    std::uint16_t GetLine() const noexcept { return m_line; }

private:
    const char* m_message;
    const char* m_file;
    std::uint16_t m_line;
    std::string m_text;
};

}  // namespace trf

// Raises trf::Assert_t with the message at this source line.
#define TRF_RAISE(message) throw ::trf::Assert_t((message), __FILE__, __LINE__)
