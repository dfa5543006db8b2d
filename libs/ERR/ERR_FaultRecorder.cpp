#include "ERR_FaultRecorder.h"

#include "ERR_ClientError.h"
#include "ERR_LogFile.h"
#include "GLO_String.h"
#include "WIN_HostPath.h"
#include "WIN_StructuredException.h"
#include "impl/ERR_Reporter.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <typeinfo>

namespace err {

namespace {

namespace fs = std::filesystem;

constexpr const char* RecordPrefix = "PendingFault-";
constexpr const char* RecordSuffix = ".txt";
constexpr const char* RecordHeading = "VORLIX FAULT 1";

// ------------------------------------------------- inside the signal handler

// Text into a fixed buffer without allocation; what does not fit is cut.
class SignalText_t {
public:
    SignalText_t(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) {}

    SignalText_t& Put(const char* text) {
        for (; text != nullptr && *text != '\0'; ++text) {
            Put(*text);
        }
        return *this;
    }
    // Line feeds and backslashes escaped, so that the text stays one line.
    SignalText_t& PutEscaped(const char* text) {
        for (; text != nullptr && *text != '\0'; ++text) {
            switch (*text) {
            case '\n': Put('\\').Put('n'); break;
            case '\r': Put('\\').Put('r'); break;
            case '\\': Put('\\').Put('\\'); break;
            default: Put(*text); break;
            }
        }
        return *this;
    }
    SignalText_t& Decimal(std::uint64_t value) {
        char reversed[20];
        unsigned count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) {
            Put(reversed[--count]);
        }
        return *this;
    }
    SignalText_t& Put(char c) {
        if (m_length < m_size) {
            m_buffer[m_length++] = c;
        }
        return *this;
    }
    std::size_t Length() const { return m_length; }

private:
    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
};

std::atomic<int> g_recordFile{-1};
char g_record[16 * 1024];

// An exception that escaped to std::terminate, as the terminate handler
// described it before the abort that ends the process.
std::atomic<bool> g_escaped{false};
char g_escapedText[2048];
char g_escapedFile[512];
unsigned g_escapedLine = 0;

// The fault hook: one record, written with plain system calls. An escaped
// exception is told as itself: its place (a glo::Exception_t's own) and its
// text before the abort's.
void RecordFault(const win::FaultInfo_t& fault) {
    const int file = g_recordFile.load();
    if (file < 0) {
        return;
    }
    const bool escaped = g_escaped.load();
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    SignalText_t text(g_record, sizeof g_record);
    text.Put(RecordHeading).Put("\ntime ").Decimal(static_cast<std::uint64_t>(now.tv_sec));
    text.Put("\nsignal ").Decimal(static_cast<std::uint64_t>(fault.signalNumber));
    text.Put("\ncode ").Decimal(fault.code);
    if (escaped && g_escapedFile[0] != '\0') {
        text.Put("\nfile ").PutEscaped(g_escapedFile).Put("\nline ").Decimal(g_escapedLine);
    } else {
        text.Put("\nfile ").PutEscaped(__FILE__).Put("\nline ").Decimal(__LINE__);
    }
    text.Put("\nsubid ").PutEscaped(fault.subId);
    text.Put("\naddress ").Decimal(fault.faultAddress);
    text.Put("\nmessage ");
    if (escaped) {
        text.PutEscaped(g_escapedText).PutEscaped("\n");
    }
    text.PutEscaped(fault.message);
    for (std::size_t i = 0; i < fault.frameCount; ++i) {
        text.Put("\nframe ").Decimal(fault.frames[i]);
    }
    text.Put("\nend\n");
    const char* data = g_record;
    std::size_t left = text.Length();
    while (left > 0) {
        const ssize_t written = ::write(file, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Describes the exception that is ending the process, on stderr and for the
// record, then aborts: the fault handler takes the abort as any fault.
[[noreturn]] void OnTerminate() {
    if (!g_escaped.exchange(true)) {
        SignalText_t text(g_escapedText, sizeof g_escapedText - 1);
        text.Put("Unhandled exception");
        try {
            if (const std::type_info* type = abi::__cxa_current_exception_type(); type != nullptr) {
                int status = -1;
                const std::unique_ptr<char, decltype(&std::free)> name(
                    abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
                text.Put(" of type ").Put(status == 0 && name ? name.get() : type->name());
            }
            if (const std::exception_ptr current = std::current_exception()) {
                std::rethrow_exception(current);
            }
        } catch (const glo::Exception_t& failure) {
            SignalText_t place(g_escapedFile, sizeof g_escapedFile - 1);
            place.Put(failure.GetFile());
            g_escapedLine = failure.GetLine();
            text.Put(": ").Put(glo::WideToNarrow(failure.GetMessage(), glo::Utf8CodePage).c_str());
        } catch (const std::exception& failure) {
            text.Put(": ").Put(failure.what());
        } catch (...) {
        }
        const std::size_t length = text.Length();
        g_escapedText[length] = '\0';
        [[maybe_unused]] const ssize_t told = ::write(STDERR_FILENO, "Fatal error: ", 13);
        [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, g_escapedText, length);
        [[maybe_unused]] const ssize_t ended = ::write(STDERR_FILENO, "\n", 1);
    }
    std::abort();
}

// ------------------------------------------------------ this process's file

// Closes the record file at a normal exit and removes it while it is empty.
class RecordFile_t {
public:
    ~RecordFile_t() {
        const int file = g_recordFile.exchange(-1);
        if (file < 0) {
            return;
        }
        struct stat info {};
        if (::fstat(file, &info) == 0 && info.st_size == 0) {
            ::unlink(m_path.c_str());
        }
        ::close(file);
    }

    void Open(const fs::path& folder) {
        for (unsigned number = 0;; ++number) {
            std::string name = RecordPrefix + std::to_string(::getpid());
            if (number > 0) {
                name += "-" + std::to_string(number);
            }
            const fs::path path = folder / (name + RecordSuffix);
            // A file of that name is a record of an earlier process with the
            // same number, not yet logged: it stays.
            const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (file < 0 && errno == EEXIST) {
                continue;
            }
            if (file < 0) {
                return;
            }
            // Held while the process lives: the sign that it still runs.
            ::flock(file, LOCK_EX | LOCK_NB);
            m_path = path;
            g_recordFile.store(file);
            return;
        }
    }

private:
    fs::path m_path;
};

fs::path LogFolder() {
    return win::HostPath(GetLogFilePath()).parent_path();
}

// ------------------------------------------------------ the next start

struct Record_t {
    std::int64_t time = -1;
    std::string file;
    std::uint16_t line = 0;
    std::string subId;
    glo::Optional_t<std::uint64_t> address;
    std::wstring message;
    glo::StackTrace_t frames;
};

std::string Unescape(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        const char next = text[++i];
        result += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return result;
}

bool ParseNumber(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

// False when the text is not a whole record.
bool Parse(const std::string& text, Record_t& record) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != RecordHeading) {
        return false;
    }
    bool complete = false;
    while (std::getline(lines, line)) {
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        std::uint64_t number = 0;
        if (key == "end") {
            complete = true;
        } else if (key == "time" && ParseNumber(value, number) && number <= 0x7FFFFFFF) {
            record.time = static_cast<std::int64_t>(number);
        } else if (key == "file") {
            record.file = Unescape(value);
        } else if (key == "line" && ParseNumber(value, number) && number <= 0xFFFF) {
            record.line = static_cast<std::uint16_t>(number);
        } else if (key == "subid") {
            record.subId = Unescape(value);
        } else if (key == "address" && ParseNumber(value, number)) {
            record.address = number;
        } else if (key == "message") {
            record.message = glo::NarrowToWide(Unescape(value), glo::Utf8CodePage, true);
        } else if (key == "frame" && ParseNumber(value, number)) {
            record.frames.push_back(number);
        }
    }
    return complete && !record.file.empty();
}

ClientError_t MakeError(const std::string& text) {
    Record_t record;
    if (!Parse(text, record)) {
        // Kept whole as the message: a record cut short still tells something.
        return ClientError_t(__FILE__, __LINE__, glo::NarrowToWide(text, glo::Utf8CodePage, true), std::string(),
                             glo::Optional_t<std::uint64_t>(), glo::StackTrace_t());
    }
    ClientError_t error(record.file.c_str(), record.line, record.message, record.subId, record.address,
                        record.frames);
    if (record.time >= 0) {
        error.SetTime(glo::Time_t(record.time));
    }
    return error;
}

// An open record file that no running process holds.
class PendingRecord_t {
public:
    explicit PendingRecord_t(const fs::path& path) : m_path(path) {
        m_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (m_file >= 0 && ::flock(m_file, LOCK_EX | LOCK_NB) != 0) {
            Close();
        }
    }
    ~PendingRecord_t() { Close(); }
    PendingRecord_t(const PendingRecord_t&) = delete;
    PendingRecord_t& operator=(const PendingRecord_t&) = delete;

    bool IsOpen() const { return m_file >= 0; }

    std::string Read() const {
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(m_file, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // Removed while still held, so that no other start logs it as well.
    void Remove() const { ::unlink(m_path.c_str()); }

private:
    void Close() {
        if (m_file >= 0) {
            ::close(m_file);
            m_file = -1;
        }
    }

    fs::path m_path;
    int m_file = -1;
};

bool IsRecordName(const std::string& name) {
    return name.starts_with(RecordPrefix) && name.ends_with(RecordSuffix);
}

}  // namespace

void InstallFaultRecorder() {
    static std::once_flag s_installed;
    // The handlers first: a log folder that cannot be had leaves faults to
    // stderr, never unhandled.
    win::StructuredException_t::InstallTranslator();
    std::call_once(s_installed, [] {
        std::set_terminate(&OnTerminate);
        win::SetFaultHook(&RecordFault);
        const fs::path folder = LogFolder();
        // Made after the program's folders were first asked for, so that an
        // empty record goes before the end of the run clears them and an
        // unused log folder goes with it.
        static RecordFile_t s_file;
        s_file.Open(folder);
    });
}

std::size_t LogPendingFaults() {
    std::size_t logged = 0;
    try {
        const impl::ReporterContext_t context = impl::ReporterContext_t::OfProgram();
        for (const fs::directory_entry& entry : fs::directory_iterator(LogFolder())) {
            if (!IsRecordName(entry.path().filename().string()) || !entry.is_regular_file()) {
                continue;
            }
            const PendingRecord_t record(entry.path());
            if (!record.IsOpen()) {
                continue;
            }
            const std::string text = record.Read();
            if (!text.empty()) {
                impl::AppendToLog(MakeError(text), context);
                ++logged;
            }
            record.Remove();
        }
    } catch (...) {
        // The records not yet logged stay for the next time.
    }
    return logged;
}

}  // namespace err
