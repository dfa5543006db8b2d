// unity: alone (file-local names that another source of its target defines too)
#include "PDASIM_Phones.h"

#include "GLO_String.h"
#include "PDASIM_PocketPc.h"
#include "WIN_HostPath.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace pdasim {

namespace {

// Plays a phone library from folders on disk: a folder below PhonesFolder() is a phone, named by
// its serial number, with its memory card in "card" and small text files beside it for its name,
// free space, held files and faults. These are read anew on each call, so an edit shows at the
// next one. OpenFileSystem ties a handle to a serial number; the file calls turn the handle back
// into it through PhoneOf, look for a requested fault, and only then touch the card. Connections,
// listeners and the init state live in memory under m_mutex. ScopedPhones_t gives a test its own
// folder and writes the files the calls read.
constexpr sym::Result_t Failure = 0x80004005u;
constexpr sym::Result_t InvalidArgument = 0x80070057u;
// A read's worth of data between two progress calls: with full reads, a file of 2.5 MiB is
// reported at 0, 1, 2 and 2.5 MiB.
constexpr std::size_t CopyChunk = 1 << 20;

std::string Utf8(const std::wstring& text) { return win::HostPath(text).string(); }

// A missing file gives no lines, which the callers take as "not set"; blank lines are dropped.
std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A fault of the key in the file: its result code (hex or decimal).
std::optional<sym::Result_t> Fault(const fs::path& faults, const std::string& key) {
    for (const std::string& line : Lines(faults)) {
        const std::size_t tab = line.find('\t');
        // The whole text before the tab must equal the key, so "init" does not match a line for
        // "init.first". The first matching line wins.
        if (tab != std::string::npos && line.compare(0, tab, key) == 0) {
            // Base 0 lets the prefix decide: "0x10" is 16, "10" is ten, but "010" is octal 8. Text
            // that is no number gives 0.
            return static_cast<sym::Result_t>(std::strtoul(line.c_str() + tab + 1, nullptr, 0));
        }
    }
    return std::nullopt;
}

// Faults of one phone; those of library-wide calls are in a "faults" file directly in
// PhonesFolder().
std::optional<sym::Result_t> PhoneFault(const std::wstring& serial, const std::string& key) {
    return Fault(PhoneFolder(serial) / "faults", key);
}

// Serial numbers are folder names: one component, never a way out.
bool IsPlainName(const std::wstring& name) {
    // Both separators are refused, since a backslash divides phone paths and a slash divides host
    // paths. File and folder names from callers pass through here too.
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring::npos;
}

std::vector<fs::path> PhoneFolders() {
    std::vector<fs::path> phones;
    std::error_code error;
    // With the error code, a missing phones folder gives an empty list instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(PhonesFolder(), error)) {
        if (entry.is_directory()) {
            phones.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting gives the phones the same order in each listing.
    std::sort(phones.begin(), phones.end());
    return phones;
}

// A phone path ("\\E:\a\b") as a path below the card folder; none for
// another drive or a component that would leave the card.
std::optional<fs::path> OnCard(const std::wstring& serial, const std::wstring& phonePath) {
    if (phonePath.size() < 4 || phonePath.compare(0, 2, L"\\\\") != 0 || (phonePath[2] != L'E' && phonePath[2] != L'e') ||
        phonePath[3] != L':') {
        return std::nullopt;
    }
    // Past the four characters of the drive, "\a\b" splits into "", "a" and "b" and becomes
    // card/a/b. The bare drive gives the card folder itself. Whether the path exists is left to
    // the caller.
    fs::path path = PhoneCard(serial);
    std::wstringstream rest(phonePath.substr(4));
    for (std::wstring part; std::getline(rest, part, L'\\');) {
        // Leading and doubled backslashes give empty parts, which add nothing to the path.
        if (part.empty()) {
            continue;
        }
        // Tested part by part, so ".." is refused anywhere in the path, even where the result
        // would still lie on the card.
        if (!IsPlainName(part)) {
            return std::nullopt;
        }
        path /= Utf8(part);
    }
    return path;
}

// The "held" file lists paths relative to the card, with forward slashes. The comparison is on
// text alone: "a/./b" matches a/b, but a difference in case does not match.
bool IsHeld(const std::wstring& serial, const fs::path& file) {
    const fs::path relative = file.lexically_relative(PhoneCard(serial));
    for (const std::string& line : Lines(PhoneFolder(serial) / "held")) {
        if (fs::path(line).lexically_normal() == relative) {
            return true;
        }
    }
    return false;
}

// Low byte first, whatever the host's byte order: 0x1234 at offset 16 in 4 bytes gives 34 12 00
// 00. Higher bits that do not fit are dropped, so callers clamp first; offset plus bytes must lie
// within the record.
void PutLittleEndian(sym::Record_t& record, std::size_t offset, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        record[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Sole owner of a descriptor, closed on every way out of a scope. A failed open is kept as a
// negative number, which the caller tests with Get().
class Fd_t {
public:
    Fd_t(const fs::path& path, int flags) : m_fd(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    explicit Fd_t(int fd) : m_fd(fd) {}
    ~Fd_t() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd_t(const Fd_t&) = delete;
    Fd_t& operator=(const Fd_t&) = delete;
    int Get() const { return m_fd; }
    // Reports a failing close, which the destructor would swallow. The member is cleared first so
    // that the destructor does not close the same number again.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// write may take fewer bytes than asked, hence the loop. Zero counts as failure, as it would
// otherwise repeat forever.
bool WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

fs::path PhonesFolder() { return PocketPcFolder().parent_path() / "phones"; }

fs::path PhoneFolder(const std::wstring& serial) { return PhonesFolder() / Utf8(serial); }

fs::path PhoneCard(const std::wstring& serial) { return PhoneFolder(serial) / "card"; }

// ------------------------------------------------------------ library calls

bool Phones_t::IsLoadable() { return fs::is_directory(PhonesFolder()); }

sym::Result_t Phones_t::InitializeApi(std::uint32_t version, const std::wstring& application,
                                      std::uint32_t reserved) {
    const std::lock_guard lock(m_mutex);
    // Counted before the arguments are checked, so refused calls count too.
    ++m_initCount;
    if (version != 11 || application != L"Nokia" || reserved != 0) {
        return InvalidArgument;
    }
    const fs::path faults = PhonesFolder() / "faults";
    // "init.first" fails one call per Phones_t object, the first with valid arguments that finds
    // the fault; later calls fall through to "init", which fails for as long as it is set.
    if (const auto once = Fault(faults, "init.first"); once && !m_firstInitFailed) {
        m_firstInitFailed = true;
        return *once;
    }
    return Fault(faults, "init").value_or(sym::ConOk);
}

sym::Result_t Phones_t::UninitializeApi(std::uint32_t reserved) { return reserved == 0 ? sym::ConOk : InvalidArgument; }

sym::Result_t Phones_t::OpenDeviceManagement(std::uint32_t& handle) {
    // The same handle each time, set even when a fault is answered; the other device calls do not
    // check it.
    handle = 0x444d;
    return Fault(PhonesFolder() / "faults", "devices").value_or(sym::ConOk);
}

sym::Result_t Phones_t::CloseDeviceManagement(std::uint32_t) { return sym::ConOk; }

sym::Result_t Phones_t::GetDeviceCount(std::uint32_t, std::uint32_t& count) {
    count = static_cast<std::uint32_t>(PhoneFolders().size());
    return Fault(PhonesFolder() / "faults", "count").value_or(sym::ConOk);
}

sym::Result_t Phones_t::GetDevices(std::uint32_t, std::uint32_t& count, std::vector<sym::DeviceEntry_t>& entries) {
    const std::vector<fs::path> phones = PhoneFolders();
    // A phone that came after the count is not reported.
    count = static_cast<std::uint32_t>(std::min<std::size_t>({count, phones.size(), entries.size()}));
    // The count is now the least of what was asked, what is there and what the entries hold: room
    // for 3 with 2 phones fills two entries and leaves the third untouched.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::vector<std::string> name = Lines(phones[i] / "name");
        entries[i].serialNumber = glo::NarrowToWide(phones[i].filename().string(), glo::Utf8CodePage, true);
        entries[i].friendlyName = name.empty() ? std::wstring() : glo::NarrowToWide(name[0], glo::Utf8CodePage, true);
    }
    return sym::ConOk;
}

sym::Result_t Phones_t::FreeDevices(std::uint32_t, std::vector<sym::DeviceEntry_t>& entries) {
    entries.clear();
    return sym::ConOk;
}

sym::Result_t Phones_t::OpenFileSystem(const std::wstring& serialNumber, std::uint32_t& media, std::uint32_t& handle,
                                       std::uint32_t& deviceId) {
    if (media != 1 || deviceId != 0) {
        return InvalidArgument;
    }
    // The serial number is checked before a path is built from it. Only numbers that pass reach
    // m_connections, so the other calls can use what PhoneOf returns without checking again.
    if (!IsPlainName(serialNumber) || !fs::is_directory(PhoneFolder(serialNumber))) {
        return Failure;
    }
    if (const auto fault = PhoneFault(serialNumber, "open")) {
        return *fault;
    }
    const std::lock_guard lock(m_mutex);
    // A phone opened twice gets two handles, each to be closed by itself.
    handle = ++m_nextHandle;
    m_connections[handle] = serialNumber;
    return sym::ConOk;
}

sym::Result_t Phones_t::CloseFileSystem(std::uint32_t handle) {
    const std::lock_guard lock(m_mutex);
    // A second close of the same handle fails. A listener registered under it stays until
    // StopListening.
    return m_connections.erase(handle) == 1 ? sym::ConOk : Failure;
}

// An empty answer means an unknown handle, which is unambiguous because OpenFileSystem refuses an
// empty serial number. It takes m_mutex itself, so callers use it before they lock.
std::wstring Phones_t::PhoneOf(std::uint32_t handle) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(handle);
    return found == m_connections.end() ? std::wstring() : found->second;
}

sym::Result_t Phones_t::GetMemoryInfo(std::uint32_t handle, const std::wstring& memoryType, sym::Record_t& record) {
    const std::wstring serial = PhoneOf(handle);
    if (serial.empty() || memoryType != L"MMC") {
        return Failure;
    }
    if (const auto fault = PhoneFault(serial, "memory")) {
        return *fault;
    }
    const fs::path card = PhoneCard(serial);
    if (!fs::is_directory(card)) {
        return Failure;
    }
    std::uint64_t free = 0;
    // A "free" file overrides the real disk, so a test can make the card as full as it likes.
    if (const std::vector<std::string> set = Lines(PhoneFolder(serial) / "free"); !set.empty()) {
        free = std::strtoull(set[0].c_str(), nullptr, 10);
    } else {
        struct statvfs info {};
        if (::statvfs(card.c_str(), &info) != 0) {
            return Failure;
        }
        // Blocks open to ordinary users times the block size, widened to 64 bits before the
        // multiplication: 1000 blocks of 4096 bytes are 4096000.
        free = std::uint64_t{info.f_bavail} * info.f_frsize;
    }
    record.fill(0);
    PutLittleEndian(record, 0, free, 8);
    return sym::ConOk;
}

sym::Result_t Phones_t::CreateFolder(std::uint32_t handle, const std::wstring& name, const std::wstring& parentPath) {
    const std::wstring serial = PhoneOf(handle);
    if (serial.empty()) {
        return Failure;
    }
    if (const auto fault = PhoneFault(serial, "mkdir")) {
        return *fault;
    }
    const std::optional<fs::path> parent = OnCard(serial, parentPath);
    // A path off the card is an invalid argument here, while a missing parent on the card is "path
    // not found"; only one level is created per call.
    if (!parent || !IsPlainName(name)) {
        return InvalidArgument;
    }
    if (!fs::is_directory(*parent)) {
        return sym::ConPathNotFound;
    }
    const fs::path folder = *parent / Utf8(name);
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return sym::ConFolderExists;
    }
    // A regular file of that name also ends here, as Failure rather than ConFolderExists.
    return fs::create_directory(folder, error) ? sym::ConOk : Failure;
}

sym::Result_t Phones_t::GetFileInfo(std::uint32_t handle, sym::Record_t& record, const std::wstring& name,
                                    const std::wstring& folderPath) {
    const std::wstring serial = PhoneOf(handle);
    if (serial.empty()) {
        return Failure;
    }
    if (const auto fault = PhoneFault(serial, "info")) {
        return *fault;
    }
    const std::optional<fs::path> folder = OnCard(serial, folderPath);
    if (!folder || !fs::is_directory(*folder)) {
        return sym::ConPathNotFound;
    }
    if (!name.empty() && !IsPlainName(name)) {
        return sym::ConNotFound;
    }
    // An empty name asks about the folder itself.
    const fs::path file = name.empty() ? *folder : *folder / Utf8(name);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status)) {
        return sym::ConNotFound;
    }
    record.fill(0);
    if (fs::is_regular_file(status)) {
        // The field has 4 bytes, so a file of 5 GiB reads as 0xFFFFFFFF instead of wrapping to 1
        // GiB. Folders succeed with a record of zeros.
        PutLittleEndian(record, 16, std::min<std::uintmax_t>(fs::file_size(file, error), 0xFFFFFFFFu), 4);
    }
    return sym::ConOk;
}

sym::Result_t Phones_t::CopyFile(std::uint32_t handle, std::uint32_t options, const std::wstring& name,
                                 const std::wstring& source, const std::wstring& target) {
    const std::wstring serial = PhoneOf(handle);
    if (serial.empty()) {
        return Failure;
    }
    if (const auto fault = PhoneFault(serial, "copy")) {
        return *fault;
    }
    if (!IsPlainName(name)) {
        return InvalidArgument;
    }
    // The two directions read their paths differently: to the phone, source is the complete host
    // file and target a card folder; from the phone, source is the card folder that holds name.
    if (options == sym::CopyToPhoneOptions) {
        const std::optional<fs::path> folder = OnCard(serial, target);
        if (!folder || !fs::is_directory(*folder)) {
            return sym::ConPathNotFound;
        }
        const fs::path to = *folder / Utf8(name);
        // Held files refuse only to be overwritten; copying them from the phone still works.
        if (IsHeld(serial, to)) {
            return sym::ConFileInUse;
        }
        return Copy(fs::path(Utf8(source)), to, handle, name);
    }
    if (options == sym::CopyFromPhoneOptions) {
        const std::optional<fs::path> folder = OnCard(serial, source);
        if (!folder || !fs::is_regular_file(*folder / Utf8(name))) {
            return sym::ConNotFound;
        }
        fs::path to(Utf8(target));
        // A target that is no existing folder is taken as the full path of the new file.
        if (fs::is_directory(to)) {
            to /= Utf8(name);
        }
        return Copy(*folder / Utf8(name), to, handle, name);
    }
    return InvalidArgument;
}

// The copy lands beside its target and takes its place only when whole: a
// stopped or failed copy leaves the old file as it was.
sym::Result_t Phones_t::Copy(const fs::path& from, const fs::path& to, std::uint32_t handle,
                             const std::wstring& name) {
    // Looked up under the lock but called without it, so a callback may call back into this
    // object. The listener must stay alive until the copy ends.
    sym::FileNotifyIntf_t* listener = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_listeners.find(handle);
        listener = found == m_listeners.end() ? nullptr : found->second;
    }
    // The listener's answer steers the copy: anything but ConOk stops it and becomes its result.
    const auto notify = [&](std::uint64_t done) {
        return listener == nullptr
                   ? sym::ConOk
                   : listener->OnFileOperationNotify(1, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(done, 0xFFFFFFFFu)), name);
    };
    Fd_t in(from, O_RDONLY);
    if (in.Get() < 0) {
        return sym::ConNotFound;
    }
    // A short name of its own: the target's name may take all 255 bytes.
    std::string partial = (to.parent_path() / ".pdasim-part-XXXXXX").string();
    // Created in the target's folder so that the rename stays within one file system and replaces
    // the old file in one step.
    Fd_t out(::mkostemp(partial.data(), O_CLOEXEC));
    if (out.Get() < 0) {
        return Failure;
    }
    // mkostemp creates the file for its owner alone, hence the wider mode. The report of 0 bytes
    // comes before any data, so even an empty file is announced and can be stopped.
    sym::Result_t result = ::fchmod(out.Get(), 0644) == 0 ? notify(0) : Failure;
    std::vector<char> chunk(CopyChunk);
    std::uint64_t done = 0;
    while (result == sym::ConOk) {
        const ssize_t count = ::read(in.Get(), chunk.data(), chunk.size());
        if (count == 0) {
            break;
        }
        if (count < 0 || !WriteAll(out.Get(), chunk.data(), static_cast<std::size_t>(count))) {
            result = Failure;
            break;
        }
        done += static_cast<std::uint64_t>(count);
        result = notify(done);
    }
    // Closed in every case and before the rename, since a write error may show only here; an
    // earlier failure keeps its own code.
    if (!out.Close() && result == sym::ConOk) {
        result = Failure;
    }
    std::error_code error;
    if (result == sym::ConOk) {
        fs::rename(partial, to, error);
        if (!error) {
            return sym::ConOk;
        }
        result = Failure;
    }
    // Reached by failed and stopped copies alike; an error in the removal does not change the
    // result.
    fs::remove(partial, error);
    return result;
}

sym::Result_t Phones_t::FreeFileInfo(sym::Record_t&) { return sym::ConOk; }

sym::Result_t Phones_t::StartListening(std::uint32_t handle, sym::FileNotifyIntf_t& listener) {
    const std::wstring serial = PhoneOf(handle);
    if (serial.empty()) {
        return Failure;
    }
    if (const auto fault = PhoneFault(serial, "listen")) {
        return *fault;
    }
    const std::lock_guard lock(m_mutex);
    // One listener per handle: a second call replaces the first. Only the address is kept, so the
    // listener must live until StopListening.
    m_listeners[handle] = &listener;
    return sym::ConOk;
}

sym::Result_t Phones_t::StopListening(std::uint32_t handle, sym::FileNotifyIntf_t& listener) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_listeners.find(handle);
    // Only the listener that is registered can be taken off.
    if (found == m_listeners.end() || found->second != &listener) {
        return Failure;
    }
    m_listeners.erase(found);
    // The listener is already gone when the "unlisten" fault is answered. The serial number is
    // looked up directly because PhoneOf would take m_mutex, which is held here.
    const auto connection = m_connections.find(handle);
    if (connection != m_connections.end()) {
        if (const auto fault = PhoneFault(connection->second, "unlisten")) {
            return *fault;
        }
    }
    return sym::ConOk;
}

int Phones_t::GetInitCount() const {
    const std::lock_guard lock(m_mutex);
    return m_initCount;
}

int Phones_t::GetOpenConnections() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

int Phones_t::GetListeners() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_listeners.size());
}

Phones_t& InstalledPhones() {
    // One object for the whole process, so its handles, counts and spent "init.first" carry over
    // from one user to the next.
    static Phones_t phones;
    return phones;
}

// ------------------------------------------------------------ ScopedPhones_t

ScopedPhones_t::ScopedPhones_t() {
    std::string pattern = (fs::temp_directory_path() / "pdasim-XXXXXX").string();
    // mkdtemp writes the chosen name into pattern. On failure the environment has not been touched
    // yet.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("pdasim: cannot make a PDA folder");
    }
    m_root = pattern;
    // Copied before setenv, which may invalidate the pointer. The flag tells an empty variable
    // from an unset one, so the destructor can restore either; nested scopes must end in reverse
    // order.
    if (const char* previous = std::getenv("VORLIX_PDA_DIR"); previous != nullptr) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    ::setenv("VORLIX_PDA_DIR", m_root.c_str(), 1);
    fs::create_directories(PhonesFolder());
}

ScopedPhones_t::~ScopedPhones_t() {
    if (m_hadPrevious) {
        ::setenv("VORLIX_PDA_DIR", m_previous.c_str(), 1);
    } else {
        ::unsetenv("VORLIX_PDA_DIR");
    }
    // With the error code, a folder that cannot be removed does not throw out of the destructor.
    std::error_code error;
    fs::remove_all(m_root, error);
}

fs::path ScopedPhones_t::AddPhone(const std::wstring& serial, const std::string& name) {
    // Makes the phone's folder along with the card, so the name file has a place. The card's path
    // is returned for the caller to put files in.
    fs::create_directories(PhoneCard(serial));
    std::ofstream(PhoneFolder(serial) / "name") << name << '\n';
    return PhoneCard(serial);
}

void ScopedPhones_t::SetFree(const std::wstring& serial, std::uint64_t bytes) {
    std::ofstream(PhoneFolder(serial) / "free") << bytes << '\n';
}

void ScopedPhones_t::Hold(const std::wstring& serial, const std::string& cardPath) {
    // Appends, so held files add up. The path is relative to the card: "a/b.txt" holds
    // \\E:\a\b.txt.
    std::ofstream(PhoneFolder(serial) / "held", std::ios::app) << cardPath << '\n';
}

void ScopedPhones_t::SetFault(const std::wstring& serial, const std::string& key, const std::string& answer) {
    // An empty serial number selects the library-wide faults, such as "init" or "count"; otherwise
    // the phone's own, such as "open" or "copy".
    const fs::path file = (serial.empty() ? PhonesFolder() : PhoneFolder(serial)) / "faults";
    std::vector<std::string> kept;
    for (const std::string& line : Lines(file)) {
        // The tab belongs to the comparison, so replacing "init" leaves "init.first" alone. With
        // the old line dropped, an empty answer clears the fault.
        if (line.compare(0, key.size() + 1, key + "\t") != 0) {
            kept.push_back(line);
        }
    }
    if (!answer.empty()) {
        kept.push_back(key + "\t" + answer);
    }
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& line : kept) {
        out << line << '\n';
    }
}

}  // namespace pdasim
