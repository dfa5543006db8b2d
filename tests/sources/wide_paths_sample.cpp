// What the wide path check finds (the lines marked "found") and what it
// leaves. Read by the check only, never built.

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

std::wstring Folder();
std::string NarrowFolder();

void Sample(const std::wstring& wide, const std::string& narrow, const fs::path& path) {
    const fs::path made(wide);                      // found
    const std::filesystem::path called = Folder();  // found
    const fs::path appended = path / L"name";       // found
    const std::wstring back = path.wstring();       // found
    const std::wstring generic = path.generic_wstring();  // found
    fs::remove(wide);                               // found
    const fs::path plain = fs::path(narrow) / "name";
    fs::remove(NarrowFolder());
    const fs::path converted = win::HostPath(wide) / win::HostPath(Folder());
    const double half = 1.0 / 2;
}
