#pragma once
// The program's exception family: every failure carries the source file and
// line that raised it, a wide message for people and a narrow sub-id.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace glo {

using StackTrace_t = std::vector<std::uint64_t>;

class ExceptionBase_t : public std::exception {
public:
    ExceptionBase_t() = default;
    ~ExceptionBase_t() override = default;

    const StackTrace_t& GetStackTrace() const { return m_stackTrace; }

    // Records the return addresses of the calling thread, innermost first,
    // without the frames of the capture itself (at most 50).
    void CaptureStackTrace();
    // Records an already walked stack (a fault handler's own walk).
    void CaptureStackTraceFrom(const StackTrace_t& frames);

    static constexpr std::size_t MaxFrames = 50;

private:
    StackTrace_t m_stackTrace;
};

class Exception_t : public ExceptionBase_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message,
                const std::string& subId = std::string());
    // A narrow message is widened leniently from code page 1252; the trace
    // line carries the narrow text unchanged.
    Exception_t(const char* file, unsigned line, const std::string& message,
                const std::string& subId);
    Exception_t(const Exception_t&) = default;
    Exception_t& operator=(const Exception_t&) = default;
    ~Exception_t() override = default;

    const char* GetFile() const { return m_file.c_str(); }
    std::uint16_t GetLine() const { return m_line; }
    const std::wstring& GetMessage() const { return m_message; }
    std::string GetSubId() const { return m_subId; }

    void AppendMessage(const std::wstring& text) { m_message += text; }
    void AppendSubId(const std::string& text) { m_subId += text; }

    // The message in code page 1252. The text is kept per thread and stays
    // valid until this thread's next call.
    const char* what() const noexcept override;

private:
    std::string m_file;
    std::uint16_t m_line;
    std::wstring m_message;
    std::string m_subId;
};

class Assert_t : public Exception_t {
public:
    Assert_t(const char* file, unsigned line);
};

class OutOfRange_t : public Exception_t {
public:
    OutOfRange_t(const char* file, unsigned line, const std::wstring& message);
};

class Terminate_t : public Exception_t {
public:
    Terminate_t(const char* file, unsigned line);
};

class FileError_t : public Exception_t {
public:
    FileError_t(const char* file, unsigned line, const std::wstring& fileName);
    const std::wstring& GetFileName() const { return m_fileName; }

private:
    std::wstring m_fileName;
};

class CommunicationsError_t : public Exception_t {
public:
    CommunicationsError_t(const char* file, unsigned line, const std::wstring& message);
};

class Timeout_t : public CommunicationsError_t {
public:
    Timeout_t(const char* file, unsigned line);
};

// Ends a worker thread quietly; deliberately outside the exception family so
// that no handler for glo::Exception_t reports it.
class ExitThread_t {
public:
    virtual ~ExitThread_t() = default;
};

// Returns the condition; a false condition throws Assert_t naming file and line.
bool Assert(bool condition, const char* file, unsigned line);

// Receives each exception's trace line ("Error: <file> <line> <message>\n").
// By default the program's debug trace (win::DebugServer_t) does; null writes
// nothing. The writer must not throw.
using ErrorTraceWriter_t = void (*)(std::string_view line);
void SetErrorTraceWriter(ErrorTraceWriter_t writer);

}  // namespace glo

#define GLO_ASSERT(condition) ::glo::Assert(static_cast<bool>(condition), __FILE__, __LINE__)
