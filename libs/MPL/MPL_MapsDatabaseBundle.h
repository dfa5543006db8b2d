#pragma once
// The maps database of a folder of map files (a product folder's bundle).
// Only names of one path component reach the folder: a name with a separator
// or one that names the folder or its parent is refused. Only regular files
// (through links) are the bundle's files: anything else in the folder is
// neither listed nor read, for a pipe would stop its reader.

#include "MPL_MapsDatabase.h"

#include <map>
#include <set>

namespace mpl {

class MapsDatabaseBundle_t : public MapsDatabaseImpl_t {
public:
    // Lists the folder's files now; a separator is appended to the folder
    // when it lacks one. fil::FileNotFound_t naming the folder when it is
    // missing or no folder.
    explicit MapsDatabaseBundle_t(const std::wstring& folder);
    ~MapsDatabaseBundle_t() override;

    void CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const override;
    // Replaces the target whole (written aside, then renamed); win::Error_t
    // with the system's error when the copy fails.
    void CopyToFile(const std::wstring& name, const std::wstring& path) const override;
    bool HasFile(const std::wstring& name) const override;
    std::vector<std::wstring> GetFileNames() const override;
    std::vector<std::wstring> GetMapNames() const override;
    std::vector<std::wstring> GetIndexNames() const override;
    std::vector<std::wstring> GetSortNames() const override;
    fil::FilePtr_t OpenFile(const std::wstring& name) const override;
    std::wstring GetName() const override { return m_folder; }
    bool HasFiles() const override { return !m_fileNames.empty(); }
    bool IsPackaged() const override { return m_packaged; }

    // A name of one path component: not empty, no separator, not "." or "..".
    static bool IsPlainName(const std::wstring& name);

private:
    std::wstring PathOf(const std::wstring& name, const char* file, unsigned line) const;
    std::vector<std::wstring> ListOf(const wchar_t* extension) const;

    std::wstring m_folder;
    bool m_packaged = false;
    std::set<std::wstring> m_fileNames;
    std::map<std::wstring, std::vector<std::wstring>> m_extensions;
};

}  // namespace mpl
