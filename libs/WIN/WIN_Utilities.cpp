/*
 * Keeps one selected resource module for the whole process and answers from it: message texts by
 * number, the gaps a library leaves, and the module's file name. SetResourceModule checks the
 * candidates and stores module, table and fallback together under one mutex; every later lookup
 * reads that record and asserts that a selection was made. ResourceString_t takes its text from a
 * merged table built on the first request. ApplicationInfo_t stands apart: it reads the program's
 * own version information and build stamps, whichever module is selected.
 */
#include "WIN_Utilities.h"

#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"
#include "WIN_Locale.h"
#include "impl/WIN_ResourceTables.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace win {

namespace {

// The selected resource module with its table and the table that fills its
// gaps; the merged message texts are read from the tables when first asked
// for.
struct ResourceModule_t {
    ModuleHandle_t module = nullptr;
    // Both table pointers are non-null once a module is selected, since SetResourceModule refuses
    // a selection that lacks either; the code below dereferences them on that ground.
    const win_ResourceTable* table = nullptr;
    const win_ResourceTable* fallback = nullptr;
    // Null until the first text is asked for. Shared, so that a caller still reading keeps its
    // table when another selection replaces this record.
    std::shared_ptr<const impl::StringTable_t> strings;
};

std::mutex g_resourceLock;
ResourceModule_t g_resource;

void Select(ModuleHandle_t module, const win_ResourceTable* table, const win_ResourceTable* fallback) {
    std::lock_guard<std::mutex> lock(g_resourceLock);
    // Replacing the whole record also drops the merged texts of the previous module, so the next
    // request rebuilds them.
    g_resource = ResourceModule_t{module, table, fallback, nullptr};
}

// The texts of a table, with what a language library lacks (or leaves empty)
// taken from the fallback: an incomplete library still gives every text.
impl::StringTable_t TextsWithFallback(const win_ResourceTable& table, const win_ResourceTable* fallback) {
    impl::StringTable_t strings = impl::MergedStrings(table);
    // With the program's own module both pointers may name the same table, which has nothing to
    // add to itself.
    if (fallback != nullptr && fallback != &table) {
        for (auto& [number, text] : impl::MergedStrings(*fallback)) {
            // The index operator creates an empty entry for an absent number, so absent and empty
            // texts pass the same test: if the library holds 10101 as empty and lacks 10102, both
            // are filled here.
            std::wstring& mine = strings[number];
            if (mine.empty()) {
                mine = std::move(text);
            }
        }
    }
    return strings;
}

std::shared_ptr<const impl::StringTable_t> ResourceStrings() {
    GetResourceModule();  // the failed check when none is selected
    // Locked only after GetResourceModule has returned: it takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(g_resourceLock);
    // Built while the lock is held, so threads asking at the same time share one table. If
    // building throws, the pointer stays null and the next call tries again.
    if (!g_resource.strings) {
        g_resource.strings =
            std::make_shared<const impl::StringTable_t>(TextsWithFallback(*g_resource.table, g_resource.fallback));
    }
    return g_resource.strings;
}

Version_t VersionOf(const win_VersionInfo& info) {
    return Version_t(info.version[0], info.version[1], info.version[2], info.version[3]);
}

std::wstring ProgramFileName() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
        SetLastErrorFromErrno(errno);
        throw Error_t(__FILE__, __LINE__);
    }
    // readlink writes no terminating zero and answers the byte count, so the buffer is cut to it;
    // otherwise the name would carry trailing zeros.
    path.resize(static_cast<std::size_t>(length));
    return WidePath(path);
}

std::wstring Ascii(const char* text) { return glo::NarrowToWide(text, AsciiCodePage(), true); }

}  // namespace

ModuleHandle_t GetProgramModule() {
    // Opened once and never closed, so the handle can be compared with == to recognise the program
    // itself.
    static ModuleHandle_t const module = ::dlopen(nullptr, RTLD_LAZY);
    if (module == nullptr) {
        throw Error_t(__FILE__, __LINE__, ErrorModNotFound);
    }
    return module;
}

bool SetResourceModule(ModuleHandle_t module) { return SetResourceModule(module, nullptr); }

bool SetResourceModule(ModuleHandle_t module, ModuleHandle_t fallback) {
    try {
        const ModuleHandle_t program = GetProgramModule();
        // The table of a module the program may take resources from; null
        // when it may not.
        const auto accepted = [&](ModuleHandle_t candidate) -> const win_ResourceTable* {
            // The program's own table needs no version check. A null fallback ends up here too,
            // which is how the one-argument overload fills gaps from the program.
            if (candidate == nullptr || candidate == program) {
                return impl::TableOf(program);
            }
            const win_ResourceTable* table = impl::TableOf(candidate);
            return table != nullptr && table->versionInfo != nullptr &&
                           VersionOf(*table->versionInfo) == VersionOf(impl::ProgramVersionInfo())
                       ? table
                       : nullptr;
        };
        const win_ResourceTable* table = accepted(module);
        const win_ResourceTable* gaps = accepted(fallback);
        // Both must be accepted: a good module with a refused fallback is refused as well, and the
        // earlier selection stays in force.
        if (table == nullptr || gaps == nullptr) {
            return false;
        }
        // Null is stored as the program's handle, because a null module in the record means that
        // nothing was selected yet.
        Select(module == nullptr ? program : module, table, gaps);
        return true;
    } catch (const Error_t&) {
        // Only Error_t becomes a plain refusal; other exceptions reach the caller.
        return false;
    }
}

ModuleHandle_t GetResourceModule() {
    std::lock_guard<std::mutex> lock(g_resourceLock);
    GLO_ASSERT(g_resource.module != nullptr);
    return g_resource.module;
}

const win_ResourceTable* impl::FallbackTable() {
    std::lock_guard<std::mutex> lock(g_resourceLock);
    GLO_ASSERT(g_resource.module != nullptr);
    return g_resource.fallback;
}

ResourceGaps_t FindResourceGaps() {
    const win_ResourceTable* selected = impl::TableOf(GetResourceModule());
    const win_ResourceTable* own = impl::FallbackTable();
    ResourceGaps_t gaps;
    if (selected == nullptr || selected == own) {
        return gaps;
    }
    const impl::StringTable_t texts = impl::MergedStrings(*selected);
    for (const auto& [number, text] : impl::MergedStrings(*own)) {
        const auto found = texts.find(number);
        // Counts a text the fallback holds non-empty and the library lacks or holds empty. With
        // fallback texts 10 "A", 11 "" and 12 "B", and a library holding 10 "X" and 12 "", only 12
        // counts.
        gaps.texts += !text.empty() && (found == texts.end() || found->second.empty()) ? 1 : 0;
    }
    for (std::size_t i = 0; i < own->count; ++i) {
        const win_Resource& resource = own->resources[i];
        const win_Resource* theirs = impl::FindResource(*selected, resource.number, resource.type);
        // String tables are left out here because their texts were counted one by one above; other
        // resources count by number and type when absent or of size 0.
        gaps.others += std::strcmp(resource.type, WIN_STRING_TABLE_TYPE) != 0 && resource.size != 0 &&
                               (theirs == nullptr || theirs->size == 0)
                           ? 1
                           : 0;
    }
    return gaps;
}

std::wstring GetResourceModuleFileName() {
    const ModuleHandle_t module = GetResourceModule();
    // The loader's link map gives the main program an empty name, so its path has to come from
    // /proc/self/exe instead.
    if (module == GetProgramModule()) {
        return ProgramFileName();
    }
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        throw Error_t(__FILE__, __LINE__, ErrorModNotFound);
    }
    return WidePath(map->l_name);
}

// ---------------------------------------------------------- application info

const ApplicationInfo_t& ApplicationInfo_t::Get() {
    // Built on the first call, once even with several threads; if a version string is missing the
    // exception passes out and the next call builds anew.
    static const ApplicationInfo_t info = [] {
        const impl::BuildStamps_t& stamps = impl::ProgramBuildStamps();
        return ApplicationInfo_t(FileMetaData_t(ProgramFileName(), impl::ProgramVersionInfo()), stamps.date,
                                 stamps.time, Ascii(stamps.builder), Ascii(stamps.officialBuilder));
    }();
    return info;
}

ApplicationInfo_t::ApplicationInfo_t(const FileMetaData_t& metaData, const std::string& buildDate,
                                     const std::string& buildTime, const std::wstring& builder,
                                     const std::wstring& officialBuilder)
    : m_productName(metaData.GetString("ProductName")),
      m_internalName(metaData.GetString("InternalName")),
      m_version(metaData.GetVersion()),
      m_partNumber(metaData.GetString("PartNumber")),
      m_betaEmail(metaData.GetString("BetaEmail")),
      m_buildDate(Ascii(buildDate.c_str())),
      m_buildTime(Ascii(buildTime.c_str())),
      m_builder(builder),
      m_officialBuilder(officialBuilder),
      m_classNameGuid(metaData.GetString("ClassNameGuid")),
      m_buildType(metaData.GetString("BuildType")),
      m_copyright(metaData.GetString("LegalCopyright")) {}

bool ApplicationInfo_t::IsRelease() const { return m_buildType == L"Release"; }

bool ApplicationInfo_t::IsOfficialBuild() const {
    return glo::NoCaseCompare_t(UserDefaultLocale()).Equal(m_builder, m_officialBuilder);
}

std::wstring ApplicationInfo_t::GetVersionText() const {
    std::wstring text = std::to_wstring(m_version.GetMajor()) + L"." + std::to_wstring(m_version.GetMinor()) + L"." +
                        std::to_wstring(m_version.GetBuild());
    if (!IsRelease()) {
        text += L"." + std::to_wstring(m_version.GetPrivate()) + L" " + m_buildType;
    }
    return text;
}

glo::Optional_t<std::wstring> ApplicationInfo_t::GetBuildStamp() const {
    if (m_buildType == L"Internal" || m_buildType == L"Alpha") {
        return m_buildDate + L" " + m_buildTime;
    }
    return {};
}

glo::Optional_t<std::wstring> ApplicationInfo_t::GetBuilderNote() const {
    if (m_buildType == L"Internal") {
        return L"(" + m_builder + L")";
    }
    return {};
}

// ---------------------------------------------------------- resource strings

ResourceString_t::ResourceString_t(std::uint32_t number, const char* file, unsigned line) : m_number(number) {
    // Holding this reference keeps the table alive without the lock while the text is looked up
    // and copied.
    const std::shared_ptr<const impl::StringTable_t> strings = ResourceStrings();
    auto found = strings->find(number);
    // An empty text can survive the merge when the fallback has none either, so it is treated as
    // missing.
    if (found == strings->end() || found->second.empty()) {
        SetLastError(ErrorResourceNameNotFound);
        throw Error_t(file, line);
    }
    m_text = found->second;
}

std::wstring ResourceString_t::Format(const std::vector<std::wstring>& arguments, const char* file,
                                      unsigned line) const {
    return glo::Format(m_text, arguments, file, line);
}

std::wstring ResourceString_t::Format1(const std::wstring& argument, const char* file, unsigned line) const {
    return glo::Format(m_text, {argument}, file, line);
}

}  // namespace win
