#pragma once
// A local file as a Xerces input source (private). The file is opened by the
// parser through makeStream; anything but a regular file (a folder, a FIFO,
// a device) is refused without waiting on it, and files above
// xml::MaxDocumentFileSize are refused before or while they are read, so that
// no source can feed the parser without end.

#include <xercesc/sax/InputSource.hpp>

#include <string>

namespace xml::impl {

class FileInputSource_t : public xercesc::InputSource {
public:
    // The system id is the full path (relative paths are taken from the
    // current folder).
    explicit FileInputSource_t(const std::wstring& path);

    // A file that cannot be opened: xml::FileReadError_t with the reason.
    // Null for anything but a regular file: the parser reports that as a
    // fatal error.
    xercesc::BinInputStream* makeStream() const override;

private:
    std::wstring m_path;
};

}  // namespace xml::impl
