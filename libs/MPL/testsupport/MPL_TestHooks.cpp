// The reader's hooks for tests, fuzzers and benchmarks. The file hooks keep
// the maps library's rules (a negative read offset reads on, origin 2 counts
// back from the end, opening into a full holder answers 1, the three kinds of
// exception that must reach the reader's caller pass through); subfiles come
// from the in-memory databases of MPL_TestFiles.h.

#include "MPL_TestHooks.h"

#include "FIL_MediaUnavailable.h"
#include "GLO_MixedCase.h"
#include "GLO_String.h"
#include "MDB_pub_lib_eplt.h"
#include "MPL_TestFiles.h"
#include "WIN_Error.h"
#include "WIN_StructuredException.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<std::uint8_t> g_language{4};
// These count calls, not successes: MdbOpenMap and MdbCloseMap add one before they look at their
// argument, and a map that MdbOpenMap itself closes to make room is not counted as a close.
std::atomic<int> g_mapOpens{0};
std::atomic<int> g_mapCloses{0};

// Runs a file operation: the exceptions the reader's caller must see pass
// on, every other failure of the program becomes the hook's failure answer.
template <typename Result_t, typename Operation_t>
Result_t Guarded(Result_t failure, Operation_t operation) {
    // The first matching handler wins, so the three that rethrow stand before the one for
    // glo::Exception_t; behind it, one that derives from that class would be swallowed. Exceptions
    // outside these classes, such as std::bad_alloc, have no handler here and also leave.
    try {
        return operation();
    } catch (const glo::Assert_t&) {
        throw;
    } catch (const win::StructuredException_t&) {
        throw;
    } catch (const fil::MediaUnavailable_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        return failure;
    }
}

std::wstring AsciiName(const char* name) { return glo::CStringToWide(name, glo::AsciiCodePage); }

// ------------------------------------------------------------------ iconv

std::string IconvName(std::uint32_t codePage) {
    switch (codePage) {
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 1200: return "UTF-16LE";
    default: return "CP" + std::to_string(codePage);
    }
}

class Iconv_t {
public:
    Iconv_t(std::uint32_t to, std::uint32_t from)
        : m_cd(iconv_open(IconvName(to).c_str(), IconvName(from).c_str())) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            // The code page is unknown, as the system's conversion reports it.
            throw win::Error_t(__FILE__, __LINE__, 87);
        }
    }
    ~Iconv_t() { iconv_close(m_cd); }
    Iconv_t(const Iconv_t&) = delete;
    Iconv_t& operator=(const Iconv_t&) = delete;

    // Converts all of the input; an input unit the target cannot take is
    // skipped (skip bytes) and replaced.
    std::string Convert(const char* input, std::size_t size, std::size_t skip, const std::string& replacement) {
        std::string out;
        char* in = const_cast<char*>(input);
        std::size_t inLeft = size;
        char chunk[256];
        // skip must be at least 1, or a bad unit would be met again forever. With skip 2 and a
        // single byte left, just that byte is dropped and the loop ends; a surrogate pair the
        // target lacks is skipped half by half and leaves two replacements.
        while (inLeft > 0) {
            char* outPtr = chunk;
            std::size_t outLeft = sizeof chunk;
            const std::size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(chunk, sizeof chunk - outLeft);
            // With E2BIG the chunk is full: its bytes are saved already, iconv has moved in and
            // inLeft, and the next round goes on with an empty chunk.
            if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) {
                continue;
            }
            // An invalid or unmappable unit, or a cut one at the end.
            const std::size_t n = std::min(inLeft, skip);
            in += n;
            inLeft -= n;
            out += replacement;
        }
        return out;
    }

private:
    iconv_t m_cd;
};

// --------------------------------------------------------------- locales

std::uint32_t LocaleOf(std::uint32_t codePage) {
    switch (codePage) {
    case 932: return 1041;
    case 936: return 2052;
    case 949: return 1042;
    case 950: return 1028;
    case 1250: return 1045;
    case 1251: return 1049;
    case 1252: return 1033;
    case 1253: return 1032;
    case 1254: return 1055;
    default: return 1024;
    }
}

// Stops at the zero or at size, then fills the rest with zeros. A text of size characters or more
// leaves no terminator: "Unknown" into 4 bytes gives "Unkn".
void CopyBounded(char* buffer, std::uint32_t size, const char* text) {
    std::uint32_t i = 0;
    for (; i < size && text[i] != '\0'; ++i) {
        buffer[i] = text[i];
    }
    for (; i < size; ++i) {
        buffer[i] = '\0';
    }
}

}  // namespace

namespace mpl::test {

void SetLanguage(std::uint8_t language) { g_language = language; }

MapOpenCounts_t GetMapOpenCounts() { return MapOpenCounts_t{g_mapOpens.load(), g_mapCloses.load()}; }

void ResetMapOpenCounts() {
    g_mapOpens = 0;
    g_mapCloses = 0;
}

}  // namespace mpl::test

namespace mpl {

// ------------------------------------------------------------------- files

bool MdbFileIsOpen(fil::FilePtr_t file) { return !file.IsNull(); }

int MdbFileClose(fil::FilePtr_t* file) {
    if (file == nullptr || file->IsNull()) {
        return 1;
    }
    *file = fil::FilePtr_t();
    return 0;
}

int MdbFileRead(fil::FilePtr_t file, std::int32_t offset, void* buffer, std::uint32_t length) {
    if (file.IsNull()) {
        return 1;
    }
    return Guarded(1, [&] {
        if (offset >= 0) {
            file->Seek(static_cast<std::uint32_t>(offset));
        }
        // A short read is a failure too, although the bytes that were there are in the buffer and
        // the position has moved past them.
        return file->Read(buffer, length) == length ? 0 : 1;
    });
}

std::int32_t MdbFileSeek(fil::FilePtr_t file, std::int32_t offset, std::int32_t origin) {
    if (file.IsNull() || origin < 0 || origin > 2 || (origin != 1 && offset < 0)) {
        return -1;
    }
    return Guarded<std::int32_t>(-1, [&] {
        // The target is built in 64 bits, and one above 0x7FFFFFFF is refused because the answer
        // is a signed 32-bit position with -1 kept for failure. In a file of 1000 bytes, offset 10
        // gives 10 with origin 0 and 990 with origin 2; only origin 1 takes a negative offset.
        std::int64_t target = offset;
        if (origin == 1) {
            target += file->Tell();
        } else if (origin == 2) {
            target = std::int64_t(file->GetSize()) - offset;
        }
        if (target < 0 || target > 0x7FFFFFFF) {
            return std::int32_t(-1);
        }
        file->Seek(static_cast<std::uint32_t>(target));
        return static_cast<std::int32_t>(file->Tell());
    });
}

std::int32_t MdbFileTell(fil::FilePtr_t file) {
    if (file.IsNull()) {
        return 0;
    }
    return Guarded<std::int32_t>(0, [&] { return static_cast<std::int32_t>(file->Tell()); });
}

// Runs without Guarded, so exceptions from the file reach the caller. The pointer lasts until the
// next operation on a MemoryFile_t; at the end of such a file the answer is 0 and the window null.
int MdbFilePeek(fil::FilePtr_t file, const std::uint8_t** window, std::uint32_t* index) {
    *window = nullptr;
    if (file.IsNull()) {
        return 0;
    }
    const std::uint8_t* data = nullptr;
    const std::uint32_t n = file->GetReadWindow(data, index);
    *window = data;
    return static_cast<int>(n);
}

int MdbOpenSubfile(MapImageRef_t image, fil::FilePtr_t* file, const char* name) {
    if (file == nullptr || !file->IsNull() || name == nullptr || image.database.IsNull()) {
        return 1;
    }
    return Guarded(1, [&] {
        const std::wstring wide = AsciiName(name);
        // Asking first answers 1 for a missing name without an open, so the open hook of a
        // MapsDatabase_t does not run for it. The holder is assigned after a successful open and
        // stays empty on failure.
        if (!image.database->HasFile(wide)) {
            return 1;
        }
        *file = image.database->OpenFile(wide);
        return 0;
    });
}

int MdbOpenPlainFile(MapImageRef_t image, fil::FilePtr_t* file, const char* name) {
    if (file == nullptr || !file->IsNull() || name == nullptr) {
        return 1;
    }
    return Guarded(1, [&] {
        const MapsDatabasePtr_t folder = test::FindFolder(image.folder);
        const std::wstring wide = AsciiName(name);
        if (folder.IsNull() || !folder->HasFile(wide)) {
            return 1;
        }
        *file = folder->OpenFile(wide);
        return 0;
    });
}

bool MdbIsPackaged(const char* /*name*/, MapImageRef_t image) { return image.database->IsPackaged(); }

// A map of a set is the map named by its identifier in eight decimal
// digits ("00012345"), opened from the set's database without a sort name;
// when the set has a sort subfile and the map none, the map shares the set's.
namespace {

void CloseAttached(MDB_mdr_type* map_set) {
    // The map area comes from new in MdbOpenMap, so the set owns it. Its contents are closed
    // before the memory goes, and the null pointer makes a second call do nothing.
    if (map_set != nullptr && map_set->open_map != nullptr) {
        MDB_close_map(map_set->open_map);
        delete map_set->open_map;
        map_set->open_map = nullptr;
    }
}

}  // namespace

int MdbOpenMap(MDB_mdr_type* map_set, std::uint32_t map_number, int /*unused*/) {
    ++g_mapOpens;
    if (map_set == nullptr) {
        return 1;
    }
    // The old map goes before the new one is looked up, so when a later step fails the set has no
    // map attached.
    CloseAttached(map_set);
    std::uint32_t id = 0;
    const int rc = MDB_mdr1_read_map_id(map_set, map_number, &id);
    if (rc != MDB_OK) {
        return rc;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%08u", id);
    auto* area = new MDB_work_area_tag_type();
    if (MDB_open_map(area, name, nullptr, map_set->image) != MDB_OK) {
        delete area;
        return 1;
    }
    // Attached before the sort order is chosen, so that CloseAttached can clean up if that choice
    // fails.
    map_set->open_map = area;
    if (MdbFileIsOpen(map_set->sort.file) && !MdbFileIsOpen(area->srt.file)) {
        area->srt.file = map_set->sort.file;
        // The mask keeps the low 15 bits of the version, so 0x8003 selects version 3. An error
        // here is returned as it came, while a failed MDB_open_map above becomes 1.
        const int sorted = MDB_srt_select(&area->srt, area->lbl.sort_id, area->lbl.sort_version & 0x7FFF);
        if (sorted != MDB_OK) {
            CloseAttached(map_set);
            return sorted;
        }
    }
    return 0;
}

int MdbCloseMap(MDB_mdr_type* map_set) {
    ++g_mapCloses;
    CloseAttached(map_set);
    return 0;
}

// ---------------------------------------------------------- language, text

std::uint8_t MdbGetLanguage() { return g_language.load(); }

int MdbCharSize() { return 1; }

std::uint32_t MdbTextLength(const char* text, std::uint32_t /*code_page*/) {
    return static_cast<std::uint32_t>(std::strlen(text));
}

std::uint32_t MdbProgramCodePage() { return 1200; }

void MdbCopyText(char* target, const char* source, std::uint32_t size) {
    const std::uint32_t count = size / static_cast<std::uint32_t>(MdbCharSize());
    CopyBounded(target, count, source);
    // CopyBounded writes no terminator when the text fills the buffer, so the last place is given
    // up for one: "abcdef" with size 4 becomes "abc".
    if (count > 1) {
        target[count - 1] = '\0';
    }
}

bool MdbToNarrow(void* buffer, std::uint32_t size, std::uint32_t code_page) {
    auto* bytes = static_cast<char*>(buffer);
    // The UTF-16 text ends at its zero unit or with the buffer.
    std::uint32_t units = 0;
    // Both bytes of a unit must lie in the buffer before they are read; with size 5 at most two
    // units are looked at.
    while ((units + 1) * 2 <= size && (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0)) {
        ++units;
    }
    // The text is converted into a string of its own before the buffer is cleared, since input and
    // output share the buffer. An unknown code page throws here and leaves the buffer as it was.
    Iconv_t convert(code_page, 1200);
    const std::string narrow = convert.Convert(bytes, 2 * units, 2, "?");
    std::memset(bytes, 0, size);
    if (size > 0) {
        std::memcpy(bytes, narrow.data(), std::min<std::size_t>(narrow.size(), size - 1));
    }
    return true;
}

bool MdbToWide(void* buffer, std::uint32_t size, std::uint32_t code_page) {
    auto* bytes = static_cast<char*>(buffer);
    const std::size_t length = strnlen(bytes, size);
    Iconv_t convert(1200, code_page);
    const std::string wide = convert.Convert(bytes, length, 1, std::string("\xFD\xFF", 2));
    std::memset(bytes, 0, size);
    // Room is counted in whole units with one kept for the terminator: size 10 holds 4 units, so
    // "abcde" is cut to "abcd". Sizes below 4 leave room for none.
    const std::size_t units = size / 2 > 0 ? size / 2 - 1 : 0;
    std::memcpy(bytes, wide.data(), std::min(wide.size(), 2 * units));
    return true;
}

bool MdbAppendDirection(MDB_work_area_tag_type* work_area, const MDB_line_type* item, char* text, std::uint32_t size,
                        std::uint32_t /*unused*/) {
    return MDB_label_append_direction_letter(work_area, item, text, size) == 1;
}

bool MdbIsAlphaNumeric(std::uint8_t character, std::uint32_t code_page) {
    try {
        return glo::IsAlphaNumeric(static_cast<wchar_t>(character), LocaleOf(code_page));
    } catch (const glo::Exception_t&) {
        return false;
    }
}

void MdbToMixedCase(std::uint32_t code_page, char* text) { glo::ToMixedCase(text, LocaleOf(code_page)); }

// ------------------------------------------------------------ label texts

const char* MdbGetShieldPrefix(std::int8_t code, std::uint8_t plain) {
    // Codes 4 to 6 depend on plain: nonzero gives a single space. An unlisted code gives an empty
    // string, not null. The texts are literals, so the caller must not free them.
    switch (code) {
    case 1: return "I-";
    case 2: return "US ";
    case 3: return "HWY ";
    case 4:
    case 5:
    case 6: return plain != 0 ? " " : "HWY ";
    case 32: return "EXIT ";
    default: return "";
    }
}

// The built-in default names; no family has custom types here.
std::uint16_t MdbGetTypeLabel(const MDB_work_area_tag_type* /*work_area*/, std::uint8_t kind, std::int32_t /*type*/,
                              std::int32_t /*subtype*/, char* buffer, std::uint32_t size) {
    // Kind 0 gives the 12-character area text, so a terminator needs a size of at least 13; the
    // shorter text needs 8.
    CopyBounded(buffer, size, kind == 0 ? "Unknown Area" : "Unknown");
    return 1252;
}

}  // namespace mpl
