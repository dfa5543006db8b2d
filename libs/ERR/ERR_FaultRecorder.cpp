#include "ERR_FaultRecorder.h"

#include "ERR_ClientError.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"
#include "WIN_StructuredException.h"
#include "WIN_Utilities.h"
#include "impl/ERR_Reporter.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace err {

namespace {

namespace fs = std::filesystem;

constexpr const char* RecordPrefix = "PendingFault-";
constexpr const char* RecordSuffix = ".txt";
constexpr const char* RecordHeading = "VORLIX FAULT 1";
// Room kept for a record when its file is made, so that a disk that fills
// later still takes it.
constexpr off_t RecordRoom = 32 * 1024;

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
char g_record[8192];

// An exception that escaped to std::terminate, as the terminate handler
// described it before the abort that ends the process.
std::atomic<bool> g_escaped{false};
char g_escapedText[2048];
char g_escapedFile[512];
unsigned g_escapedLine = 0;

void WriteRecord(int file, const char* data, std::size_t left) {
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

// "<offset> <module>": the module last, as it may hold blanks.
SignalText_t& PutFrame(SignalText_t& text, const win::FaultFrame_t& frame) {
    return text.Decimal(frame.offset).Put(' ').PutEscaped(frame.module);
}

// The fault hook: the record, written with plain system calls in two steps,
// each one write - the fault as soon as it is known, its place and stack
// once they are. An escaped exception is told as itself: its place (a
// glo::Exception_t's own) and its text before the abort's.
void RecordFault(const win::FaultInfo_t& fault, win::FaultStage_t stage) {
    const int file = g_recordFile.load();
    if (file < 0) {
        return;
    }
    SignalText_t text(g_record, sizeof g_record);
    if (stage == win::FaultStage_t::Fault) {
        const bool escaped = g_escaped.load();
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        text.Put(RecordHeading).Put("\ntime ").Decimal(static_cast<std::uint64_t>(now.tv_sec));
        text.Put("\nsignal ").Decimal(static_cast<std::uint64_t>(fault.signalNumber));
        text.Put("\ncode ").Decimal(fault.code);
        if (escaped && g_escapedFile[0] != '\0') {
            text.Put("\nfile ").PutEscaped(g_escapedFile).Put("\nline ").Decimal(g_escapedLine);
        }
        text.Put("\nsubid ").PutEscaped(fault.subId);
        text.Put("\naddress ").Decimal(fault.faultAddress);
        text.Put("\nmessage ");
        if (escaped) {
            text.PutEscaped(g_escapedText).PutEscaped("\n");
        }
        text.PutEscaped(fault.message).Put('\n');
    } else {
        if (fault.place != nullptr) {
            PutFrame(text.Put("place "), *fault.place).Put('\n');
        }
        for (std::size_t i = 0; i < fault.frameCount; ++i) {
            PutFrame(text.Put("frame ").Decimal(fault.frames[i].address).Put(' '), fault.frames[i]).Put('\n');
        }
        text.Put("end\n");
    }
    WriteRecord(file, g_record, text.Length());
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
        // A forked child's end through exit is not this process's end.
        if (m_owner != ::getpid()) {
            return;
        }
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

    // 0, or why the folder did not take it (a system error code).
    std::uint32_t Open(const fs::path& folder) {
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
                return win::ErrorFromErrno(errno);
            }
            // Held while the process lives: the sign that it still runs.
            ::flock(file, LOCK_EX | LOCK_NB);
            // Room taken now, its size left at 0: a disk that is full by the
            // time of a fault still takes the record. Without that room (a
            // file system that keeps none) a full disk leaves the record
            // empty, which is told as an unexpected end.
            static_cast<void>(::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, RecordRoom));
            m_path = path;
            m_owner = ::getpid();
            g_recordFile.store(file);
            return 0;
        }
    }

private:
    fs::path m_path;
    pid_t m_owner = 0;
};

// The records' folder, the user's alone; made when missing.
fs::path RecordFolder() {
    const std::wstring reports =
        win::GetMakerAppDataFolder(L"FaultCourier") + win::ApplicationInfo_t::Get().GetProductName() + L"/";
    win::EnsureDirectory(reports);
    const std::wstring folder = reports + L"Pending/";
    win::EnsurePrivateFolder(folder);
    return win::HostPath(folder);
}

std::wstring RecordFolderPath() {
    return win::GetMakerAppDataPath(L"FaultCourier") + win::ApplicationInfo_t::Get().GetProductName() + L"/Pending/";
}

// Where the records go when their own folder cannot take them: a private
// folder of the user's in the temporary folder, which a logout leaves.
fs::path OtherRecordFolder() {
    return win::HostPath(win::GetPrivateTempFolder(win::ApplicationInfo_t::Get().GetProductName() + L"-faults-" +
                                                   std::to_wstring(::geteuid())));
}

FaultRecordPlace_t g_place;

// This process's record file, in the records' folder or else in the other.
FaultRecordPlace_t OpenRecordFile(RecordFile_t& file) {
    FaultRecordPlace_t place;
    place.folder = RecordFolderPath();
    try {
        place.failure = file.Open(RecordFolder());
    } catch (const win::Error_t& failure) {
        place.failure = failure.GetCode() != 0 ? failure.GetCode() : win::ErrorFromErrno(EIO);
    } catch (const std::exception&) {
        place.failure = win::ErrorFromErrno(EIO);
    }
    if (place.failure != 0) {
        try {
            const fs::path other = OtherRecordFolder();
            if (file.Open(other) == 0) {
                place.elsewhere = win::WidePath(other);
            }
        } catch (const std::exception&) {
            // Nowhere: faults go to stderr alone.
        }
    }
    return place;
}

// ------------------------------------------------------ the next start

struct Record_t {
    std::int64_t time = -1;
    std::string file;
    std::uint16_t line = 0;
    std::string subId;
    glo::Optional_t<std::uint64_t> address;
    std::wstring message;
    glo::Optional_t<FrameModule_t> place;
    glo::StackTrace_t frames;
    std::vector<FrameModule_t> modules;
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

// "<offset> <module>"; the module may be empty.
bool ParseFrame(const std::string& text, FrameModule_t& frame) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos || !ParseNumber(text.substr(0, blank), frame.offset)) {
        return false;
    }
    frame.module = Unescape(text.substr(blank + 1));
    return true;
}

// The place of a fault as a source location: its module and offset, or its
// address when it lies in no module's file.
std::string PlaceText(const FrameModule_t& place) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(place.offset));
    return place.module.empty() ? offset : place.module + "+" + offset;
}

// False when the text does not hold the fault whole: the heading, the
// signal, and the message line to its end (the first step of the record).
// Its place and stack may be missing: the process was ended while it wrote
// them.
bool Parse(const std::string& text, Record_t& record) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != RecordHeading) {
        return false;
    }
    bool signal = false;
    bool message = false;
    while (std::getline(lines, line)) {
        const bool whole = !lines.eof();
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        std::uint64_t number = 0;
        FrameModule_t frame;
        if (key == "time" && ParseNumber(value, number) && number <= 0x7FFFFFFF) {
            record.time = static_cast<std::int64_t>(number);
        } else if (key == "signal" && ParseNumber(value, number)) {
            signal = true;
        } else if (key == "file") {
            record.file = Unescape(value);
        } else if (key == "line" && ParseNumber(value, number) && number <= 0xFFFF) {
            record.line = static_cast<std::uint16_t>(number);
        } else if (key == "subid") {
            record.subId = Unescape(value);
        } else if (key == "address" && ParseNumber(value, number)) {
            record.address = number;
        } else if (key == "message" && whole) {
            record.message = glo::NarrowToWide(Unescape(value), glo::Utf8CodePage, true);
            message = true;
        } else if (key == "place" && whole && ParseFrame(value, frame)) {
            record.place = frame;
        } else if (key == "frame" && whole) {
            const std::size_t next = value.find(' ');
            if (ParseNumber(value.substr(0, next), number)) {
                record.frames.push_back(number);
                // A frame without its module (an older record) is kept as its
                // address alone.
                if (next == std::string::npos || !ParseFrame(value.substr(next + 1), frame)) {
                    frame = FrameModule_t{std::string(), number};
                }
                record.modules.push_back(frame);
            }
        }
    }
    return signal && message;
}

ClientError_t MakeError(const std::string& text) {
    Record_t record;
    if (!Parse(text, record)) {
        // Kept whole as the message: a record cut short still tells something.
        return ClientError_t(__FILE__, __LINE__, glo::NarrowToWide(text, glo::Utf8CodePage, true), std::string(),
                             glo::Optional_t<std::uint64_t>(), glo::StackTrace_t());
    }
    // The fault's place: an escaped exception's own source place, else the
    // faulting instruction in its module, else its address.
    std::string file = record.file;
    if (file.empty()) {
        file = record.place.IsSet()    ? PlaceText(record.place.Get())
               : record.address.IsSet() ? PlaceText(FrameModule_t{std::string(), record.address.Get()})
                                        : std::string("?");
    }
    ClientError_t error(file.c_str(), record.line, record.message, record.subId, record.address, record.frames);
    if (!record.modules.empty()) {
        error.SetFrameModules(record.modules);
    }
    if (record.time >= 0) {
        error.SetTime(glo::Time_t(record.time));
    }
    return error;
}

// A record that holds nothing: its process ended without a word.
ClientError_t MakeUnexpectedEnd(std::int64_t time) {
    ClientError_t error(__FILE__, __LINE__,
                        win::ApplicationInfo_t::Get().GetProductName() +
                            L" ended unexpectedly, before it could report why: the system or another program "
                            L"stopped it (when the memory ran out, say), or a second failure came while it "
                            L"reported a first one.",
                        std::string(), glo::Optional_t<std::uint64_t>(), glo::StackTrace_t());
    if (time >= 0) {
        error.SetTime(glo::Time_t(time));
    }
    return error;
}

// An open record file that no running process holds.
class PendingRecord_t {
public:
    explicit PendingRecord_t(const fs::path& path) : m_path(path) {
        m_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat info {};
        // Only a file of the user's own is a record; one that its process
        // still holds waits.
        if (m_file >= 0 && (::fstat(m_file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
                            ::flock(m_file, LOCK_EX | LOCK_NB) != 0)) {
            Close();
        }
        m_modified = info.st_mtime;
    }
    ~PendingRecord_t() { Close(); }
    PendingRecord_t(const PendingRecord_t&) = delete;
    PendingRecord_t& operator=(const PendingRecord_t&) = delete;

    bool IsOpen() const { return m_file >= 0; }
    // When the file last changed: for an empty record, its process's start.
    std::int64_t GetModified() const { return m_modified; }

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
    std::int64_t m_modified = -1;
};

bool IsRecordName(const std::string& name) {
    return name.starts_with(RecordPrefix) && name.ends_with(RecordSuffix);
}

// The folders records may lie in: their own, and the other one while it is
// there. One that cannot be had is left out.
std::vector<fs::path> RecordFolders() {
    std::vector<fs::path> folders;
    try {
        folders.push_back(RecordFolder());
    } catch (const std::exception&) {
    }
    try {
        folders.push_back(OtherRecordFolder());
    } catch (const std::exception&) {
    }
    return folders;
}

// A record of an ended process, read and held until it is logged.
struct Pending_t {
    std::unique_ptr<PendingRecord_t> file;
    std::string text;
    std::int64_t time = -1;
};

}  // namespace

void InstallFaultRecorder() {
    static std::once_flag s_installed;
    // The handlers first: a record folder that cannot be had leaves faults to
    // stderr, never unhandled.
    win::StructuredException_t::InstallTranslator();
    std::call_once(s_installed, [] {
        std::set_terminate(&OnTerminate);
        win::SetFaultHook(&RecordFault);
        static RecordFile_t s_file;
        g_place = OpenRecordFile(s_file);
    });
}

FaultRecordPlace_t GetFaultRecordPlace() { return g_place; }

std::size_t LogPendingFaults() {
    std::size_t logged = 0;
    try {
        std::vector<Pending_t> records;
        for (const fs::path& folder : RecordFolders()) {
            std::error_code unreadable;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder, unreadable)) {
                if (!IsRecordName(entry.path().filename().string())) {
                    continue;
                }
                Pending_t record{std::make_unique<PendingRecord_t>(entry.path()), std::string(), -1};
                if (!record.file->IsOpen()) {
                    continue;
                }
                record.text = record.file->Read();
                Record_t parsed;
                record.time =
                    Parse(record.text, parsed) && parsed.time >= 0 ? parsed.time : record.file->GetModified();
                records.push_back(std::move(record));
            }
        }
        // The log's last entry is the one a reader takes for the last run's.
        std::stable_sort(records.begin(), records.end(),
                         [](const Pending_t& a, const Pending_t& b) { return a.time < b.time; });
        const impl::ReporterContext_t context = impl::ReporterContext_t::OfProgram();
        for (const Pending_t& record : records) {
            impl::AppendToLog(record.text.empty() ? MakeUnexpectedEnd(record.time) : MakeError(record.text), context);
            ++logged;
            record.file->Remove();
        }
        // The other folder goes once it is empty (a running process's record
        // keeps it).
        ::rmdir(OtherRecordFolder().c_str());
    } catch (...) {
        // The records not yet logged stay for the next time.
    }
    return logged;
}

}  // namespace err
