/*
 * Turns the library's numeric error codes into text. A raise stores the code, the place and an
 * optional system error number; nothing is formatted until a reader asks. The position in the text
 * table is the code itself, so 24 gives "Unexpected NULL pointer", and entries must not be
 * reordered or removed.
 */
#include "IMG_Exception.h"

#include <cstring>

namespace {

// Kept word for word: callers and logs match on these texts.
const char* const Texts[IMG_Exception::CodeCount] = {
    "append_bytes call failed",
    "Assertion failed",
    "Block size power was outside range 0-15",
    "Directory extensions records were missing",
    "The disk image being opened did not have a valid header",
    "Number of directory blocks wasn't in range 1-240",
    "File had size of zero",
    "Attempt to read past end of file",
    "Error closing file",
    "Error opening file",
    "Error reading from file",
    "Error seeking in file",
    "Error getting file position",
    "Error writing to file",
    "Invalid block referenced in directory",
    "The max size passed in was out of range",
    "Max file size is not large enough to accomodate the new file",
    "make_img call failed",
    "No Error",
    "Not enough free directory entries for the new file",
    "No disk image file loaded",
    "No disk images to combine",
    "No files found matching that name",
    "Not enough free data blocks for the new file",
    "Unexpected NULL pointer",
    "Image file requires more directory blocks",
    "Operation Not Available in Read From Disk Mode",
    "Out of Memory",
    "update_chksum call failed",
    "A block was referenced that does not exist in the allocation table",
    "Unable to use the specified block, already in use",
    "Unable to free the specified block, not currently in use",
    "Invalid file object referenced",
    "Unable to determine the file size",
    "Unable to delete file",
    "Unable to rename file",
    "Attempt to load an image but image name was not specified",
    "An invalid image size was specified",
    "Found a duplicate file while attempting to save the image",
};

}  // namespace

// A null source file becomes an empty string, since constructing a std::string from null is
// undefined.
IMG_Exception::IMG_Exception(const char* sourceFile, int line, int code, int systemError)
    : m_sourceFile(sourceFile ? sourceFile : ""), m_line(line), m_code(code), m_systemError(systemError) {}

// Codes outside 0 to 38 give an empty text rather than a read beyond the table, so the result is
// never null.
const char* IMG_Exception::TextOf(int code) {
    return code >= 0 && code < CodeCount ? Texts[code] : "";
}

// Returns a pointer to static text and allocates nothing, which lets it keep its noexcept promise.
const char* IMG_Exception::what() const noexcept { return TextOf(m_code); }

std::string IMG_Exception::FormatText() const {
    if (m_systemError == 0) return TextOf(m_code);
    char system[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    const char* message = strerror_r(m_systemError, system, sizeof system);
    // Code 9 with system error 2 gives "Error opening file", an empty line, then "[ErrCode: 2] -
    // No such file or directory".
    return std::string(TextOf(m_code)) + "\n\n[ErrCode: " + std::to_string(m_systemError) + "] - " + message;
}

std::string IMG_Exception::SourceName() const {
    std::string name = m_sourceFile;
    // The folder goes first, so that a dot in a folder name is not taken for the extension:
    // "setup/img/IMG_FileIO.cpp" becomes "IMG_FileIO".
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}
