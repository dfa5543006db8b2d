#pragma once
// Version information of a module: the program's own is compiled in by CMake,
// a language library's comes with its resource table (WIN_ResourceTable.h).

#include <cstdint>
#include <map>
#include <string>
#include <utility>

struct win_VersionInfo;

namespace win {

class Version_t {
public:
    Version_t() = default;
    Version_t(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t privatePart)
        : m_major(major), m_minor(minor), m_build(build), m_private(privatePart) {}

    std::uint16_t GetMajor() const { return m_major; }
    std::uint16_t GetMinor() const { return m_minor; }
    std::uint16_t GetBuild() const { return m_build; }
    std::uint16_t GetPrivate() const { return m_private; }

    // The four words in decimal joined by ".", e.g. 2.0.1.0.
    std::wstring ToString() const;

    friend bool operator==(const Version_t&, const Version_t&) = default;
    friend auto operator<=>(const Version_t&, const Version_t&) = default;

private:
    std::uint16_t m_major = 0;
    std::uint16_t m_minor = 0;
    std::uint16_t m_build = 0;
    std::uint16_t m_private = 0;
};

class FileMetaData_t {
public:
    // The program's own file gives the compiled-in information; a library
    // gives that of its resource table. A missing file is win::Error_t 2, a file
    // without version information win::Error_t 1813.
    explicit FileMetaData_t(const std::wstring& path);
    FileMetaData_t(const std::wstring& path, const win_VersionInfo& info);

    const std::wstring& GetPath() const { return m_path; }
    const Version_t& GetVersion() const { return m_version; }
    // Language and code page of the (one) translation.
    std::pair<std::uint16_t, std::uint16_t> GetTranslation() const { return {m_language, m_codePage}; }
    std::uint16_t GetLanguageId() const { return m_language; }
    // A missing key is win::Error_t (1813).
    std::wstring GetString(const std::string& key) const;

private:
    std::wstring m_path;
    Version_t m_version;
    std::uint16_t m_language = 0;
    std::uint16_t m_codePage = 0;
    std::map<std::string, std::wstring> m_strings;
};

}  // namespace win
