#pragma once
// The index trimmer's errors. Most carry an empty message: the source file
// and line of the raising code tell what failed. A cancelled run is
// mdr::Abort_t, which is no error.

#include <exception>
#include <string>

namespace mdr {

class Exception_t : public std::exception {
public:
    Exception_t(const char* file, int line, std::string message = std::string());

    const char* what() const noexcept override { return m_message.c_str(); }
    const char* GetFile() const { return m_file; }
    int GetLine() const { return m_line; }
    const std::string& GetMessage() const { return m_message; }

private:
    const char* m_file;
    int m_line;
    std::string m_message;
};

// A consistency check that failed; always without a message.
class Assert_t : public Exception_t {
public:
    Assert_t(const char* file, int line) : Exception_t(file, line) {}
};

// The index subfile being trimmed cannot be read where its own header and
// tables point: it is damaged or cut short. Without a message.
class SourceError_t : public Exception_t {
public:
    SourceError_t(const char* file, int line) : Exception_t(file, line) {}
};

// The trimmed file cannot be written (its disk full, say): the failure is
// the work folder's, not the source's. Carries the errno value.
class OutputError_t : public Exception_t {
public:
    OutputError_t(const char* file, int line, int error) : Exception_t(file, line), m_error(error) {}
    int GetError() const { return m_error; }

private:
    int m_error;
};

// The progress function asked to stop.
class Abort_t : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Raises Assert_t with the caller's file and line when the condition fails.
inline void Check(bool condition, const char* file, int line) {
    if (!condition) {
        throw Assert_t(file, line);
    }
}

}  // namespace mdr
