#pragma once
// A Xerces format target over a new file beside the one it replaces
// (private). The bytes go to a temporary file of a fresh name in the same
// folder; Commit puts it on the disk and renames it over the target path,
// and destroying an uncommitted target removes it. A link in the target's
// place is followed to its file, which is replaced and the link kept; a
// device or a FIFO there is written in place, as nothing can take its
// place, and a FIFO that no process reads is refused at once; a folder is
// refused, and so is a file the user keeps from being written (read-only).
// Each failure is told in its own words.

#include "WIN_DurableFile.h"

#include <xercesc/framework/XMLFormatter.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace xml::impl {

class FileFormatTarget_t : public xercesc::XMLFormatTarget {
public:
    // Failure: xml::Exception_t.
    explicit FileFormatTarget_t(const std::wstring& path);
    ~FileFormatTarget_t() override;

    void writeChars(const XMLByte* const toWrite, const XMLSize_t count, xercesc::XMLFormatter* const) override;
    void flush() override {}

    // To the disk, then in place of the target; failure: xml::Exception_t.
    void Commit();

private:
    static constexpr std::size_t BufferSize = 64 * 1024;

    void OpenInPlace(bool fifo);
    void Flush();
    void Put(const XMLByte* bytes, std::size_t count);
    [[noreturn]] void Fail(const char* file, unsigned line, const std::wstring& what, int error) const;
    [[noreturn]] void Fail(const char* file, unsigned line, const std::wstring& what,
                           const std::wstring& reason) const;
    int WriteInPlace(const XMLByte* bytes, std::size_t count);

    std::wstring m_path;
    std::string m_target;
    win::DurableFile_t m_file;
    // The device or FIFO written in place, or -1.
    int m_inPlace = -1;
    // What is written but not yet handed to the file.
    std::vector<XMLByte> m_buffer;
};

}  // namespace xml::impl
