// A registry hive file as the store finds it on disk. The text is parsed
// directly (a hive the store writes must read back as the same hive, and
// never read at all once cut short), then walked and written through the
// registry keys of the program, as the user's hive and as the machine's. A
// user hive that cannot be read whole is kept aside as it was: the program
// goes on with the lines that could be read, or with an empty hive when none
// or the file was cut. A machine hive that cannot be read whole reads as far
// as it can and refuses every write (win::RegError_t, a corrupt registry).
// Neither is ever rewritten from a damaged read.
#include "FUZZ_Support.h"

#include "WIN_Error.h"
#include "WIN_RegKey.h"
#include "impl/WIN_RegistryStore.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace impl = win::impl;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz registry: %s\n", what);
    std::abort();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The hive as a new file in its place, as a rewrite by another process
// would leave it: the store sees a new version of the file.
void PlaceHive(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string temporary = path + ".fuzz";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::filesystem::rename(temporary, path);
}

void CheckRoundTrip(const std::string& text) {
    impl::RegNode_t root;
    if (!impl::ReadHive(text, root).usable) {
        return;
    }
    const std::string written = impl::WriteHive(root, "HKEY_CURRENT_USER");
    impl::RegNode_t again;
    const impl::HiveRead_t read = impl::ReadHive(written, again);
    if (!read.usable || !read.leftOut.empty()) {
        Finding("a hive the store wrote does not read back whole");
    }
    if (impl::WriteHive(again, "HKEY_CURRENT_USER") != written) {
        Finding("a hive read back from the store's own text differs");
    }
    // Cut anywhere before its last line end, it is no hive.
    const std::size_t cut = text.size() % (written.size() - 1);
    if (impl::ReadHive(std::string_view(written).substr(0, cut), again).usable) {
        Finding("a hive the store wrote reads when cut short");
    }
}

// Every key and value below the key, as the program's settings readers
// would take them; a budget keeps one input's walk short.
void Walk(const win::RegKey_t& key, int depth, int& budget) {
    const std::uint32_t values = key.GetValueCount();
    for (std::uint32_t i = 0; i < values && budget > 0; ++i, --budget) {
        const std::wstring name = key.GetValueName(i);
        if (!key.HasValue(name)) {
            continue;
        }
        try {
            (void)key.QueryString(name);
        } catch (const win::RegError_t&) {
            // not a string: the fixed-size readers below
        }
        for (std::uint32_t size : {1u, 2u, 4u, 8u, 16u}) {
            std::uint8_t buffer[16] = {};
            try {
                key.QueryValue(name, win::RegBinary, buffer, size);
            } catch (const win::RegError_t&) {
            }
        }
        std::uint8_t dword[4] = {};
        try {
            key.QueryValue(name, win::RegDword, dword, sizeof dword);
        } catch (const win::RegError_t&) {
        }
    }
    if (depth == 8) {
        return;
    }
    const std::uint32_t subKeys = key.GetSubKeyCount();
    for (std::uint32_t i = 0; i < subKeys && budget > 0; ++i, --budget) {
        const win::RegKey_t child(key, i, win::RegKey_t::KeyReader_t());
        Walk(child, depth + 1, budget);
    }
}

// The user's hive: what cannot be read whole is kept aside as it was, and
// writing goes on in a new hive.
void CheckUserHive(const std::string& text, const impl::HiveRead_t& read) {
    const bool whole = read.usable && read.leftOut.empty();
    const std::string hive = impl::HiveFilePath(win::RegRoot_t::CurrentUser);
    const std::string aside = hive.substr(0, hive.rfind('.')) + ".unreadable-1.txt";
    std::filesystem::remove(aside);
    PlaceHive(hive, text);
    int budget = 2000;
    Walk(win::GetCurrentUserKey(), 0, budget);
    const win::RegKey_t key(win::GetCurrentUserKey(), L"Software\\Vorlix\\Fuzz");
    key.SetString(L"Written", L"after the walk");
    if (key.QueryString(L"Written") != L"after the walk") {
        Finding("a value written does not read back");
    }
    const std::vector<win::RegistrySetAside_t> setAside = win::TakeRegistrySetAside();
    if (whole != setAside.empty()) {
        Finding(whole ? "a readable user hive was set aside" : "a damaged user hive was not set aside");
    }
    if (!whole && (ReadAll(aside) != text || setAside.front().leftOutLines != read.leftOut)) {
        Finding("a damaged user hive was not kept aside as it was, with its lines left out");
    }
}

// The machine's hive, which users cannot mend: damage reads as far as it can
// and is never written over.
void CheckMachineHive(const std::string& text, const impl::HiveRead_t& read) {
    const bool readable = read.usable && read.leftOut.empty();
    const std::string hive = impl::HiveFilePath(win::RegRoot_t::LocalMachine);
    PlaceHive(hive, text);
    int budget = 2000;
    Walk(win::GetLocalMachineKey(), 0, budget);
    try {
        const win::RegKey_t key(win::GetLocalMachineKey(), L"Software\\Vorlix\\Fuzz");
        key.SetString(L"Written", L"after the walk");
        if (!readable) {
            Finding("a damaged machine hive was written");
        }
    } catch (const win::RegError_t& failure) {
        if (readable || failure.GetCode() != win::ErrorRegistryCorrupt) {
            Finding("a write to the machine hive failed otherwise than as a corrupt registry");
        }
    }
    if (!readable && ReadAll(hive) != text) {
        Finding("a damaged machine hive was rewritten");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Bytes(data, size);
    CheckRoundTrip(text);
    impl::RegNode_t parsed;
    const impl::HiveRead_t read = impl::ReadHive(text, parsed);
    CheckUserHive(text, read);
    CheckMachineHive(text, read);
    return 0;
}
