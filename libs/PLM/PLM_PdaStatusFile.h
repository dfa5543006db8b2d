#pragma once
// A PDA status file, read and validated against the PDA status schema.

#include "PS1_PdaStatus.h"
#include "XML_Document.h"

#include <cstdint>
#include <string>

namespace plm {

// The name of a conduit's folder inside a user folder (conduit manager,
// 260 bytes); plm::Error_t with the manager's result when it fails.
std::wstring GetConduitFolder(const char* creator);

// The path of the user's PDA status file: the user folder, the PDA status
// conduit's folder and its file. Asks the libraries only, never the disk.
std::wstring GetPdaStatusPath(std::uint32_t userId);

// Picks the constructor that takes a HotSync user name.
struct ForUser_t {};
inline constexpr ForUser_t ForUser{};

class PdaStatusFile_t : public xml::Document_t {
public:
    // The file at that path; nothing is read yet.
    explicit PdaStatusFile_t(const std::wstring& path);
    // The status file of the HotSync user of that name (plm::Error_t when
    // the user or the path cannot be found); nothing is read yet.
    PdaStatusFile_t(ForUser_t, const std::wstring& userName);

    // Reads and validates the file; afterwards the root is a
    // ps1::PdaStatus_t. xml::Exception_t when the file is missing,
    // unreadable, not well-formed or invalid.
    void Read();
    // The root once read (glo::Assert_t before).
    const ps1::PdaStatus_t& GetStatus() const;
    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
};

}  // namespace plm
