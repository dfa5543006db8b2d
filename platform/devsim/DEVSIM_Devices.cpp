// unity: alone (file-local names that another source of its target defines too)
#include "DEVSIM_Devices.h"

#include "DEVSIM_CardStore.h"
#include "DEVSIM_FolderChanges.h"
#include "GLO_Exception.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace devsim {

namespace fs = std::filesystem;

namespace {

// Copy step for raw and NOR transfers, where no spare bytes have to be skipped and page borders do
// not matter.
constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void Fail(const std::string& text) { throw glo::Exception_t(__FILE__, __LINE__, text, std::string()); }

// Turns a name into a path only after the character check, which admits neither dots nor slashes,
// so a name such as "../x" ends in an exception instead of reaching outside the device folder. The
// other functions here that take a name pass through it, directly or by way of GetProgrammer.
fs::path CheckedEntryPath(const std::string& name) {
    if (!IsValidEntryName(name)) {
        Fail("\"" + name + "\" is not a device name (letters, digits, \"-\" and \"_\")");
    }
    return EntryPath(name);
}

}  // namespace

void CreateProgrammer(const std::string& name, const ProgrammerEntry_t& entry, bool replace) {
    const fs::path path = CheckedEntryPath(name);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (!replace && fs::exists(path)) {
        Fail("The device " + name + " exists already");
    }
    // The blank card first, so that the entry never names someone else's contents.
    fs::remove(CardFilePath(path), error);
    fs::remove(TraceFilePath(path), error);
    CardStore_t blank(CardFilePath(path), entry.card.RawSize());
    // Written last, so a reader that finds the entry also finds its card file in place. WriteEntry
    // announces the folder change, which is why no announcement follows here.
    WriteEntry(path, entry);
}

bool RemoveDevice(const std::string& name) {
    const fs::path path = CheckedEntryPath(name);
    std::error_code error;
    // The entry goes first and alone decides the result; a missing card or trace file is no
    // failure.
    const bool existed = fs::remove(path, error);
    fs::remove(CardFilePath(path), error);
    fs::remove(TraceFilePath(path), error);
    FolderChanges_t::Announce(path.parent_path());
    return existed;
}

std::vector<std::string> ListDevices() {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(DeviceDirectory(), error)) {
        const std::string name = item.path().filename().string();
        // The name check also drops the companions of an entry, since "prog1.card", "prog1.trace"
        // and a temporary file all contain a dot.
        if (IsValidEntryName(name) && item.is_regular_file(error)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

ProgrammerEntry_t GetProgrammer(const std::string& name) {
    std::optional<ProgrammerEntry_t> entry = ReadEntry(CheckedEntryPath(name));
    if (!entry) {
        Fail("There is no device " + name + " in " + DeviceDirectory().string());
    }
    return *entry;
}

void SetProgrammer(const std::string& name, const ProgrammerEntry_t& entry) {
    // Called for its exception: a missing or malformed entry stops the change here, so this
    // function replaces entries but does not create them.
    GetProgrammer(name);
    WriteEntry(CheckedEntryPath(name), entry);
}

void DumpCard(const std::string& name, const fs::path& file, bool raw, std::optional<std::uint64_t> length) {
    const ProgrammerEntry_t entry = GetProgrammer(name);
    const Card_t& card = entry.card;
    const CardStore_t store(CardFilePath(EntryPath(name)), card.RawSize());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        Fail("Cannot create " + file.string());
    }
    // Raw: one piece; data: page by page without the spare bytes.
    const std::uint64_t total = std::min(raw ? card.RawSize() : card.DataSize(), length.value_or(UINT64_MAX));
    const std::uint64_t piece = raw || card.chip.IsNor() ? kChunk : card.chip.PageSize();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
    for (std::uint64_t at = 0; at < total; at += piece) {
        const std::size_t n = static_cast<std::size_t>(std::min(piece, total - at));
        // In a NAND data copy each step starts a page, and RawOffset skips the spare bytes of the
        // pages before it: with 2048-byte pages and 64 spare bytes, data address 4096 is read from
        // raw offset 2 * 2112 = 4224. The last step is shorter when length ends inside a page.
        store.Read(raw ? at : card.chip.RawOffset(at), buffer.data(), n);
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
    }
    out.flush();
    if (!out) {
        Fail("Cannot write " + file.string());
    }
}

void LoadCard(const std::string& name, const fs::path& file, std::uint64_t offset, bool raw) {
    const ProgrammerEntry_t entry = GetProgrammer(name);
    const Card_t& card = entry.card;
    CardStore_t store(CardFilePath(EntryPath(name)), card.RawSize());
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Fail("Cannot open " + file.string());
    }
    // Data addresses go page by page so that each page's spare bytes stay as they are.
    const std::uint64_t piece = raw || card.chip.IsNor() ? kChunk : card.chip.PageSize();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
    std::uint64_t at = offset;
    // RawOffset is applied once per piece, so a piece that began inside a page would run on into
    // that page's spare bytes.
    if (!raw && !card.chip.IsNor() && offset % piece != 0) {
        Fail("A data address of a NAND card must start a page");
    }
    while (in) {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        // A short last read ends the loop after its bytes are stored; a file that is an exact
        // multiple of the piece, or empty, gives a final read of zero bytes instead.
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (n == 0) {
            break;
        }
        store.Load(raw ? at : card.chip.RawOffset(at), buffer.data(), n);
        at += n;
    }
    // A simulator that holds the card measures its file again.
    FolderChanges_t::Announce(EntryPath(name).parent_path());
}

}  // namespace devsim
