#pragma once
// A PDA status file, read and validated against the PDA status schema.

#include "PS1_PdaStatus.h"
#include "XML_Document.h"

#include <string>

namespace plm {

class PdaStatusFile_t : public xml::Document_t {
public:
    // The file at that path; nothing is read yet.
    explicit PdaStatusFile_t(const std::wstring& path);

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
