/*
 * Finds the resource table of a module and reads texts out of it. TableOf picks the table linked
 * into the program or the one a library exports, and FindResource searches it by number and type.
 * MergedStrings hands each string table resource to ParseStringTable, which cuts it into lines;
 * ParseLine takes the number and Unescape the text, and all of them fill one map.
 */
#include "impl/WIN_ResourceTables.h"

#include "GLO_String.h"
#include "WIN_BuildInfo.h"
#include "WIN_Utilities.h"

#include <dlfcn.h>

#include <cstring>

// The program's own table is defined by the object that skyferry_resources
// generates for an executable. A weak reference, so that a program without
// resources (a tool, a benchmark) still links and simply has none.
extern "C" {
extern const win_ResourceTable SkyferryProgramResourceTable __attribute__((weak));
}

namespace win::impl {

namespace {

// Names and texts alternate, so kProgramVersionInfo halves the element count: 16 pointers are 8
// strings.
const char* const kProgramStrings[] = {
    "ProductName",    WIN_PRODUCT_NAME,     //
    "InternalName",   WIN_INTERNAL_NAME,    //
    "PartNumber",     WIN_PART_NUMBER,      //
    "BetaEmail",      WIN_BETA_EMAIL,       //
    "ClassNameGuid",  WIN_CLASS_NAME_GUID,  //
    "BuildType",      WIN_BUILD_TYPE,       //
    "LegalCopyright", WIN_LEGAL_COPYRIGHT,  //
    "FileVersion",    WIN_FILE_VERSION,     //
};

const win_VersionInfo kProgramVersionInfo = {
    {WIN_VERSION_MAJOR, WIN_VERSION_MINOR, WIN_VERSION_BUILD, WIN_VERSION_PRIVATE},
    1033,  // English (United States)
    1200,  // Unicode
    sizeof kProgramStrings / sizeof kProgramStrings[0] / 2,
    kProgramStrings,
};

// Its count of 0 keeps the loops below off the null pointer, while the version information is
// still there.
const win_ResourceTable kNoResources = {WIN_RESOURCE_TABLE_LAYOUT, &kProgramVersionInfo, 0, nullptr};

void AppendUtf8(std::string& out, char32_t c) {
    out += glo::WideToNarrow(std::wstring(1, static_cast<wchar_t>(c)), glo::Utf8CodePage);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// \uXXXX at text[i] ('\\' at i); the count of characters used, 0 when malformed.
std::size_t UnicodeEscape(std::string_view text, std::size_t i, char32_t& c) {
    if (i + 6 > text.size()) {
        return 0;
    }
    c = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int digit = HexValue(text[k]);
        if (digit < 0) {
            return 0;
        }
        c = c * 16 + static_cast<char32_t>(digit);
    }
    return 6;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied like any other
        // character.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        char32_t c = 0;
        switch (next) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case 'u':
            if (std::size_t used = UnicodeEscape(text, i, c); used != 0) {
                AppendUtf8(out, c);
                // An escape uses 6 characters: 5 are added here and the loop adds the last, so the
                // ++i after the switch must be skipped.
                i += used - 1;
                continue;
            }
            // Only the backslash goes out now; the next round copies the "u" and what follows as
            // plain text.
            out += '\\';
            continue;
        default: out += '\\'; continue;
        }
        ++i;
    }
    return out;
}

void ParseLine(std::string_view line, StringTable_t& into) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const std::size_t tab = line.find('\t');
    // A line without a tab, or with nothing before it, has no number and is passed over like a
    // comment.
    if (line.empty() || line[0] == '#' || tab == 0 || tab == std::string_view::npos) {
        return;
    }
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < tab; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return;
        }
        number = number * 10 + static_cast<std::uint32_t>(line[i] - '0');
    }
    // The text starts after the first tab, so further tabs belong to it. emplace leaves an entry
    // that is already there alone, which is how the first text of a number wins.
    into.emplace(number, glo::NarrowToWide(Unescape(line.substr(tab + 1)), glo::Utf8CodePage, true));
}

}  // namespace

const win_VersionInfo& ProgramVersionInfo() { return kProgramVersionInfo; }

const win_ResourceTable* TableOf(ModuleHandle_t module) {
    if (module == GetProgramModule()) {
        // The address of a weak symbol that nothing defines is null, hence the test of an address.
        const win_ResourceTable* own = &SkyferryProgramResourceTable;
        return own != nullptr ? own : &kNoResources;
    }
    auto function = reinterpret_cast<win_ResourceTableFunction>(::dlsym(module, WIN_RESOURCE_TABLE_FUNCTION));
    const win_ResourceTable* table = function != nullptr ? function() : nullptr;
    // The layout is compared before the caller gets the table, because one laid out differently
    // cannot be read through these structures.
    return table != nullptr && table->layout == WIN_RESOURCE_TABLE_LAYOUT ? table : nullptr;
}

const win_Resource* FindResource(const win_ResourceTable& table, std::uint32_t number, std::string_view type) {
    for (std::size_t i = 0; i < table.count; ++i) {
        const win_Resource& resource = table.resources[i];
        if (resource.number == number && type == resource.type) {
            return &resource;
        }
    }
    return nullptr;
}

void ParseStringTable(std::string_view text, StringTable_t& into) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        ParseLine(text.substr(0, end), into);
        // A last line without a line break is still read: find gives npos, substr takes the rest,
        // and the text is then emptied, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

StringTable_t MergedStrings(const win_ResourceTable& table) {
    StringTable_t strings;
    for (std::size_t i = 0; i < table.count; ++i) {
        const win_Resource& resource = table.resources[i];
        if (std::strcmp(resource.type, WIN_STRING_TABLE_TYPE) == 0) {
            // Resources are read in table order, so when two string tables hold the same number
            // the earlier one's text stays.
            ParseStringTable(std::string_view(reinterpret_cast<const char*>(resource.data), resource.size), strings);
        }
    }
    return strings;
}

}  // namespace win::impl
