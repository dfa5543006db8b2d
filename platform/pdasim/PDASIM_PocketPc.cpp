// unity: alone (file-local names that another source of its target defines too)
#include "PDASIM_PocketPc.h"

#include "PDASIM_PocketPcSetup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pdasim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fail is also the result that a "fail" fault falls back to when it names no code of its own.
constexpr ppd::HResult_t Ok = 0;
constexpr ppd::HResult_t Fail = static_cast<ppd::HResult_t>(0x80004005u);
// Length of the zero-filled reply that the fault answer "oversize" puts in place of the real one.
constexpr std::size_t OversizeReply = 65536;

// The first variable that is set and not empty wins: VORLIX_PDA_DIR as it stands, then
// XDG_DATA_HOME with vorlix/pda below it, then HOME (or /tmp without it) with
// .local/share/vorlix/pda. The environment is read at every call, which is what lets
// ScopedPocketPc_t redirect a running program to its own folder.
fs::path PdaRoot() {
    if (const char* folder = std::getenv("VORLIX_PDA_DIR"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return fs::path(data) / "vorlix" / "pda";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/tmp") / ".local" / "share" / "vorlix" / "pda";
}

// A file that is missing or cannot be opened reads as empty text, without an error. Callers build
// on that: no version file means version 110, no faults file means no faults.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

// Parent folders are made on the way, so the first waypoint or track brings its folder into being.
// By default an existing file is replaced; PutTrackPoints passes append to add behind the points
// already there.
void WriteBytes(const fs::path& path, const std::uint8_t* bytes, std::size_t size, bool append = false) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// An empty field at the very end is dropped and an empty text gives no fields: "a\t" splits into
// one field, "a\t\tb" into three. Callers therefore check the number of fields, or resize the
// result, before they index it.
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) {
        fields.push_back(field);
    }
    return fields;
}

// Empty lines are left out, so splitting a returned line gives at least one field, which Locations
// and CeCreateProcess count on when they take the first one.
std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Each line is a key, a tab and an answer. A line without a tab is ignored, and of two lines with
// the same key the later one counts. The file is read again for each call to the device, so a
// fault can be set or lifted between two calls.
std::map<std::string, std::string> Faults(const fs::path& folder) {
    std::map<std::string, std::string> faults;
    for (const std::string& line : Lines(folder / "faults")) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            faults[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    return faults;
}

// Base 0 lets the files hold decimal or 0x numbers, while a leading zero means octal: "010" is 8.
// The value is cut to 32 bits, so "-1" becomes 0xFFFFFFFF. Text behind the number, such as a line
// end, is ignored; text that does not start with a number, or is out of range for stoll, gives the
// fallback.
std::uint32_t Number(const std::string& text, std::uint32_t fallback = 0) {
    try {
        return static_cast<std::uint32_t>(std::stoll(text, nullptr, 0));
    } catch (const std::exception&) {
        return fallback;
    }
}

// Reads the lowest byte first: 34 12 00 00 gives 0x1234. If fewer than four bytes are left at the
// offset the result is 0, which looks like a real zero, so a caller that must tell them apart
// checks the size itself.
std::uint32_t Le32(const Bytes& bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Does not grow the buffer: offset + 4 bytes must already be there.
void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

Bytes Le32Reply(std::uint32_t value) {
    Bytes reply(4);
    PutLe32(reply, 0, value);
    return reply;
}

// UTF-8 of the folder's files to UTF-16LE code units, and back: the
// handheld's wide texts.
std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        // The lead byte tells the length of the sequence and keeps its low bits; each following
        // byte adds six more. C3 A9 has lead bits 3, and 3 * 64 + 0x29 gives U+00E9.
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t code = lead;
        std::size_t length = 1;
        if (lead >= 0xF0) {
            code = lead & 0x07u;
            length = 4;
        } else if (lead >= 0xE0) {
            code = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xC0) {
            code = lead & 0x1Fu;
            length = 2;
        }
        // The second bound stops at the end of a text that breaks off inside a sequence; the code
        // then consists of the bits read so far.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        i += length;
        if (code >= 0x10000) {
            // Characters above U+FFFF take two units. For U+1F600 the rest is 0xF600: its upper
            // ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

// The way back from Utf8ToUtf16, with one to four bytes per character depending on its code.
std::string Utf16ToUtf8(const std::u16string& units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        // Joins a high surrogate with the unit behind it, and ++i steps over that second unit:
        // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600. A high surrogate at the very end
        // has no partner and is written alone as three bytes.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00u);
        }
        if (code < 0x80) {
            text.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (code >> 6)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (code >> 12)));
            text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (code >> 18)));
            text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

// A zero-terminated UTF-16 field of at most units code units.
void PutUtf16(Bytes& bytes, std::size_t offset, std::size_t units, const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    // Stops one unit early, so a field of 32 units takes at most 31 from the text. The terminator
    // itself is not written: the caller has to pass a buffer already filled with zeros.
    for (std::size_t i = 0; i < wide.size() && i + 1 < units; ++i) {
        bytes[offset + 2 * i] = static_cast<std::uint8_t>(wide[i] & 0xFF);
        bytes[offset + 2 * i + 1] = static_cast<std::uint8_t>(wide[i] >> 8);
    }
}

// Ends at the first zero unit, after the given number of units, or where the bytes run out,
// whichever comes first. A buffer that is too short thus gives a shorter text and no read behind
// its end.
std::string GetUtf16(const Bytes& bytes, std::size_t offset, std::size_t units) {
    std::u16string wide;
    for (std::size_t i = 0; i < units && offset + 2 * i + 1 < bytes.size(); ++i) {
        const auto unit = static_cast<char16_t>(bytes[offset + 2 * i] | bytes[offset + 2 * i + 1] << 8);
        if (unit == 0) {
            break;
        }
        wide.push_back(unit);
    }
    return Utf16ToUtf8(wide);
}

// A terminated field keeps its last byte free for the zero, an unterminated one may be filled to
// the brim. Longer texts are cut by bytes, and the rest of the field keeps the zeros the caller
// put there. A terminated field needs a size of at least 1.
void PutNarrow(Bytes& bytes, std::size_t offset, std::size_t size, const std::string& text, bool terminated) {
    const std::size_t room = terminated ? size - 1 : size;
    std::copy_n(text.begin(), std::min(text.size(), room), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

// File names of waypoints and tracks: index 7 gives "0007". Four digits are the minimum, not a
// limit, so index 10000 gives "10000"; the buffer has room for the ten digits of the largest
// index.
std::string IndexName(std::uint32_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "%04u", index);
    return name;
}

// The count also serves PutWaypoint and PutTrack as the index of the next file, so the files in a
// folder must be numbered from 0000 without gaps: with 0000 and 0001 there, the next is 0002. A
// folder that does not exist counts as empty, because the error code keeps the iterator from
// throwing.
std::size_t CountFiles(const fs::path& folder, const std::string& extension) {
    std::error_code error;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        count += entry.path().extension() == extension ? 1 : 0;
    }
    return count;
}

// The handheld's error codes of its file calls.
constexpr std::uint32_t ErrorFileNotFound = 2;
constexpr std::uint32_t ErrorPathNotFound = 3;
constexpr std::uint32_t ErrorAccessDenied = 5;
constexpr std::uint32_t ErrorInvalidHandle = 6;
constexpr std::uint32_t ErrorSharingViolation = 32;
constexpr std::uint32_t ErrorFileExists = 80;
constexpr std::uint32_t ErrorInvalidParameter = 87;
constexpr std::uint32_t ErrorNegativeSeek = 131;
constexpr std::uint32_t ErrorBadPathname = 161;
constexpr std::uint32_t ErrorAlreadyExists = 183;
// What CeGetFileSize and CeSetFilePointer return when they fail.
constexpr std::uint32_t FailedValue = 0xFFFFFFFFu;

// Where wchar_t has 32 bits, as on Linux, a character above U+FFFF is split into a surrogate pair;
// smaller values pass through as one unit.
std::u16string WideToUtf16(const std::wstring& text) {
    std::u16string units;
    for (const wchar_t character : text) {
        auto code = static_cast<std::uint32_t>(character);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

// The units with the low byte first and no terminator, the form in which paths go into the trace.
Bytes Utf16Bytes(const std::u16string& units) {
    Bytes bytes;
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// Empty when the path has a "." or ".." component, see HandheldFile; callers must check before
// they use the result.
std::optional<fs::path> HostPath(const fs::path& folder, const std::wstring& path) {
    return HandheldFile(folder, Utf16ToUtf8(WideToUtf16(path)));
}

// The handheld's record of a found file.
void EncodeFindData(const fs::path& found, ppd::FindData_t& data) {
    data.fill(0);
    std::error_code error;
    const bool folder = fs::is_directory(found, error);
    // A folder reports size 0, since file_size is meant for files.
    const std::uint64_t size = folder ? 0 : fs::file_size(found, error);
    Bytes record(data.size(), 0);
    // The record's layout: attributes at 0 (0x10 for a folder, 0x80 for everything else), the size
    // as two halves with the upper one first at 28 and 32, and from 40 on the name in 260 UTF-16
    // units. A file of 5 GiB, 0x140000000 bytes, is stored as 1 and 0x40000000.
    PutLe32(record, 0, folder ? 0x10 : 0x80);
    PutLe32(record, 28, static_cast<std::uint32_t>(size >> 32));
    PutLe32(record, 32, static_cast<std::uint32_t>(size));
    PutUtf16(record, 40, 260, found.filename().string());
    std::copy(record.begin(), record.end(), data.begin());
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

using Location_t = PocketPcLocation_t;

// One location per line, its columns split by tabs: kind, used, free, name, path. Columns missing
// at the end count as 0 or empty text. The order of the lines is the order in which
// GetStorageLocations reports them.
std::vector<Location_t> Locations(const fs::path& folder) {
    std::vector<Location_t> locations;
    for (const std::string& line : Lines(folder / "locations")) {
        const std::vector<std::string> fields = Split(line, '\t');
        Location_t location;
        location.kind = static_cast<std::uint8_t>(Number(fields.at(0)));
        location.used = fields.size() > 1 ? Number(fields[1]) : 0;
        location.free = fields.size() > 2 ? Number(fields[2]) : 0;
        location.name = fields.size() > 3 ? fields[3] : std::string();
        location.path = fields.size() > 4 ? fields[4] : std::string();
        locations.push_back(location);
    }
    return locations;
}

// The location a request names (by kind and name for 1.00, by path for
// 1.10), and the byte count it carries.
const Location_t* FindLocation(const std::vector<Location_t>& locations, std::uint32_t version, const Bytes& request,
                               std::uint32_t& count) {
    // A request for version 100 is 72 bytes: the kind in the first byte, the count at 4 and a name
    // of 32 UTF-16 units at 8 (8 + 64). Any other size finds nothing and leaves count as it was.
    if (version == 100) {
        if (request.size() != 72) {
            return nullptr;
        }
        count = Le32(request, 4);
        const std::string name = GetUtf16(request, 8, 32);
        for (const Location_t& location : locations) {
            if (location.kind == request[0] && location.name == name) {
                return &location;
            }
        }
        return nullptr;
    }
    // For the other versions a request is 516 bytes: the count at 0, then a path of 256 units (4 +
    // 512). The result points into the caller's vector, so that vector must live as long as the
    // result is used.
    if (request.size() != 516) {
        return nullptr;
    }
    count = Le32(request, 0);
    const std::string path = GetUtf16(request, 4, 256);
    for (const Location_t& location : locations) {
        if (location.path == path) {
            return &location;
        }
    }
    return nullptr;
}

std::string LocationFile(const Location_t& location) { return LocationFileName(location.name); }

// Takes a map sent in pieces into a file below maps. InvokeStream creates it with the byte count
// named in the request; the caller then calls Write as often as needed and Release once at the
// end, which decides whether the file stays. It keeps a reference to the device, which must
// outlive it.
class Stream_t : public ppd::RapiStreamIntf_t {
public:
    Stream_t(PocketPc_t& device, fs::path target, std::uint32_t expected, std::uint32_t shortWrite)
        : m_device(device), m_target(std::move(target)), m_expected(expected), m_shortWrite(shortWrite) {
        fs::create_directories(m_target.parent_path());
        // Opening empties a map already stored for this location, so a transfer that breaks off
        // costs the old map as well as the new one.
        m_out.open(m_target, std::ios::binary | std::ios::trunc);
    }

    ppd::HResult_t Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t* written) override {
        // With the "short" fault each call takes one byte less than offered, 999 of 1000, and
        // still returns Ok. The caller can notice it only by comparing written with count.
        const std::uint32_t taken = m_shortWrite != 0 && count > 0 ? count - 1 : count;
        m_out.write(reinterpret_cast<const char*>(bytes), taken);
        m_received += taken;
        *written = taken;
        return m_out ? Ok : Fail;
    }

    void Release() override {
        // Reported to the device so that it can count the streams given back. The object itself is
        // not deleted here; the unique_ptr from InvokeStream owns it.
        m_device.CountRelease();
        // Closed before the check, so that the buffered bytes are out and the file is no longer
        // open if it has to be removed.
        m_out.close();
        // The handheld keeps only a complete transfer.
        if (m_received != m_expected) {
            // Too many bytes count as incomplete just as too few do. The error code keeps a failed
            // removal from throwing out of Release.
            std::error_code error;
            fs::remove(m_target, error);
        }
    }

private:
    PocketPc_t& m_device;
    fs::path m_target;
    std::ofstream m_out;
    std::uint32_t m_expected;
    // Used as a flag: nonzero makes each Write fall one byte short.
    std::uint32_t m_shortWrite;
    // 64 bits wide, so a total beyond 4 GiB cannot wrap round and match the 32-bit m_expected by
    // chance.
    std::uint64_t m_received = 0;
};

}  // namespace

fs::path PocketPcFolder() { return PdaRoot() / "pocketpc"; }

// Replaces slashes so that the name stays a single path component: "SD/Card" becomes "SD_Card".
// The same file name is used below maps and below userdata. Names that differ only in "/" and "_"
// share one file.
std::string LocationFileName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// Maps a path of the handheld to one below the files folder, with both kinds of slashes as
// separators: "\\Storage Card\\a.img" becomes files/Storage Card/a.img. Leading, doubled and
// trailing separators vanish. An empty path gives the files folder itself, so callers for which
// that is no valid target test for it.
std::optional<fs::path> HandheldFile(const fs::path& folder, const std::string& path) {
    fs::path host = folder / "files";
    // The handheld's file system is there whenever the handheld is.
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        // Made only if the handheld's own folder exists; otherwise a mere path lookup would create
        // a handheld where none is set up.
        fs::create_directories(host, error);
    }
    std::string name;
    // The added slash closes the last component, so the loop needs no extra step behind it.
    for (const char character : path + '/') {
        if (character != '/' && character != '\\') {
            name.push_back(character);
            continue;
        }
        if (name == "." || name == "..") {
            // A ".." would lead out of the files folder, so such a path is refused as a whole and
            // not resolved; "." is refused along with it.
            return std::nullopt;
        }
        if (!name.empty()) {
            host /= name;
        }
        name.clear();
    }
    return host;
}

// Tests run in a fixed order: size of the structure, the "init" fault, then the folder. Only after
// these does the caller get an event to wait for. The count goes up for failing calls too.
ppd::HResult_t PocketPc_t::InitEx(ppd::RapiInit_t& init) {
    const std::lock_guard lock(m_mutex);
    ++m_initCount;
    const fs::path folder = PocketPcFolder();
    std::map<std::string, std::string> faults = Faults(folder);
    if (init.size != 12) {
        return static_cast<ppd::HResult_t>(0x80070057u);
    }
    // Makes the call itself fail, and no event is created. The "init.result" fault below lets the
    // call succeed and hands over the failure in init.result instead.
    if (auto fault = faults.find("init"); fault != faults.end()) {
        return static_cast<ppd::HResult_t>(Number(fault->second));
    }
    // No folder: no link software to start, so the caller learns it at once
    // rather than after the wait.
    if (!fs::is_directory(folder)) {
        return static_cast<ppd::HResult_t>(0x80070002u);
    }
    // A new event for each call, so a signal from an earlier start cannot be taken for this one.
    init.event = std::make_shared<ppd::InitEvent_t>();
    // A handheld that never answers: the link never comes up.
    if (faults["init.event"] == "never") {
        return Ok;
    }
    if (auto fault = faults.find("init.result"); fault != faults.end()) {
        // Stored before the event is signalled, so whoever wakes up on it finds the result in
        // place. Without this fault init.result keeps the value the caller passed in.
        init.result = static_cast<ppd::HResult_t>(Number(fault->second));
    }
    init.event->Signal();
    return Ok;
}

// Only counted: files still open stay open until CeCloseHandle or the destructor closes them.
ppd::HResult_t PocketPc_t::Uninit() {
    const std::lock_guard lock(m_mutex);
    ++m_uninitCount;
    return Ok;
}

// The value of the last failure. Successful calls do not reset it, so it means something only
// right after a call has reported failure.
std::uint32_t PocketPc_t::GetLastError() {
    const std::lock_guard lock(m_mutex);
    return m_lastError;
}

ppd::HResult_t PocketPc_t::Invoke(const std::string& library, const std::string& function, std::vector<std::uint8_t> input,
                                  std::vector<std::uint8_t>& reply) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    reply.clear();
    // The command is carried out first and the fault applied to its reply afterwards. A "fail" on
    // PutWaypoint therefore reports an error although the waypoint has been stored; "refuse",
    // which Answer handles itself, stores nothing.
    ppd::HResult_t result = Answer(folder, library, function, input, reply);
    std::map<std::string, std::string> faults = Faults(folder);
    if (auto fault = faults.find(function); fault != faults.end()) {
        const std::vector<std::string> fields = Split(fault->second, ':');
        if (fields.at(0) == "fail") {
            // The answer reads fail:result:error, the last two being optional. "fail:0x80070005:5"
            // returns 0x80070005 and leaves 5 as last error; a bare "fail" returns 0x80004005 and
            // leaves 0.
            result = static_cast<ppd::HResult_t>(Number(fields.size() > 1 ? fields[1] : "", 0x80004005u));
            m_lastError = fields.size() > 2 ? Number(fields[2]) : 0;
            reply.clear();
        } else if (fields[0] == "short" && !reply.empty()) {
            reply.pop_back();
        } else if (fields[0] == "long") {
            reply.push_back(0);
        } else if (fields[0] == "oversize") {
            reply.assign(OversizeReply, 0);
        } else if (fields[0] == "size") {
            // "size:10" cuts a longer reply to 10 bytes and fills a shorter one with zeros up to
            // 10.
            reply.resize(Number(fields.size() > 1 ? fields[1] : "0"), 0);
        }
    }
    // Written last, so the trace shows reply and result as the caller gets them, faults included.
    // Columns: library, function, request, reply, result. Without the handheld's folder the file
    // cannot be opened and nothing is recorded.
    std::ofstream trace(folder / "trace", std::ios::app);
    trace << library << '\t' << function << '\t' << Hex(input) << '\t' << Hex(reply) << '\t' << result << '\n';
    return result;
}

// Checks the request, then hands out a Stream_t for the location's map file. On failure stream is
// left untouched and only the result and the last error tell. Unlike in Invoke, a fault here acts
// before anything is done, so a failing call leaves the stored map alone.
ppd::HResult_t PocketPc_t::InvokeStream(const std::string& library, const std::string& function,
                                        std::vector<std::uint8_t> input,
                                        std::unique_ptr<ppd::RapiStreamIntf_t>& stream) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    std::map<std::string, std::string> faults = Faults(folder);
    const std::uint32_t version = Number(ReadText(folder / "version"), 110);
    ppd::HResult_t result = Ok;
    std::uint32_t count = 0;
    // Must stay in scope as long as location is used, which points into it.
    const std::vector<Location_t> locations = Locations(folder);
    const Location_t* location = FindLocation(locations, version, input, count);
    if (library != "TrovaRAPI" || function != "OpenLocationForWrite" || location == nullptr) {
        result = Fail;
        m_lastError = 2;
    } else if (auto fault = faults.find(function); fault != faults.end() && fault->second.rfind("fail", 0) == 0) {
        const std::vector<std::string> fields = Split(fault->second, ':');
        result = static_cast<ppd::HResult_t>(Number(fields.size() > 1 ? fields[1] : "", 0x80004005u));
        m_lastError = fields.size() > 2 ? Number(fields[2]) : 0;
    } else {
        // Two faults meet here: the one under the function's name stops the stream from opening,
        // while "Write" set to "short" goes into the stream and shows up with each write.
        stream = std::make_unique<Stream_t>(*this, folder / "maps" / LocationFile(*location), count,
                                            faults["Write"] == "short" ? 1 : 0);
    }
    std::ofstream trace(folder / "trace", std::ios::app);
    // The reply column stays empty, so these lines have the same five columns as those of Invoke.
    trace << library << '\t' << function << '\t' << Hex(input) << "\t\t" << result << '\n';
    return result;
}

// The desktop-link library's commands, each reply encoded in its own layout.
ppd::HResult_t PocketPc_t::Answer(const fs::path& folder, const std::string& library, const std::string& function,
                                  const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& reply) {
    // The version decides the layouts below: 100 has its own, every other value shares the second.
    // Without a version file it is 110.
    const std::uint32_t version = Number(ReadText(folder / "version"), 110);
    const std::size_t recordSize = version == 100 ? 312 : 324;
    std::vector<std::string> unit = Split(ReadText(folder / "unit"), '\t');
    // The unit file has four columns split by tabs. Padding to four makes the indexing below valid
    // for a short or missing file; Number turns the empty fields into 0.
    unit.resize(4);
    std::map<std::string, std::string> faults = Faults(folder);
    // The lookup adds an empty answer when there is no fault, so the comparisons with "refuse"
    // below need no test for presence. The map is not changed afterwards, which keeps the
    // reference valid.
    const std::string& fault = faults[function];
    if (function == "GetDiskFreeSpace") {
        // This command comes under a different library name from the others and so has to be
        // handled before the general check of the name. The input is nothing but UTF-16 units,
        // hence the even length.
        if (library != "TrovaRapi.dll" || input.size() % 2 != 0) {
            m_lastError = 87;
            return Fail;
        }
        reply.assign(8, 0);
        std::string path;
        {
            std::u16string wide;
            // The whole input is the path, without a terminator: a zero unit at the end would
            // become part of the text and keep it from matching a line of the free file.
            for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
                wide.push_back(static_cast<char16_t>(input[i] | input[i + 1] << 8));
            }
            path = Utf16ToUtf8(wide);
        }
        std::uint64_t free = 0;
        for (const std::string& line : Lines(folder / "free")) {
            const std::vector<std::string> fields = Split(line, '\t');
            if (fields.size() == 2 && fields[0] == path) {
                // With several lines for one path the last one counts. A path that is not listed
                // reports 0 bytes free.
                free = std::stoull(fields[1]);
            }
        }
        // Eight bytes, the lowest first.
        for (std::size_t i = 0; i < 8; ++i) {
            reply[i] = static_cast<std::uint8_t>(free >> (8 * i));
        }
        return Ok;
    }
    if (library != "TrovaRAPI") {
        m_lastError = 126;
        return Fail;
    }
    if (function == "GetTrovaRAPIVersion") {
        reply = Le32Reply(version);
    } else if (function == "GetUnitInfo") {
        // 44 bytes: four left zero, the text in 32 bytes at 4 with its terminator, and two numbers
        // at 36 and 40.
        reply.assign(44, 0);
        PutNarrow(reply, 4, 32, unit[0], true);
        PutLe32(reply, 36, Number(unit[1]));
        PutLe32(reply, 40, Number(unit[2]));
    } else if (function == "GetUnitId") {
        reply = Le32Reply(Number(unit[3]));
    } else if (function == "GetWaypointCount") {
        reply = Le32Reply(static_cast<std::uint32_t>(CountFiles(folder / "waypoints", ".rec")));
    } else if (function == "GetTrackCount") {
        reply = Le32Reply(static_cast<std::uint32_t>(CountFiles(folder / "tracks", ".trk")));
    } else if (function == "GetWaypoint") {
        if (input.size() != 4) {
            m_lastError = 87;
            return Fail;
        }
        // An index without a file gives an empty reply and still Ok; the caller sees from the
        // length that there is no such waypoint.
        reply = ReadBytes(folder / "waypoints" / (IndexName(Le32(input, 0)) + ".rec"));
        // Brings the record to the size of the current version: one stored with 312 bytes is
        // padded with zeros to 324, a longer one is cut.
        reply.resize(reply.empty() ? 0 : recordSize, 0);
    } else if (function == "PutWaypoint") {
        // The record is stored only if it has exactly the size of the current version.
        const bool stored = input.size() == recordSize && fault != "refuse";
        if (stored) {
            const auto index = static_cast<std::uint32_t>(CountFiles(folder / "waypoints", ".rec"));
            WriteBytes(folder / "waypoints" / (IndexName(index) + ".rec"), input.data(), input.size());
        }
        // 0 means stored here and in PutWaypointCategories, whereas PutTrackPoints answers 1 for
        // stored.
        reply = {static_cast<std::uint8_t>(stored ? 0 : 1)};
    } else if (function == "GetTrackDescription") {
        if (input.size() != 4) {
            m_lastError = 87;
            return Fail;
        }
        const Bytes track = ReadBytes(folder / "tracks" / (IndexName(Le32(input, 0)) + ".trk"));
        // A track file is a description of 60 bytes followed by points of 24 bytes each. A missing
        // or shorter file gives an empty reply with Ok.
        if (track.size() >= 60) {
            reply.assign(track.begin(), track.begin() + 60);
            // The number of points is worked out from the file size and not read from the stored
            // description: 132 bytes make (132 - 60) / 24 = 3. PutTrackPoints can therefore append
            // without touching the description.
            PutLe32(reply, 4, static_cast<std::uint32_t>((track.size() - 60) / 24));
        }
    } else if (function == "GetTrackPoints") {
        if (input.size() != 12) {
            m_lastError = 87;
            return Fail;
        }
        const Bytes track = ReadBytes(folder / "tracks" / (IndexName(Le32(input, 0)) + ".trk"));
        // Computed in 64 bits, since 32-bit index and count times 24 could wrap round and pass the
        // check below. Starting at point 2 with 3 points gives first = 108 and size = 72, so the
        // file needs at least 180 bytes. A range that runs past the end gives an empty reply, not
        // a part of the points.
        const std::uint64_t first = 60 + std::uint64_t{Le32(input, 4)} * 24;
        const std::uint64_t size = std::uint64_t{Le32(input, 8)} * 24;
        if (first + size <= track.size()) {
            reply.assign(track.begin() + static_cast<std::ptrdiff_t>(first),
                         track.begin() + static_cast<std::ptrdiff_t>(first + size));
        }
    } else if (function == "PutTrack") {
        // The answer for a track that was refused. Otherwise the reply is the index of the new
        // file, which PutTrackPoints then names to add points.
        std::uint32_t handle = 255;
        if (input.size() == 60 && fault != "refuse") {
            handle = static_cast<std::uint32_t>(CountFiles(folder / "tracks", ".trk"));
            Bytes description = input;
            // The stored count is cleared because GetTrackDescription fills it in from the file
            // size.
            PutLe32(description, 4, 0);
            WriteBytes(folder / "tracks" / (IndexName(handle) + ".trk"), description.data(), description.size());
        }
        reply = Le32Reply(handle);
    } else if (function == "PutTrackPoints") {
        // Read before the length is checked: Le32 gives 0 for an input that is too short, and the
        // test below then turns it down.
        const std::uint32_t count = Le32(input, 4);
        const fs::path track = folder / "tracks" / (IndexName(Le32(input, 0)) + ".trk");
        // Header and points must fit exactly: two points need 8 + 48 = 56 bytes. The track has to
        // exist already, so PutTrack comes first.
        const bool stored = input.size() >= 8 && input.size() == 8 + std::uint64_t{count} * 24 &&
                            fs::exists(track) && fault != "refuse";
        if (stored) {
            // Leaves out the eight bytes of index and count, so only points end up behind the
            // description.
            WriteBytes(track, input.data() + 8, input.size() - 8, true);
        }
        reply = {static_cast<std::uint8_t>(stored ? 1 : 0)};
    } else if (function == "GetStorageLocations") {
        for (const Location_t& location : Locations(folder)) {
            // Version 100: 12 + 32 * 2 = 76 bytes, with the kind in byte 1 and a wide name at 12.
            // Otherwise 44 + 256 * 2 = 556 bytes, with the kind in byte 0, a narrow name at 12 and
            // the wide path at 44. Used and free sit at 4 and 8 in both.
            Bytes entry(version == 100 ? 76 : 556, 0);
            if (version == 100) {
                entry[1] = static_cast<std::uint8_t>(location.kind);
                PutUtf16(entry, 12, 32, location.name);
            } else {
                entry[0] = static_cast<std::uint8_t>(location.kind);
                PutNarrow(entry, 12, 32, location.name, true);
                PutUtf16(entry, 44, 256, location.path);
            }
            PutLe32(entry, 4, location.used);
            PutLe32(entry, 8, location.free);
            reply.insert(reply.end(), entry.begin(), entry.end());
        }
    } else if (function == "GetLocationCBX") {
        // FindLocation wants to store the request's count; nothing here uses it.
        std::uint32_t count = 0;
        const std::vector<Location_t> locations = Locations(folder);
        const Location_t* location = FindLocation(locations, version, input, count);
        if (location == nullptr) {
            m_lastError = 2;
            return Fail;
        }
        // A location without such a file gives an empty reply and Ok, which differs from an
        // unknown location, where the call fails.
        reply = ReadBytes(folder / "userdata" / LocationFile(*location));
    } else if (function == "GetWaypointCategories" && version != 100) {
        reply.assign(272, 0);
        // Split and not Lines, because an empty line is an unnamed category and has to keep its
        // place.
        const std::vector<std::string> names = Split(ReadText(folder / "categories"), '\n');
        for (std::size_t i = 0; i < names.size() && i < 16; ++i) {
            // 16 slots of 17 bytes make the 272. A name of 17 bytes or more fills its slot without
            // a terminator; lines after the sixteenth are left out.
            PutNarrow(reply, i * 17, 17, names[i], false);
        }
    } else if (function == "PutWaypointCategories" && version != 100) {
        const bool stored = input.size() == 272 && fault != "refuse";
        if (stored) {
            std::string text;
            for (std::size_t i = 0; i < 16; ++i) {
                const auto* slot = reinterpret_cast<const char*>(input.data() + i * 17);
                // strnlen stops at the end of the slot, as a name that fills all 17 bytes has no
                // zero behind it. Empty slots are written as empty lines, so each category comes
                // back at the same index.
                text += std::string(slot, ::strnlen(slot, 17)) + '\n';
            }
            WriteBytes(folder / "categories", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        reply = {static_cast<std::uint8_t>(stored ? 0 : 1)};
    } else if (function == "GetDevicePCP" && version != 100) {
        std::istringstream in(ReadText(folder / "capabilities"));
        for (std::string token; in >> token;) {
            // A letter directly followed by a number makes four bytes: the letter, a zero, then
            // the number with its low byte first. "D304" becomes 44 00 30 01, as 304 is 0x130.
            Bytes entry(4, 0);
            entry[0] = static_cast<std::uint8_t>(token[0]);
            const std::uint32_t number = Number(token.substr(1));
            entry[2] = static_cast<std::uint8_t>(number & 0xFF);
            entry[3] = static_cast<std::uint8_t>(number >> 8);
            reply.insert(reply.end(), entry.begin(), entry.end());
        }
    } else {
        // A function the library on the handheld does not export.
        m_lastError = 127;
        return Fail;
    }
    return Ok;
}

PocketPc_t::~PocketPc_t() {
    // Comes first, because destroying a thread that has not been joined ends the whole program.
    WaitForPrograms();
    for (const auto& [handle, file] : m_files) {
        ::close(file.descriptor);
    }
}

// Looks up the fault for a file call. For "error:5" it sets the last error to 5, and the caller,
// seeing the prefix, skips the real work. Other answers, such as "short" and "oversize", are left
// for the caller to act on. It changes m_lastError, so the caller must hold the mutex.
std::string PocketPc_t::FileFault(const fs::path& folder, const std::string& function) {
    std::map<std::string, std::string> faults = Faults(folder);
    const std::string answer = faults[function];
    if (answer.rfind("error:", 0) == 0) {
        m_lastError = Number(answer.substr(6));
    }
    return answer;
}

// The pointer leads into m_files and is valid until the entry is erased. An unknown handle sets
// the last error here, so callers only test for null.
PocketPc_t::OpenFile_t* PocketPc_t::Opened(ppd::RapiHandle_t file) {
    const auto found = m_files.find(file);
    if (found == m_files.end()) {
        m_lastError = ErrorInvalidHandle;
        return nullptr;
    }
    return &found->second;
}

namespace {

// The same columns as in Invoke, with "rapi" in place of the library, so a reader of the trace can
// treat both kinds of lines alike.
void Trace(const fs::path& folder, const std::string& function, const Bytes& request, const Bytes& reply,
           std::int64_t result) {
    std::ofstream trace(folder / "trace", std::ios::app);
    trace << "rapi\t" << function << '\t' << Hex(request) << '\t' << Hex(reply) << '\t' << result << '\n';
}

// The request column for calls that take a handle: the handle's low 32 bits, then a count,
// distance or 0.
Bytes HandleBytes(ppd::RapiHandle_t handle, std::uint32_t count) {
    Bytes bytes(8, 0);
    PutLe32(bytes, 0, static_cast<std::uint32_t>(handle));
    PutLe32(bytes, 4, count);
    return bytes;
}

}  // namespace

// Checks a new opening against every open handle of the same file, in both directions. If a file
// is open for writing with share mode 1 (read), a second writer is refused; a reader gets in only
// if its own share mode includes 2 (write), since it must put up with the first one writing. Files
// are matched by path, spelled exactly alike.
bool PocketPc_t::Refuses(const fs::path& host, bool read, bool write, std::uint32_t shareMode) const {
    constexpr std::uint32_t ShareRead = 1;
    constexpr std::uint32_t ShareWrite = 2;
    for (const auto& [handle, open] : m_files) {
        if (open.path != host) {
            continue;
        }
        // Each side's access must be shared by the other.
        if ((read && (open.shareMode & ShareRead) == 0) || (write && (open.shareMode & ShareWrite) == 0) ||
            (open.read && (shareMode & ShareRead) == 0) || (open.write && (shareMode & ShareWrite) == 0)) {
            return true;
        }
    }
    return false;
}

// Share modes play no part: an open file can be neither deleted nor moved.
bool PocketPc_t::IsOpen(const fs::path& host) const {
    return std::any_of(m_files.begin(), m_files.end(), [&](const auto& open) { return open.second.path == host; });
}

// Goes through the reasons to refuse one after another, each with its own error code, and only
// then opens the host's file. As the first match ends the chain, the order decides which error the
// caller sees when several apply.
ppd::RapiHandle_t PocketPc_t::CeCreateFile(const std::wstring& path, std::uint32_t access, std::uint32_t shareMode,
                                           std::uint32_t creation, std::uint32_t) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    ppd::RapiHandle_t handle = ppd::InvalidRapiHandle;
    const std::optional<fs::path> host = HostPath(folder, path);
    const bool read = (access & 0x80000000u) != 0;
    const bool write = (access & 0x40000000u) != 0;
    std::error_code error;
    // The branch is empty on purpose: FileFault has already set the last error, and handle still
    // holds the invalid value.
    if (FileFault(folder, "CeCreateFile").rfind("error:", 0) == 0) {
    } else if (!host || path.empty()) {
        m_lastError = ErrorBadPathname;
    } else if (creation < 1 || creation > 5) {
        m_lastError = ErrorInvalidParameter;
    } else if (!fs::is_directory(host->parent_path(), error)) {
        // Opening a file does not create the folder it belongs in; CeCreateDirectory has to come
        // first.
        m_lastError = ErrorPathNotFound;
    } else if (fs::is_directory(*host, error)) {
        m_lastError = ErrorAccessDenied;
    } else {
        const bool exists = fs::exists(*host, error);
        // Creation 1 wants a file that does not exist yet, 3 and 5 want one that does. 2 and 4
        // take either.
        if (creation == 1 && exists) {
            m_lastError = ErrorFileExists;
        } else if ((creation == 3 || creation == 5) && !exists) {
            m_lastError = ErrorFileNotFound;
        } else if (Refuses(*host, read, write, shareMode)) {
            m_lastError = ErrorSharingViolation;
        } else {
            // Without read or write access the file is opened for reading on the host, but
            // MoveBytes goes by the recorded access and refuses both directions.
            int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
            flags |= creation == 3 ? 0 : O_CREAT;
            // Creations 2 and 5 empty the file in the very act of opening. That is why Refuses
            // must have been asked before: otherwise the content would be lost even where a
            // sharing violation is reported.
            flags |= creation == 2 || creation == 5 ? O_TRUNC : 0;
            const int descriptor = ::open(host->c_str(), flags, 0644);
            if (descriptor < 0) {
                m_lastError = ErrorAccessDenied;
            } else {
                // Files and finds draw on the same counter, so a find's handle passed to a file
                // call is unknown there, and the other way round.
                handle = m_nextHandle++;
                m_files[handle] = {descriptor, read, write, *host, shareMode};
            }
        }
    }
    Trace(folder, "CeCreateFile", Utf16Bytes(WideToUtf16(path)), {}, handle);
    return handle;
}

std::uint32_t PocketPc_t::CeGetFileSize(ppd::RapiHandle_t file, std::uint32_t* high) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    std::uint32_t low = FailedValue;
    struct stat info {};
    if (FileFault(folder, "CeGetFileSize").rfind("error:", 0) == 0) {
    } else if (const OpenFile_t* opened = Opened(file); opened != nullptr && ::fstat(opened->descriptor, &info) == 0) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // The size is returned in two halves; high may be null if the caller does not want the
        // upper one. On failure high is not written.
        low = static_cast<std::uint32_t>(size);
        if (high != nullptr) {
            *high = static_cast<std::uint32_t>(size >> 32);
        }
    }
    Trace(folder, "CeGetFileSize", HandleBytes(file, 0), {}, low);
    return low;
}

// The shared body of CeReadFile and CeWriteFile, which differ in the direction and in the name
// under which faults and trace run. The caller must pass a valid moved; it is set to 0 first, so
// it is defined for each way out.
bool PocketPc_t::MoveBytes(const char* function, ppd::RapiHandle_t file, char* bytes, std::uint32_t count,
                           bool reading, std::uint32_t* moved) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    *moved = 0;
    bool done = false;
    const std::string fault = FileFault(folder, function);
    // Null either through a fault or through an unknown handle; in both cases the last error is
    // already set and the steps below are skipped.
    OpenFile_t* opened = fault.rfind("error:", 0) == 0 ? nullptr : Opened(file);
    if (opened != nullptr && !(reading ? opened->read : opened->write)) {
        m_lastError = ErrorAccessDenied;
    } else if (opened != nullptr) {
        // "short" moves one byte less and still reports success, so the caller has to look at the
        // number of bytes.
        const std::uint32_t wanted = fault == "short" && count > 0 ? count - 1 : count;
        done = true;
        // The host may move fewer bytes than asked in one step, hence the loop until all are
        // through.
        while (*moved < wanted) {
            const ssize_t step = reading ? ::read(opened->descriptor, bytes + *moved, wanted - *moved)
                                         : ::write(opened->descriptor, bytes + *moved, wanted - *moved);
            // No progress in writing counts as an error, or the loop would never end. If it fails
            // midway, moved keeps the bytes that went through before.
            if (step < 0 || (step == 0 && !reading)) {
                m_lastError = ErrorAccessDenied;
                done = false;
                break;
            }
            if (step == 0) {
                // End of the file: the read succeeds with the bytes it got, which may be none.
                break;
            }
            *moved += static_cast<std::uint32_t>(step);
        }
        // A handheld that reports more than it was asked for.
        if (reading && fault == "oversize") {
            *moved = count + 1;
        }
    }
    Trace(folder, function, HandleBytes(file, count), {}, done ? *moved : -1);
    return done;
}

bool PocketPc_t::CeReadFile(ppd::RapiHandle_t file, void* buffer, std::uint32_t count, std::uint32_t* read) {
    return MoveBytes("CeReadFile", file, static_cast<char*>(buffer), count, true, read);
}

bool PocketPc_t::CeWriteFile(ppd::RapiHandle_t file, const void* bytes, std::uint32_t count,
                             std::uint32_t* written) {
    // Only read from when writing.
    return MoveBytes("CeWriteFile", file, const_cast<char*>(static_cast<const char*>(bytes)), count, false, written);
}

std::uint32_t PocketPc_t::CeSetFilePointer(ppd::RapiHandle_t file, std::int32_t distance, std::int32_t* high,
                                           std::uint32_t method) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    std::uint32_t low = FailedValue;
    // With high the distance is a 64-bit number in two halves: high -1 with distance -10 is
    // 0xFFFFFFFFFFFFFFF6, that is -10. Without high, distance alone counts, with its sign.
    const std::int64_t move = high != nullptr ? static_cast<std::int64_t>(
                                                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32 |
                                                    static_cast<std::uint32_t>(distance))
                                              : distance;
    OpenFile_t* opened = FileFault(folder, "CeSetFilePointer").rfind("error:", 0) == 0 ? nullptr : Opened(file);
    if (opened != nullptr && method > 2) {
        m_lastError = ErrorInvalidParameter;
    } else if (opened != nullptr) {
        // Method 0 counts from the start, 1 from the current position, 2 from the end. Asking for
        // the end already moves the file position.
        const off_t from = method == 0 ? 0 : ::lseek(opened->descriptor, 0, method == 1 ? SEEK_CUR : SEEK_END);
        if (from + move < 0) {
            m_lastError = ErrorNegativeSeek;
        } else {
            // Positions behind the end are allowed; the file does not grow until something is
            // written there.
            const off_t at = ::lseek(opened->descriptor, from + move, SEEK_SET);
            low = static_cast<std::uint32_t>(at);
            if (high != nullptr) {
                *high = static_cast<std::int32_t>(static_cast<std::uint64_t>(at) >> 32);
            }
        }
    }
    Trace(folder, "CeSetFilePointer", HandleBytes(file, static_cast<std::uint32_t>(distance)), {}, low);
    return low;
}

bool PocketPc_t::CeCloseHandle(ppd::RapiHandle_t handle) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    const OpenFile_t* opened = Opened(handle);
    if (opened != nullptr) {
        ::close(opened->descriptor);
        // Frees the entry that opened points to. Below, the pointer is only compared with null and
        // must not be followed any more.
        m_files.erase(handle);
    }
    Trace(folder, "CeCloseHandle", HandleBytes(handle, 0), {}, opened != nullptr ? 1 : 0);
    return opened != nullptr;
}

// Finds one entry, by name or by wildcard, and fills in its record. The handle is good for
// CeFindClose; there is no stepping on to a next match. data is left as it was when nothing is
// found.
ppd::RapiHandle_t PocketPc_t::CeFindFirstFile(const std::wstring& path, ppd::FindData_t& data) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    ppd::RapiHandle_t handle = ppd::InvalidRapiHandle;
    const std::optional<fs::path> host = HostPath(folder, path);
    std::optional<fs::path> found;
    std::error_code error;
    if (FileFault(folder, "CeFindFirstFile").rfind("error:", 0) == 0) {
    } else if (!host || host->filename().empty()) {
        m_lastError = ErrorBadPathname;
    } else if (!fs::is_directory(host->parent_path(), error)) {
        m_lastError = ErrorPathNotFound;
    } else if (const std::string pattern = host->filename().string(); HasWildcard(pattern)) {
        std::vector<fs::path> matches;
        for (const auto& entry : fs::directory_iterator(host->parent_path(), error)) {
            // Upper and lower case count as different, and the pattern applies to the last
            // component only, so folders further up cannot hold wildcards.
            if (::fnmatch(pattern.c_str(), entry.path().filename().c_str(), 0) == 0) {
                matches.push_back(entry.path());
            }
        }
        // The host lists a folder in no particular order; sorting makes the first match the same
        // each time.
        std::sort(matches.begin(), matches.end());
        if (!matches.empty()) {
            found = matches.front();
        }
    } else if (fs::exists(*host, error)) {
        found = *host;
    }
    Bytes reply;
    if (found) {
        EncodeFindData(*found, data);
        handle = m_nextHandle++;
        m_finds[handle] = *found;
        reply.assign(data.begin(), data.end());
    } else if (host && fs::is_directory(host->parent_path(), error)) {
        m_lastError = ErrorFileNotFound;
    }
    Trace(folder, "CeFindFirstFile", Utf16Bytes(WideToUtf16(path)), reply, handle);
    return handle;
}

bool PocketPc_t::CeFindClose(ppd::RapiHandle_t find) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    const bool known = m_finds.erase(find) == 1;
    if (!known) {
        m_lastError = ErrorInvalidHandle;
    }
    Trace(folder, "CeFindClose", HandleBytes(find, 0), {}, known ? 1 : 0);
    return known;
}

// Creates a single level: the parent folder has to be there.
bool PocketPc_t::CeCreateDirectory(const std::wstring& path) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    const std::optional<fs::path> host = HostPath(folder, path);
    bool created = false;
    std::error_code error;
    if (FileFault(folder, "CeCreateDirectory").rfind("error:", 0) == 0) {
    } else if (!host || *host == folder / "files") {
        // The files folder stands for the handheld's root, which cannot be created.
        m_lastError = ErrorBadPathname;
    } else if (fs::exists(*host, error)) {
        m_lastError = ErrorAlreadyExists;
    } else if (!fs::is_directory(host->parent_path(), error)) {
        m_lastError = ErrorPathNotFound;
    } else if (::mkdir(host->c_str(), 0755) != 0) {
        m_lastError = ErrorAccessDenied;
    } else {
        created = true;
    }
    Trace(folder, "CeCreateDirectory", Utf16Bytes(WideToUtf16(path)), {}, created ? 1 : 0);
    return created;
}

// Removes a single file. Folders are refused with access denied, open files with a sharing
// violation.
bool PocketPc_t::CeDeleteFile(const std::wstring& path) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    const std::optional<fs::path> host = HostPath(folder, path);
    bool deleted = false;
    std::error_code error;
    if (FileFault(folder, "CeDeleteFile").rfind("error:", 0) == 0) {
    } else if (!host || path.empty()) {
        m_lastError = ErrorBadPathname;
    } else if (!fs::is_directory(host->parent_path(), error)) {
        m_lastError = ErrorPathNotFound;
    } else if (!fs::exists(*host, error)) {
        m_lastError = ErrorFileNotFound;
    } else if (IsOpen(*host)) {
        m_lastError = ErrorSharingViolation;
    } else if (fs::is_directory(*host, error) || ::unlink(host->c_str()) != 0) {
        m_lastError = ErrorAccessDenied;
    } else {
        deleted = true;
    }
    Trace(folder, "CeDeleteFile", Utf16Bytes(WideToUtf16(path)), {}, deleted ? 1 : 0);
    return deleted;
}

// Moves or renames within the handheld's files. Both parent folders must exist already.
bool PocketPc_t::CeMoveFile(const std::wstring& existing, const std::wstring& target) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    const std::optional<fs::path> from = HostPath(folder, existing);
    const std::optional<fs::path> to = HostPath(folder, target);
    bool moved = false;
    std::error_code error;
    if (FileFault(folder, "CeMoveFile").rfind("error:", 0) == 0) {
    } else if (!from || !to || existing.empty() || target.empty()) {
        m_lastError = ErrorBadPathname;
    } else if (!fs::is_directory(from->parent_path(), error) || !fs::is_directory(to->parent_path(), error)) {
        m_lastError = ErrorPathNotFound;
    } else if (!fs::exists(*from, error)) {
        m_lastError = ErrorFileNotFound;
    } else if (fs::exists(*to, error)) {
        // Has to be tested before the rename, which on the host would silently replace an existing
        // file.
        m_lastError = ErrorAlreadyExists;
    } else if (IsOpen(*from)) {
        m_lastError = ErrorSharingViolation;
    } else if (::rename(from->c_str(), to->c_str()) != 0) {
        m_lastError = ErrorAccessDenied;
    } else {
        moved = true;
    }
    // The trace has one request column, so both paths go into it, joined by a tab.
    Trace(folder, "CeMoveFile", Utf16Bytes(WideToUtf16(existing + L"\t" + target)), {}, moved ? 1 : 0);
    return moved;
}

namespace {

// The PDA program's export: its file appears empty at once and gets the
// content of export.gpx after the delay, whole (written beside, then
// renamed), as the program on the handheld fills it.
void PlayExport(const fs::path& target, std::string content, std::chrono::milliseconds delay) {
    // Runs on a thread of its own and works on copies of its arguments, so it touches neither the
    // device nor its mutex.
    std::this_thread::sleep_for(delay);
    // In the same folder as the target, so the rename stays within one file system and a reader
    // sees either the empty file or the whole content.
    const fs::path side = target.string() + ".part";
    {
        std::ofstream out(side, std::ios::binary | std::ios::trunc);
        if (!out) {
            // The folder may have gone during the wait; the export then just does not happen.
            return;
        }
        // The end of this block closes the file, so all of the content is written out before the
        // rename.
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    std::error_code error;
    fs::rename(side, target, error);
}

}  // namespace

// Nothing is really run: the start is noted in the programs file, and one command line gets its
// effect played. The path must name a file that exists on the handheld.
bool PocketPc_t::CeCreateProcess(const std::wstring& path, const std::wstring& commandLine) {
    const std::lock_guard lock(m_mutex);
    const fs::path folder = PocketPcFolder();
    const std::optional<fs::path> host = HostPath(folder, path);
    const std::string line = Utf16ToUtf8(WideToUtf16(commandLine));
    bool started = false;
    std::error_code error;
    if (FileFault(folder, "CeCreateProcess").rfind("error:", 0) == 0) {
    } else if (!host || !fs::is_regular_file(*host, error)) {
        m_lastError = ErrorFileNotFound;
    } else {
        started = true;
        std::ofstream(folder / "programs", std::ios::app) << Utf16ToUtf8(WideToUtf16(path)) << '\t' << line << '\n';
        const std::vector<std::string> exports = Lines(folder / "export");
        // The two literals make up one text, -entergpxexport, and the whole command line must
        // equal it. Other command lines, or a missing export file, still count as a successful
        // start.
        if (line == "-entergpx" "export" && !exports.empty()) {
            // The first line of the export file holds the target path and, after a tab, the delay
            // in milliseconds, 300 if it is missing or not a number.
            const std::vector<std::string> fields = Split(exports.front(), '\t');
            const std::optional<fs::path> target = HandheldFile(folder, fields.front());
            if (target) {
                fs::create_directories(target->parent_path(), error);
                // The temporary stream creates the file, or empties it, and closes it at once, so
                // it is there before this call returns.
                std::ofstream(*target, std::ios::binary | std::ios::trunc);
                const std::chrono::milliseconds delay(fields.size() > 1 ? Number(fields[1], 300) : 300);
                // The content is read now, so a later change of export.gpx does not affect a
                // program already started. WaitForPrograms joins the thread.
                m_programs.emplace_back(PlayExport, *target, ReadText(folder / "export.gpx"), delay);
            }
        }
    }
    Trace(folder, "CeCreateProcess", Utf16Bytes(WideToUtf16(path + L"\t" + commandLine)), {}, started ? 1 : 0);
    return started;
}

void PocketPc_t::WaitForPrograms() {
    std::vector<std::thread> programs;
    {
        const std::lock_guard lock(m_mutex);
        // The threads are taken out under the lock but joined without it, so other calls can go on
        // during the wait. Afterwards the list is empty, which makes a second call, as from the
        // destructor, harmless. Programs started during the wait are not covered by it.
        programs.swap(m_programs);
    }
    for (std::thread& program : programs) {
        program.join();
    }
}

ScopedPocketPc_t::ScopedPocketPc_t(std::uint32_t version) {
    std::string pattern = (fs::temp_directory_path() / "pdasim-XXXXXX").string();
    // mkdtemp puts the name it has chosen into the pattern itself, which therefore has to be a
    // writable string.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("pdasim: cannot make a PDA folder");
    }
    m_root = pattern;
    m_folder = m_root / "pocketpc";
    fs::create_directories(m_folder);
    // Remembers whether the variable was set at all, not just its text, so the destructor can tell
    // an empty value from none. Variable and remote API belong to the whole process, so nested
    // objects must end in reverse order.
    if (const char* previous = std::getenv("VORLIX_PDA_DIR"); previous != nullptr) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    ::setenv("VORLIX_PDA_DIR", m_root.c_str(), 1);
    PocketPcSetup_t(m_folder).Install(version);
    // The former API is kept as a plain pointer and must still exist when this object ends.
    m_previousApi = ppd::GetRemoteApi();
    ppd::SetRemoteApi(&m_device);
}

ScopedPocketPc_t::~ScopedPocketPc_t() {
    // Has to come first: programs still running write into the folder that is removed at the end.
    m_device.WaitForPrograms();
    ppd::SetRemoteApi(m_previousApi);
    if (m_hadPrevious) {
        ::setenv("VORLIX_PDA_DIR", m_previous.c_str(), 1);
    } else {
        ::unsetenv("VORLIX_PDA_DIR");
    }
    std::error_code error;
    // The error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_root, error);
}

void ScopedPocketPc_t::SetFault(const std::string& key, const std::string& answer) {
    PocketPcSetup_t(m_folder).SetFault(key, answer);
}

void ScopedPocketPc_t::WriteFile(const std::string& name, const std::string& text) {
    PocketPcSetup_t(m_folder).WriteFile(name, text);
}

std::vector<std::string> ScopedPocketPc_t::ReadTrace() const { return PocketPcSetup_t(m_folder).ReadTrace(); }

}  // namespace pdasim
