#pragma once
// File paths as percent-escaped URI text and back, and line ends.

#include "XML_SchemaBuiltIn.h"

#include <string>

namespace xml {

// Undoes the percent escapes of a URI read from a document of the given code
// page (that of its declared encoding) and removes a leading "file://". The
// bytes are decoded in that code page when it is 1252 or 65001; in any other
// the URI must be escaped throughout (else the answer is empty) and is decoded
// as ASCII. A "%" not followed by two hexadecimal digits stands for itself.
std::wstring UriToPath(const SchemaBuiltIn_t<stringConverter_t>& uri, int codePage);

// Escapes a path as UTF-8: letters, digits and - . / : ? @ [ ] # _ ~ stay, every
// other byte becomes "%" and two upper-case hexadecimal digits. A leading
// scheme up to "://" is kept as it is; none is added.
SchemaBuiltIn_t<stringConverter_t> PathToUri(const std::wstring& path);

// Puts a carriage return before every line feed that lacks one.
std::wstring LfToCrLf(const std::wstring& text);

}  // namespace xml
