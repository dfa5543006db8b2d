#pragma once
// The error of the traffic trimmer, a fixed message with the source file and
// line of the check that failed, and its stop when the user cancels.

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

// The new file cannot be written (its disk full, say): the failure is the
// work folder's, not the source's. Carries the errno value.
class OutputError_t : public Assert_t {
public:
    OutputError_t(const char* message, const char* file, unsigned line, int error)
        : Assert_t(message, file, line), m_error(error) {}
    int GetError() const noexcept { return m_error; }

private:
    int m_error;
};

// Raised when the progress function asks the run to stop.
class Abort_t : public std::exception {
public:
    const char* what() const noexcept override { return "Traffic trimming stopped"; }
};

}  // namespace trf

// Raises trf::Assert_t with the message at this source line.
#define TRF_RAISE(message) throw ::trf::Assert_t((message), __FILE__, __LINE__)
// Raises trf::OutputError_t with the message and errno value at this line.
#define TRF_RAISE_OUTPUT(message, error) throw ::trf::OutputError_t((message), __FILE__, __LINE__, (error))
