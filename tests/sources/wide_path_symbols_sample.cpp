// Conversions the symbol check must find in this object however they are
// spelled (the source check misses a path handed wide text through a name of
// type auto). Built for the check only, never linked.

#include <filesystem>
#include <string>

std::filesystem::path SampleMade(const std::wstring& wide) {
    const auto text = wide;
    return std::filesystem::path(text);
}

std::wstring SampleBack(const std::filesystem::path& path) { return path.wstring(); }
