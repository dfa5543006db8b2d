#pragma once
// The errors of the ADM files; each carries the place of the check and no
// message text.

#include "GLO_Exception.h"

namespace adm {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line);
};

// A header, footer or list header of the wrong record type, a checksum that
// does not match, or a known fixed-size field of another length than its type's.
class InvalidFileFormat_t : public Exception_t {
public:
    InvalidFileFormat_t(const char* file, unsigned line);
};

// A format version of 200 or more.
class VersionMismatch_t : public Exception_t {
public:
    VersionMismatch_t(const char* file, unsigned line);
};

}  // namespace adm
