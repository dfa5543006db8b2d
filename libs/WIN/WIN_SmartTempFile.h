#pragma once
// Temporary files in the program's work folder that delete themselves.

#include "GLO_NonCopyable.h"
#include "GLO_SmartPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win {

// Held through glo::SmartPtr_t; the file goes with the last reference.
class SmartTempFile_t : public glo::NonCopyable_t, public glo::RefCounter_t {
public:
    // A name no other file has, in the folder (ending in "/"; empty: the
    // program's work folder): the first three characters of the prefix, the
    // number in hex and ".tmp". Number 0 lets the system choose the number
    // and creates the file empty (mode 0600); any other number only forms
    // the name. Failure: win::Error_t with a line feed and the folder
    // appended.
    explicit SmartTempFile_t(const std::wstring& prefix, std::uint32_t nameNumber = 0,
                             const std::wstring& folder = std::wstring());
    // Deletes the file, ignoring failure.
    ~SmartTempFile_t() override;

    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
};

using SmartTempFilePtr_t = glo::SmartPtr_t<SmartTempFile_t>;

// Temporary files that live as long as the set.
class TempFileSet_t {
public:
    // The new file's path.
    std::wstring Add(const std::wstring& prefix, std::uint32_t nameNumber = 0);
    std::size_t GetCount() const { return m_files.size(); }

private:
    std::vector<SmartTempFilePtr_t> m_files;
};

}  // namespace win
