/*
 * Keeps a simulated Palm desktop as folders and tab-separated text files below m_folder, and
 * answers library-style calls from them. The editing methods rewrite those files and the lookups
 * read them again on each call, so the files are the state that the methods share. Most text
 * results pass through Answer, which applies a configured fault or fills the caller's buffer. The
 * queue calls find the user's folder and go on to Enqueue or Dequeue, which move whole files by
 * renaming them.
 */
#include "PDASIM_PalmDesktop.h"

#include "WIN_HostPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pdasim {

namespace {

// Result codes of the simulated libraries.
constexpr std::int32_t Failed = -1;
constexpr std::int32_t UnknownUser = -2;
constexpr std::int32_t UnknownConduit = -3;
// What the install aide answers when a queue copy does not fit on the disk.
constexpr std::int32_t NoRoom = -504;

// Holds files taken out of a queue. It lies inside the queue folder, so a file moves in and out by
// a plain rename, and Files does not list it because it takes regular files only.
constexpr const char* WithdrawnFolder = ".withdrawn";
// Where a queue copy is written before it is renamed into the queue: a copy
// cut short (its sender killed) waits there, never listed as queued.
constexpr const char* StagingFolder = ".staging";

// Install writes these as small placeholder files. LoadsLibrary asks only whether such a file is
// there, so deleting one is enough to make a library fail to load.
constexpr const char* Libraries[] = {"CondMgr.dll", "UserData.dll", "InstAide.dll"};

// Keeps empty fields: "a", two tabs and "b" give three fields, the middle one empty. The result
// has at least one field even for an empty line, which is why callers read the first field without
// checking.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Accepts plain decimal digits that fit 32 bits; signs and spaces are refused. The limit of ten
// characters keeps stoull from overflowing, and the comparison does the rest: 4294967295 passes
// and 4294967296 does not.
std::optional<std::uint32_t> Number(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(text);
    if (value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Packs the first character into the highest byte and fills a short code with spaces: "SD" gives
// 0x53442020. Characters after the fourth are ignored.
std::uint32_t FourCc(const std::string& code) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | (i < code.size() ? static_cast<std::uint8_t>(code[i]) : std::uint8_t(' '));
    }
    return value;
}

// Queues know a file by this name alone, so two files of the same name from different folders
// compete for one place.
std::string BaseName(const char* path) { return fs::path(path).filename().string(); }

// A fault's result code; a line that is no number fails as a library would.
std::int32_t Code(const std::string& text) {
    try {
        // stoi reads a leading number and ignores what follows, so "7 x" gives 7. Text without
        // digits, or a number too large for int, throws and ends as Failed.
        return std::stoi(text);
    } catch (const std::exception&) {
        return Failed;
    }
}

// The install aide's answer to a queue copy that ended with errno problem.
std::int32_t AnswerFor(int problem) {
    if (problem == 0) {
        return 0;
    }
    return problem == ENOSPC || problem == EDQUOT ? NoRoom : Failed;
}

// Copies to the end, or answers the errno of the first failure; a room
// smaller than the file is a full disk once it is filled.
int CopyBytes(int in, int out, std::uint64_t room) {
    std::vector<char> chunk(1 << 16);
    while (true) {
        const ssize_t count = ::read(in, chunk.data(), chunk.size());
        if (count <= 0) {
            return count == 0 ? 0 : errno;
        }
        // With a room of 100000 and a file of 150000 bytes, the first chunk writes 65536 and
        // leaves 34464; the second writes those 34464 and ends as a full disk. A file of exactly
        // the room's size succeeds, because the next read finds the end.
        const std::size_t fits = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), room));
        for (std::size_t done = 0; done < fits;) {
            const ssize_t written = ::write(out, chunk.data() + done, fits - done);
            // A write may take only part of the bytes, so the loop goes on from done. A write of
            // nothing counts as an error, since the loop would otherwise never end.
            if (written <= 0) {
                return written < 0 ? errno : EIO;
            }
            done += static_cast<std::size_t>(written);
        }
        room -= fits;
        if (fits < static_cast<std::size_t>(count)) {
            return ENOSPC;
        }
    }
}

// A folder that does not exist gives an empty list, because the iterator reports through the error
// code. The names are sorted since a directory has no order of its own.
std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The first variable that is set and not empty decides, so setting one to an empty string is the
// same as leaving it out.
fs::path PdaFolder() {
    if (const char* folder = std::getenv("VORLIX_PDA_DIR"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return fs::path(data) / "vorlix" / "pda";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/") / ".local" / "share" / "vorlix" / "pda";
}

PalmDesktop_t::PalmDesktop_t() : PalmDesktop_t(PdaFolder() / "palm") {}

PalmDesktop_t::PalmDesktop_t(fs::path folder) : m_folder(std::move(folder)) {}

// ------------------------------------------------------------------ storage

PalmDesktop_t::Lines_t PalmDesktop_t::ReadLines(const fs::path& file) const {
    Lines_t lines;
    // A file that does not exist reads as no lines, so a fresh folder needs no empty files and the
    // editing methods can add the first line to nothing.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines and lines starting with # are dropped here, so they are also gone once an
        // editing method writes the lines back.
        if (!line.empty() && line[0] != '#') {
            lines.push_back(Split(line));
        }
    }
    return lines;
}

// Writes beside the target and renames over it, so a reader sees the old lines or the new ones,
// never half of them. The process id keeps two processes from sharing a temporary file. A field
// must hold no tab or line break, as those are the separators.
void PalmDesktop_t::WriteLines(const fs::path& file, const Lines_t& lines) const {
    fs::create_directories(file.parent_path());
    const fs::path temporary = file.string() + ".tmp" + std::to_string(::getpid());
    {
        // The block around the stream closes it before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& fields : lines) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                out << (i == 0 ? "" : "\t") << fields[i];
            }
            out << '\n';
        }
        if (!out.flush()) {
            throw std::runtime_error("pdasim: cannot write " + file.string());
        }
    }
    fs::rename(temporary, file);
}

// ------------------------------------------------------------------ editing

void PalmDesktop_t::Install() const {
    fs::create_directories(m_folder / "desktop");
    fs::create_directories(GetHotSyncRoot());
    for (const char* library : Libraries) {
        std::ofstream(m_folder / "desktop" / library) << "simulated\n";
    }
    std::ofstream(m_folder / "desktop" / "HotSync.exe") << "simulated\n";
}

void PalmDesktop_t::RemoveLibrary(const std::string& name) const { fs::remove(m_folder / "desktop" / name); }

// Leaves one line per creator: an earlier registration is removed before the new one is added at
// the end.
void PalmDesktop_t::RegisterConduit(const std::string& creator, const std::string& folder,
                                    const std::string& file) const {
    Lines_t lines = ReadLines(m_folder / "conduits");
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const auto& f) { return f[0] == creator; }),
                lines.end());
    lines.push_back({creator, folder, file});
    WriteLines(m_folder / "conduits", lines);
}

// Appends without looking for the same id or name; lookups take the first match. The place in the
// file is also the index that UserDataGetUserId uses. The user's folder is made here because
// Enqueue does not make it.
void PalmDesktop_t::AddUser(const PalmUser_t& user) const {
    Lines_t lines = ReadLines(m_folder / "users");
    lines.push_back({std::to_string(user.id), user.name, user.subfolder});
    WriteLines(m_folder / "users", lines);
    fs::create_directories(GetHotSyncRoot() / user.subfolder);
}

// No value and an empty list differ: no value deletes the file, and the user then has no slot
// support (NoSlotResult), while an empty list writes an empty file, and the user has a count of 0.
void PalmDesktop_t::SetSlots(std::uint32_t userId, const std::optional<std::vector<PalmSlot_t>>& slots) const {
    const fs::path file = m_folder / "slots" / std::to_string(userId);
    if (!slots) {
        fs::remove(file);
        return;
    }
    Lines_t lines;
    for (const PalmSlot_t& slot : *slots) {
        lines.push_back({std::to_string(slot.ref), slot.mediaType, slot.name});
    }
    WriteLines(file, lines);
}

void PalmDesktop_t::SetSetting(std::uint32_t userId, const std::string& conduit, const std::string& key,
                               const std::string& value) const {
    const fs::path file = m_folder / "settings" / std::to_string(userId);
    Lines_t lines = ReadLines(file);
    // The size is tested before the second field is read, because a line in the file may have only
    // one.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const auto& f) { return f.size() >= 2 && f[0] == conduit && f[1] == key; }),
                lines.end());
    lines.push_back({conduit, key, value});
    WriteLines(file, lines);
}

// One answer per key: a new one replaces the old, and an empty one only removes it, which brings
// back the normal behaviour.
void PalmDesktop_t::SetFault(const std::string& key, const std::string& answer) const {
    Lines_t lines = ReadLines(m_folder / "faults");
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const auto& f) { return f[0] == key; }),
                lines.end());
    if (!answer.empty()) {
        lines.push_back({key, answer});
    }
    WriteLines(m_folder / "faults", lines);
}

// Slot queues are folders inside this one, so their files are not in this list; GetSlotQueue reads
// them.
std::vector<std::string> PalmDesktop_t::GetQueue(const std::string& subfolder) const {
    return Files(GetHotSyncRoot() / subfolder / "Install");
}

std::vector<std::string> PalmDesktop_t::GetSlotQueue(const std::string& subfolder, std::uint32_t ref) const {
    return Files(GetHotSyncRoot() / subfolder / "Install" / ("Slot" + std::to_string(ref)));
}

// Lines with a bad id or fewer than three fields are skipped and take no index: if the second of
// three lines is bad, the third user has index 1.
std::vector<PalmUser_t> PalmDesktop_t::GetUsers() const {
    std::vector<PalmUser_t> users;
    for (const auto& fields : ReadLines(m_folder / "users")) {
        const std::optional<std::uint32_t> id = Number(fields[0]);
        if (id && fields.size() >= 3) {
            users.push_back({*id, fields[1], fields[2]});
        }
    }
    return users;
}

// ------------------------------------------------------------------ lookups

std::optional<std::string> PalmDesktop_t::Fault(const std::string& key) const {
    // Read at each question, so a fault set between two calls already counts for the second.
    for (const auto& fields : ReadLines(m_folder / "faults")) {
        if (fields.size() >= 2 && fields[0] == key) {
            return fields[1];
        }
    }
    return std::nullopt;
}

std::optional<PalmUser_t> PalmDesktop_t::FindUser(std::uint32_t id) const {
    for (const PalmUser_t& user : GetUsers()) {
        if (user.id == id) {
            return user;
        }
    }
    return std::nullopt;
}

// No value means that the file is missing, an empty list that it names no slots;
// UserDataGetSlotCount answers the two differently.
std::optional<std::vector<PalmSlot_t>> PalmDesktop_t::ReadSlots(std::uint32_t id) const {
    const fs::path file = m_folder / "slots" / std::to_string(id);
    if (!fs::exists(file)) {
        return std::nullopt;
    }
    std::vector<PalmSlot_t> slots;
    for (const auto& fields : ReadLines(file)) {
        const std::optional<std::uint32_t> ref = Number(fields[0]);
        if (ref && fields.size() >= 3) {
            slots.push_back({*ref, fields[1], fields[2]});
        }
    }
    return slots;
}

// A line is returned only if it has three fields, so callers may read the folder at 1 and the file
// at 2 directly.
std::optional<std::vector<std::string>> PalmDesktop_t::FindConduit(const std::string& creator) const {
    for (const auto& fields : ReadLines(m_folder / "conduits")) {
        if (fields.size() >= 3 && fields[0] == creator) {
            return fields;
        }
    }
    return std::nullopt;
}

// On entry size is the room in the buffer, on a normal return the bytes used with the terminator.
// A fault for the key is answered before the size is looked at. The success parameter is for calls
// whose good result is not 0.
std::int32_t PalmDesktop_t::Answer(const std::string& key, const std::string& text, char* buffer,
                                   std::int32_t* size, std::int32_t success) const {
    if (const std::optional<std::string> fault = Fault(key)) {
        // This fault imitates a library that breaks the string rule: the whole buffer is filled,
        // no terminator is written, size stays as given and the call still reports success.
        if (*fault == "unterminated") {
            std::memset(buffer, 'x', static_cast<std::size_t>(*size));
            return success;
        }
        return Code(*fault);
    }
    // Also keeps the subtraction of 1 below from going under zero.
    if (*size <= 0) {
        return plm::BufferTooSmallResult;
    }
    // As the libraries do: what fits, always terminated.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(*size) - 1);
    // "Palm" in a buffer of 16 sets size to 5. In a buffer of 3 it becomes "Pa" with size 3, and
    // the shortened text still counts as success.
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    *size = static_cast<std::int32_t>(length + 1);
    return success;
}

// ------------------------------------------------------------------ conduit manager

bool PalmDesktop_t::LoadsLibrary(const std::wstring& path) {
    // A bare name is looked for in the simulated desktop folder, while a path with a folder is
    // tested as it stands.
    const fs::path library = win::HostPath(path);
    return library.has_parent_path() ? fs::is_regular_file(library)
                                     : fs::is_regular_file(m_folder / "desktop" / library);
}

std::int32_t PalmDesktop_t::CondMgrGetDesktopPath(char* buffer, std::int32_t* size) {
    return Answer("condmgr.90", (m_folder / "desktop" / "HotSync.exe").string(), buffer, size);
}

// The fault is asked first here, so it applies to unknown creators too. The folder and file calls
// below look up the conduit first and answer UnknownConduit whatever the fault.
std::int32_t PalmDesktop_t::CondMgrGetConduit(const char* creator) {
    if (const std::optional<std::string> fault = Fault("condmgr.64")) {
        return Code(*fault);
    }
    return FindConduit(creator) ? 0 : UnknownConduit;
}

std::int32_t PalmDesktop_t::CondMgrGetConduitFolder(const char* creator, char* buffer, std::int32_t* size) {
    const auto conduit = FindConduit(creator);
    if (!conduit) {
        return UnknownConduit;
    }
    return Answer("condmgr.49", (*conduit)[1], buffer, size);
}

std::int32_t PalmDesktop_t::CondMgrGetConduitFile(const char* creator, char* buffer, std::int32_t* size) {
    const auto conduit = FindConduit(creator);
    if (!conduit) {
        return UnknownConduit;
    }
    return Answer("condmgr.62", (*conduit)[2], buffer, size);
}

// ------------------------------------------------------------------ user data

std::uint16_t PalmDesktop_t::UserDataGetUserCount() {
    // The result has 16 bits; without the cap 65536 users would be reported as 0.
    return static_cast<std::uint16_t>(std::min<std::size_t>(GetUsers().size(), 0xFFFF));
}

std::int32_t PalmDesktop_t::UserDataGetUserId(std::uint16_t index, std::uint32_t* id) {
    // The key ends in the index, so a single position can be made to fail while the others still
    // answer. Valid indexes run from 0 to the count less one.
    if (const std::optional<std::string> fault = Fault("userdata.102." + std::to_string(index))) {
        return Code(*fault);
    }
    const std::vector<PalmUser_t> users = GetUsers();
    if (index >= users.size()) {
        return UnknownUser;
    }
    *id = users[index].id;
    return 0;
}

std::int32_t PalmDesktop_t::UserDataGetUserName(std::uint32_t id, char* buffer, std::int32_t* size) {
    const std::optional<PalmUser_t> user = FindUser(id);
    if (!user) {
        return UnknownUser;
    }
    return Answer("userdata.103." + std::to_string(id), user->name, buffer, size);
}

std::int32_t PalmDesktop_t::UserDataGetUserFolder(std::uint32_t id, char* buffer, std::int32_t* size) {
    const std::optional<PalmUser_t> user = FindUser(id);
    if (!user) {
        return UnknownUser;
    }
    return Answer("userdata.104." + std::to_string(id), user->subfolder, buffer, size);
}

std::int32_t PalmDesktop_t::UserDataGetRootFolder(char* buffer, std::int32_t* size) {
    // The root ends in its separator: a user's subfolder is appended directly.
    const std::string root = GetHotSyncRoot().string() + "/";
    // Success is asked for as 1 so that it can be told apart and replaced by the length: a root of
    // 20 characters in a large enough buffer returns 21, the terminator included.
    const std::int32_t result = Answer("userdata.105", root, buffer, size, 1);
    return result == 1 ? *size : result;
}

std::int32_t PalmDesktop_t::UserDataGetSetting(std::uint32_t id, const char* conduit, const char* key,
                                               char* buffer, std::int32_t* size, const char* fallback) {
    if (!FindUser(id)) {
        return UnknownUser;
    }
    // The fallback must not be null, since a string is made from it. It goes through Answer like a
    // stored value, so it can be cut to the buffer or replaced by a fault.
    std::string value = fallback;
    for (const auto& fields : ReadLines(m_folder / "settings" / std::to_string(id))) {
        if (fields.size() >= 3 && fields[0] == conduit && fields[1] == key) {
            // The loop does not stop here, so if a setting is in the file twice the last line
            // wins.
            value = fields[2];
        }
    }
    return Answer("userdata.140." + std::to_string(id), value, buffer, size);
}

std::int32_t PalmDesktop_t::UserDataGetIdFromName(const char* name, std::uint32_t* id) {
    if (const std::optional<std::string> fault = Fault("userdata.145")) {
        return Code(*fault);
    }
    for (const PalmUser_t& user : GetUsers()) {
        if (user.name == name) {
            *id = user.id;
            return 0;
        }
    }
    return UnknownUser;
}

std::int32_t PalmDesktop_t::UserDataGetSlotCount(std::uint32_t id, std::uint16_t* count) {
    if (!FindUser(id)) {
        return UnknownUser;
    }
    // The count is cleared as well, so a caller that ignores the code finds no slots.
    if (const std::optional<std::string> fault = Fault("userdata.150." + std::to_string(id))) {
        *count = 0;
        return Code(*fault);
    }
    const auto slots = ReadSlots(id);
    *count = static_cast<std::uint16_t>(slots ? std::min<std::size_t>(slots->size(), 0xFFFF) : 0);
    return slots ? 0 : plm::NoSlotResult;
}

// On entry count is the room in refs, on return the number filled in: five slots and a count of 3
// give the first three. More slots than room is not an error.
std::int32_t PalmDesktop_t::UserDataGetSlotRefs(std::uint32_t id, std::uint32_t* refs, std::uint16_t* count) {
    const auto slots = ReadSlots(id);
    if (!slots) {
        return plm::NoSlotResult;
    }
    const std::size_t filled = std::min<std::size_t>(slots->size(), *count);
    for (std::size_t i = 0; i < filled; ++i) {
        refs[i] = (*slots)[i].ref;
    }
    *count = static_cast<std::uint16_t>(filled);
    return 0;
}

std::int32_t PalmDesktop_t::UserDataGetSlotMediaType(std::uint32_t id, std::uint32_t ref, std::uint32_t* type) {
    // A user without a slot file is treated as one with no slots, so both end in Failed, as an
    // unknown ref does.
    for (const PalmSlot_t& slot : ReadSlots(id).value_or(std::vector<PalmSlot_t>())) {
        if (slot.ref == ref) {
            *type = FourCc(slot.mediaType);
            return 0;
        }
    }
    return Failed;
}

std::int32_t PalmDesktop_t::UserDataGetSlotName(std::uint32_t id, std::uint32_t ref, char* buffer,
                                                std::uint32_t* size) {
    // A fault such as "size:40" asks for a buffer of 40 whatever the real name needs; text after
    // the colon that is no number gives 0. Other faults for the same key are left to Answer below.
    if (const std::optional<std::string> fault = Fault("userdata.154." + std::to_string(ref));
        fault && fault->rfind("size:", 0) == 0) {
        *size = Number(fault->substr(5)).value_or(0);
        return plm::BufferTooSmallResult;
    }
    for (const PalmSlot_t& slot : ReadSlots(id).value_or(std::vector<PalmSlot_t>())) {
        if (slot.ref == ref) {
            // Unlike Answer, which would shorten the name, this call refuses and reports the size
            // needed: "Card" needs 5. The caller can then ask again with a larger buffer.
            if (slot.name.size() + 1 > *size) {
                *size = static_cast<std::uint32_t>(slot.name.size() + 1);
                return plm::BufferTooSmallResult;
            }
            // Answer works with a signed size, so a larger unsigned one is capped instead of
            // turning negative.
            std::int32_t inOut = static_cast<std::int32_t>(std::min<std::uint32_t>(*size, 0x7FFFFFFF));
            const std::int32_t result = Answer("userdata.154." + std::to_string(ref), slot.name, buffer, &inOut);
            *size = static_cast<std::uint32_t>(inOut);
            return result;
        }
    }
    return Failed;
}

// ------------------------------------------------------------------ install aide

namespace {

// Each copy holds an exclusive lock on its staging file while it writes it,
// so a staging file nobody holds is a killed copy's: it goes before the next
// copy into the folder.
void RemoveAbandonedCopies(const fs::path& staging) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(staging, error)) {
        // Opening must neither hang nor leave the folder: without O_NONBLOCK a named pipe would
        // wait for a writer, and O_NOFOLLOW refuses a symbolic link.
        const int file = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (file < 0) {
            continue;
        }
        // The lock is only tried. If it is refused, a copy is still writing the file, and it
        // stays. The lock belongs to the open file, so this also holds for a copy in the same
        // process.
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(entry.path().c_str());
        }
        ::close(file);
    }
}

// A staging file of its own, made and held; -1 with errno on failure.
int NewStagingFile(const fs::path& staging, std::string& temporary) {
    for (;;) {
        // mkostemp writes the chosen name over the X characters, so the pattern is built again on
        // each round.
        temporary = (staging / "queue-XXXXXX").string();
        const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (out < 0) {
            return -1;
        }
        struct stat info {};
        // Another copy's clearing may have taken it between its making and
        // the lock: then it is made again.
        if (::flock(out, LOCK_EX) == 0 && ::fstat(out, &info) == 0 && info.st_nlink > 0) {
            // Returned with the lock held; closing the descriptor gives it up, so the caller
            // closes it only when the file is in its final place or deleted.
            return out;
        }
        ::close(out);
    }
}

}  // namespace

// A queue copy: whole under a temporary name in the queue's staging folder,
// then renamed to its own, so a copy that fails or is cut short never waits
// in the queue. The HotSync folder's disk may be
// given a room ("hotsync.room"); a copy passing it fails as on a full disk.
std::int32_t PalmDesktop_t::Copy(const char* path, const fs::path& target) const {
    const std::optional<std::string> room = Fault("hotsync.room");
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return Failed;
    }
    const fs::path staging = target.parent_path() / StagingFolder;
    std::error_code made;
    // A folder that already exists is not an error here, so made is set only when the staging
    // folder cannot be used.
    fs::create_directory(staging, made);
    if (!made) {
        RemoveAbandonedCopies(staging);
    }
    std::string temporary;
    const int out = made ? -1 : NewStagingFile(staging, temporary);
    // Puts the folder's error where a failed NewStagingFile leaves its own, so the next line reads
    // both cases from errno.
    if (made) {
        errno = made.value();
    }
    // The room applies to each copy by itself and is not used up by earlier ones. A room that is
    // no number counts as 0, so any file with content fails. Without a room the limit is the
    // largest 64-bit value.
    int problem = out < 0 ? errno : CopyBytes(in, out, room ? Number(*room).value_or(0) : ~std::uint64_t{0});
    ::close(in);
    if (out >= 0) {
        // In place while still held: closed first, it would be a file
        // nobody holds, which a copy beside it clears.
        if (problem == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
            problem = errno;
        }
        // Reached after a failed rename too, so neither kind of failure leaves the staging file
        // behind.
        if (problem != 0) {
            ::unlink(temporary.c_str());
        }
        ::close(out);
    }
    return AnswerFor(problem);
}

// The queue folders are made below the user's folder, never the user's
// folder itself. A file taken out of the queue waits aside until one of its
// name is queued again: that one takes its place whole, or it goes back.
std::int32_t PalmDesktop_t::Enqueue(const fs::path& user, const fs::path& queue, const char* path,
                                    const std::string& key) const {
    const std::string name = BaseName(path);
    const fs::path folder = user / queue;
    const fs::path target = folder / name;
    const fs::path withdrawn = folder / WithdrawnFolder / name;
    std::error_code error;
    // symlink_status looks at the name itself, so a link pointing nowhere also counts as a waiting
    // file. This return comes before the fault and leaves a withdrawn file of that name where it
    // is.
    if (fs::exists(fs::symlink_status(target, error))) {
        return plm::FileWaitingResult;
    }
    std::int32_t result = 0;
    if (const std::optional<std::string> fault = Fault(key)) {
        result = Code(*fault);
    } else {
        // Made one level at a time, so "Install/Slot2" makes Install and then Slot2 in it. If the
        // user's folder is missing, the first step fails and nothing is created.
        fs::path made = user;
        for (const fs::path& part : queue) {
            made /= part;
            // False without an error means that the folder was already there, which is fine.
            if (!fs::create_directory(made, error) && error) {
                result = AnswerFor(error.value());
                break;
            }
        }
        if (result == 0) {
            result = Copy(path, target);
        }
    }
    // Runs after success and failure alike. Say a.prc was withdrawn and a new a.prc is queued: if
    // the copy worked the old file is deleted, and if it failed the old one is renamed back into
    // the queue.
    if (fs::exists(fs::symlink_status(withdrawn, error))) {
        if (result == 0) {
            fs::remove(withdrawn, error);
        } else {
            fs::rename(withdrawn, target, error);
        }
    }
    return result;
}

// The file is set aside, not deleted, so that a failed Enqueue of the same name can bring it back.
// It replaces an older withdrawn file of that name. The rename's error decides the result: it
// fails if the file was not queued or the folder could not be made.
std::int32_t PalmDesktop_t::Dequeue(const fs::path& queue, const char* path) const {
    const std::string name = BaseName(path);
    std::error_code error;
    fs::create_directory(queue / WithdrawnFolder, error);
    fs::rename(queue / name, queue / WithdrawnFolder / name, error);
    return error ? Failed : 0;
}

std::int32_t PalmDesktop_t::InstAideQueue(const char* user, const char* path) {
    std::uint32_t id = 0;
    // Each nonzero answer of the name lookup becomes UnknownUser, also one that comes from a
    // userdata.145 fault.
    if (UserDataGetIdFromName(user, &id) != 0) {
        return UnknownUser;
    }
    return Enqueue(GetHotSyncRoot() / FindUser(id)->subfolder, "Install", path, "instaide.103");
}

std::int32_t PalmDesktop_t::InstAideUnqueue(const char* user, const char* path) {
    std::uint32_t id = 0;
    if (UserDataGetIdFromName(user, &id) != 0) {
        return UnknownUser;
    }
    // Asked before anything moves, so a faulted call leaves the file in the queue.
    if (const std::optional<std::string> fault = Fault("instaide.106")) {
        return Code(*fault);
    }
    return Dequeue(GetHotSyncRoot() / FindUser(id)->subfolder / "Install", path);
}

std::int32_t PalmDesktop_t::InstAideQueueSlot(std::uint32_t id, std::uint32_t ref, const char* path) {
    const std::optional<PalmUser_t> user = FindUser(id);
    if (!user) {
        return UnknownUser;
    }
    // The slot's queue is a folder of its own named after the ref, for example Install/Slot2, and
    // Enqueue makes it when the first file arrives. The same file name can therefore wait in
    // several slots at once.
    return Enqueue(GetHotSyncRoot() / user->subfolder, fs::path("Install") / ("Slot" + std::to_string(ref)), path,
                   "instaide.118");
}

std::int32_t PalmDesktop_t::InstAideUnqueueSlot(std::uint32_t id, std::uint32_t ref, const char* path) {
    const std::optional<PalmUser_t> user = FindUser(id);
    if (!user) {
        return UnknownUser;
    }
    if (const std::optional<std::string> fault = Fault("instaide.119")) {
        return Code(*fault);
    }
    // Must build the same folder as InstAideQueueSlot, or the file would not be found.
    return Dequeue(GetHotSyncRoot() / user->subfolder / "Install" / ("Slot" + std::to_string(ref)), path);
}

}  // namespace pdasim
