// A registry hive file as the store finds it on disk. The text is parsed
// directly (a hive the store writes must read back as the same hive), then
// walked through the registry keys of the program, which must answer a
// damaged hive with win::RegError_t and never rewrite it.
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
    if (!impl::ReadHive(text, root)) {
        return;
    }
    const std::string written = impl::WriteHive(root, "HKEY_CURRENT_USER");
    impl::RegNode_t again;
    if (!impl::ReadHive(written, again)) {
        Finding("a hive the store wrote does not read back");
    }
    if (impl::WriteHive(again, "HKEY_CURRENT_USER") != written) {
        Finding("a hive read back from the store's own text differs");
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Bytes(data, size);
    CheckRoundTrip(text);

    impl::RegNode_t parsed;
    const bool readable = impl::ReadHive(text, parsed);
    const std::string hive = impl::HiveFilePath(win::RegRoot_t::CurrentUser);
    PlaceHive(hive, text);
    try {
        int budget = 2000;
        Walk(win::GetCurrentUserKey(), 0, budget);
        const win::RegKey_t key(win::GetCurrentUserKey(), L"Software\\Vorlix\\Fuzz");
        key.SetString(L"Written", L"after the walk");
        if (!readable) {
            Finding("a damaged hive was taken");
        }
        if (key.QueryString(L"Written") != L"after the walk") {
            Finding("a value written does not read back");
        }
    } catch (const win::RegError_t& failure) {
        if (readable) {
            Finding("a readable hive was refused");
        }
        if (failure.GetCode() != win::ErrorRegistryCorrupt) {
            Finding("a damaged hive gave another error than a corrupt registry");
        }
        if (ReadAll(hive) != text) {
            Finding("a damaged hive was rewritten");
        }
    }
    return 0;
}
