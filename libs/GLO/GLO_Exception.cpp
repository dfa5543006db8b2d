/*
 * Builds the exceptions and reports each one as it is constructed, before any handler runs. The
 * Exception_t constructors format a trace line and hand it to the current writer, a process-wide
 * atomic pointer that can be replaced or set to null at run time. The derived types pass file and
 * line down to them, so they are traced the same way. Among them, Assert_t also records the call
 * stack.
 */
#include "GLO_Exception.h"

#include "GLO_String.h"
#include "WIN_DebugServer.h"

#include <atomic>
#include <execinfo.h>

namespace glo {

namespace {

std::atomic<ErrorTraceWriter_t> g_traceWriter{&win::WriteErrorTraceLine};

void WriteTraceLine(const char* file, std::uint16_t line, std::string_view message) {
    // The pointer is loaded once, so the writer tested for null is the one called even if another
    // thread replaces it in between.
    ErrorTraceWriter_t writer = g_traceWriter.load(std::memory_order_acquire);
    if (writer == nullptr) {
        return;
    }
    std::string text = "Error: ";
    text += file;
    text += ' ';
    text += std::to_string(line);
    text += ' ';
    text += message;
    text += '\n';
    writer(text);
}

}  // namespace

void SetErrorTraceWriter(ErrorTraceWriter_t writer) {
    g_traceWriter.store(writer, std::memory_order_release);
}

void ExceptionBase_t::CaptureStackTrace() {
    // One more than the limit: the first frame is this function.
    void* frames[MaxFrames + 1];
    // With 51 slots and the first one dropped, up to 50 callers remain.
    int count = ::backtrace(frames, static_cast<int>(MaxFrames + 1));
    m_stackTrace.clear();
    for (int i = 1; i < count; ++i) {
        m_stackTrace.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    }
}

void ExceptionBase_t::CaptureStackTraceFrom(const StackTrace_t& frames) {
    // Nothing is skipped here, since the frames come from an outside walk; the first 50 are kept.
    m_stackTrace.assign(frames.begin(),
                        frames.begin() + static_cast<std::ptrdiff_t>(std::min(frames.size(), MaxFrames)));
}

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message,
                         const std::string& subId)
    : m_file(file != nullptr ? file : ""),
      m_line(static_cast<std::uint16_t>(line)),
      m_message(message),
      m_subId(subId) {
    // Checked before the call so that the message is not converted to UTF-8 when nobody receives
    // it.
    if (g_traceWriter.load(std::memory_order_acquire) != nullptr) {
        WriteTraceLine(m_file.c_str(), m_line, WideToNarrow(m_message, Utf8CodePage));
    }
}

Exception_t::Exception_t(const char* file, unsigned line, const std::string& message,
                         const std::string& subId)
    : m_file(file != nullptr ? file : ""),
      m_line(static_cast<std::uint16_t>(line)),
      m_message(NarrowToWide(message, DefaultCodePage(), true)),
      m_subId(subId) {
    WriteTraceLine(m_file.c_str(), m_line, message);
}

const char* Exception_t::what() const noexcept {
    // The returned pointer must outlive the call, so the text sits in a buffer per thread. An
    // exception leaving this noexcept function would end the program, so a failed conversion
    // yields an empty string.
    thread_local std::string buffer;
    try {
        buffer = WideToNarrow(m_message, DefaultCodePage());
    } catch (...) {
        buffer.clear();
    }
    return buffer.c_str();
}

Assert_t::Assert_t(const char* file, unsigned line) : Exception_t(file, line, std::wstring()) {
    CaptureStackTrace();
}

OutOfRange_t::OutOfRange_t(const char* file, unsigned line, const std::wstring& message)
    : Exception_t(file, line, message) {}

Terminate_t::Terminate_t(const char* file, unsigned line) : Exception_t(file, line, std::wstring()) {}

// The message stays empty, so the trace line shows where the error arose but not the file name;
// handlers get that from GetFileName.
FileError_t::FileError_t(const char* file, unsigned line, const std::wstring& fileName)
    : Exception_t(file, line, std::wstring()), m_fileName(fileName) {}

CommunicationsError_t::CommunicationsError_t(const char* file, unsigned line, const std::wstring& message)
    : Exception_t(file, line, message) {}

Timeout_t::Timeout_t(const char* file, unsigned line) : CommunicationsError_t(file, line, std::wstring()) {}

bool Assert(bool condition, const char* file, unsigned line) {
    if (!condition) {
        throw Assert_t(file, line);
    }
    return true;
}

}  // namespace glo
