// What the host path conversion check finds (the lines marked "found") and
// what it leaves. Read by the check only, never built.

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

std::string Native(const std::wstring& path);

void Sample(const std::filesystem::path& path, dirent* entry, char** argv, const std::string& device) {
    std::string made = "/tmp/build-XXXXXX";
    ::mkdtemp(made.data());
    const std::wstring a = glo::NarrowToWide(made, glo::Utf8CodePage, false);                  // found
    const std::wstring b = glo::NarrowToWide(path.string(), glo::Utf8CodePage, false);         // found
    const std::wstring c = glo::NarrowToWide(entry->d_name, glo::Utf8CodePage, false);         // found
    const std::wstring d = glo::NarrowToWide(std::getenv("TMPDIR"), glo::Utf8CodePage, false);  // found
    const std::wstring e = glo::NarrowToWide(argv[1], glo::Utf8CodePage, false);               // found
    char resolved[4096];
    ::realpath("x", resolved);
    const std::wstring f = glo::NarrowToWide(resolved, glo::Utf8CodePage, false);              // found
    const std::string home = Native(L"~");
    const std::wstring g = glo::NarrowToWide(std::string_view(home), glo::Utf8CodePage, false);  // found
    const std::wstring h = glo::NarrowToWide(made, glo::Utf8CodePage, true);                    // found
    const std::wstring l = glo::NarrowToWide(::getcwd(nullptr, 0), glo::Utf8CodePage, true);     // found
    // Left: other code pages, texts that are no paths, and leniently the
    // command line and the parts of a path, which are shown.
    const std::wstring i = glo::NarrowToWide(path.string(), 1252, false);
    const std::wstring j = glo::NarrowToWide(device, glo::Utf8CodePage, false);
    const std::wstring k = win::WidePath(made);
    const std::wstring m = glo::NarrowToWide(argv[0], glo::Utf8CodePage, true);
    const std::wstring n = glo::NarrowToWide(path.filename().string(), glo::Utf8CodePage, true);
}

// A folder kept from a text the file reads, and a decoder of the file's own.
std::wstring Widen(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

void Kept(const std::string& line, const std::string& target) {
    std::wstring root = glo::NarrowToWide(line, glo::Utf8CodePage, true);  // found
    std::wstring folder = Widen(target);                                   // found
    // Left: the path of an address, a text that is no path.
    const std::wstring path = glo::NarrowToWide(line, glo::Utf8CodePage, true);
    const std::wstring label = Widen(line);
}

std::string Native(const std::wstring& path) { return glo::WideToNarrow(path, glo::Utf8CodePage); }  // found

void Narrowings(const std::wstring& wide) {
    const int file = ::open(glo::WideToNarrow(wide, glo::Utf8CodePage).c_str(), O_RDONLY);  // found
    const std::filesystem::path made = glo::WideToNarrow(wide, glo::Utf8CodePage);          // found
    const std::string folder = glo::WideToNarrow(wide, glo::Utf8CodePage);                  // found
    // Left: texts that are no paths, paths through win::HostPath, other code pages.
    const std::string message = glo::WideToNarrow(wide, glo::Utf8CodePage);
    std::fprintf(stderr, "%s\n", glo::WideToNarrow(wide, glo::Utf8CodePage).c_str());
    const std::string kept = win::HostPath(wide).string();
    const std::string latin = glo::WideToNarrow(wide, 1252);
}
