#include "SetupFaultRecord.h"

#include "SetupLock.h"
#include "SetupText.h"

#include "WIN_StructuredException.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace setupfault {

namespace {

constexpr char Heading[] = "VORLIX SETUP FAULT 1";

// ------------------------------------------------- inside the signal handler

// Text into a fixed buffer without allocation; what does not fit is cut.
class SignalText {
public:
    SignalText(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) {}

    SignalText& Put(char c) {
        if (m_length < m_size) {
            m_buffer[m_length++] = c;
        }
        return *this;
    }
    SignalText& Put(const char* text) {
        for (; text != nullptr && *text != '\0'; ++text) {
            Put(*text);
        }
        return *this;
    }
    // Line feeds and backslashes escaped: a value stays on its line.
    SignalText& PutEscaped(const char* text) {
        for (; text != nullptr && *text != '\0'; ++text) {
            if (*text == '\n') {
                Put('\\').Put('n');
            } else if (*text == '\\') {
                Put('\\').Put('\\');
            } else {
                Put(*text);
            }
        }
        return *this;
    }
    SignalText& Decimal(std::uint64_t value) {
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
    std::size_t Length() const { return m_length; }

private:
    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
};

char g_record[8192];

void WriteAll(int file, const char* data, std::size_t left) {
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
SignalText& PutFrame(SignalText& text, const win::FaultFrame_t& frame) {
    return text.Decimal(frame.offset).Put(' ').PutEscaped(frame.module);
}

// The hook: each step one write with plain system calls, into the lock
// file this process holds (none: nothing is recorded, and the fault goes
// to the error output alone).
void RecordFault(const win::FaultInfo_t& fault, win::FaultStage_t stage) {
    const int file = setuplock::FaultRecordFile();
    if (file < 0) {
        return;
    }
    SignalText text(g_record, sizeof g_record);
    if (stage == win::FaultStage_t::Fault) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        text.Put(Heading).Put("\nprocess ").Decimal(static_cast<std::uint64_t>(::getpid()));
        text.Put("\ntime ").Decimal(static_cast<std::uint64_t>(now.tv_sec));
        text.Put("\nsignal ").Decimal(static_cast<std::uint64_t>(fault.signalNumber));
        text.Put("\nmessage ").PutEscaped(fault.message).Put('\n');
    } else {
        if (fault.place != nullptr) {
            PutFrame(text.Put("place "), *fault.place).Put('\n');
        }
        for (std::size_t i = 0; i < fault.frameCount; ++i) {
            PutFrame(text.Put("frame "), fault.frames[i]).Put('\n');
        }
        text.Put("end\n");
    }
    WriteAll(file, g_record, text.Length());
}

// ------------------------------------------------------ the next Setup

struct Frame {
    std::uint64_t offset = 0;
    std::string module;
};

struct Record {
    std::optional<std::uint64_t> process;
    std::optional<std::int64_t> time;
    std::string message;
    std::optional<Frame> place;
    std::vector<Frame> frames;
};

std::string Unescape(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            result += next == 'n' ? ' ' : next;  // a line feed ends no line of the sentence
        } else {
            result += text[i];
        }
    }
    return result;
}

std::optional<std::uint64_t> Number(const std::string& text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::optional<Frame> ParseFrame(const std::string& text) {
    const std::size_t blank = text.find(' ');
    const std::optional<std::uint64_t> offset = Number(text.substr(0, blank));
    if (blank == std::string::npos || !offset) {
        return std::nullopt;
    }
    return Frame{*offset, Unescape(text.substr(blank + 1))};
}

// None when the bytes do not begin with the heading and hold the message
// line whole (the first step of the record); the place and stack may be
// missing, or cut short.
std::optional<Record> Parse(const std::string& bytes) {
    std::istringstream lines(bytes);
    std::string line;
    if (!std::getline(lines, line) || line != Heading) {
        return std::nullopt;
    }
    Record record;
    bool message = false;
    while (std::getline(lines, line)) {
        const bool whole = !lines.eof();
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (key == "process") {
            record.process = Number(value);
        } else if (key == "time") {
            const std::optional<std::uint64_t> time = Number(value);
            if (time && *time <= 0x7FFFFFFFFFFFull) {
                record.time = static_cast<std::int64_t>(*time);
            }
        } else if (key == "message" && whole) {
            record.message = Unescape(value);
            message = true;
        } else if (key == "place" && whole) {
            record.place = ParseFrame(value);
        } else if (key == "frame" && whole) {
            if (const std::optional<Frame> frame = ParseFrame(value)) {
                record.frames.push_back(*frame);
            }
        }
    }
    return message ? std::optional<Record>(record) : std::nullopt;
}

std::string FrameText(const Frame& frame) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(frame.offset));
    return frame.module.empty() ? std::string("address ") + offset : frame.module + "+" + offset;
}

std::string TimeText(std::int64_t seconds) {
    const time_t time = static_cast<time_t>(seconds);
    std::tm local{};
    char text[32];
    if (::localtime_r(&time, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return std::string();
    }
    return text;
}

}  // namespace

void InstallRecorder() {
    static std::once_flag installed;
    win::StructuredException_t::InstallTranslator();
    std::call_once(installed, [] { win::SetFaultHook(&RecordFault); });
}

std::wstring RecordText(const std::string& bytes) {
    if (bytes.empty()) {
        return std::wstring();
    }
    const std::optional<Record> record = Parse(bytes);
    if (!record) {
        return L"The last Setup ended with a fault, and its record of it cannot be read.";
    }
    std::string text = "The last Setup";
    if (record->process) {
        text += " (process " + std::to_string(*record->process) + ")";
    }
    text += " ended with a fault";
    if (const std::string time = record->time ? TimeText(*record->time) : std::string(); !time.empty()) {
        text += " at " + time;
    }
    std::string message = record->message;
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    text += ": " + message;
    if (record->place) {
        text += " (in " + FrameText(*record->place) + ")";
    }
    return setuptext::Wide(text + ".");
}

std::wstring RecordStack(const std::string& bytes) {
    const std::optional<Record> record = Parse(bytes);
    std::string text;
    for (const Frame& frame : record ? record->frames : std::vector<Frame>()) {
        text += FrameText(frame) + "\n";
    }
    return setuptext::Wide(text);
}

}  // namespace setupfault
