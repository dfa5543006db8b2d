// What the wide path check finds (the lines marked "found") and what it
// leaves. Read by the check only, never built.

#include <QString>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

std::wstring Folder();
std::string NarrowFolder();

void Sample(const std::wstring& wide, const std::string& narrow, const fs::path& path, const QString& text) {
    const fs::path made(wide);                      // found
    const std::filesystem::path called = Folder();  // found
    const fs::path appended = path / L"name";       // found
    const std::wstring back = path.wstring();       // found
    const std::wstring generic = path.generic_wstring();  // found
    fs::remove(wide);                               // found
    fs::path changed;
    changed = wide;                                 // found
    changed += Folder();                            // found
    changed.append(wide);                           // found
    changed.replace_filename(L"name");              // found
    fs::path(narrow).replace_extension(wide);       // found
    const fs::path fromText(wide.c_str());          // found
    const fs::path fromQt(text.toStdWString());     // found
    changed = narrow;
    changed += narrow.c_str();
    changed.replace_extension(".tmp");
    std::wstring joined;
    joined.append(wide);
    joined = wide;
    const bool same = changed == path;
    const fs::path plain = fs::path(narrow) / "name";
    fs::remove(NarrowFolder());
    const fs::path converted = win::HostPath(wide) / win::HostPath(Folder());
    const double half = 1.0 / 2;
}
