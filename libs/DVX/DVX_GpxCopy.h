#pragma once
// A GPX file copied off a device, read into the database: the one reader of
// every transfer that receives user data as GPX.

#include "GLO_Exception.h"
#include "THR_Progress.h"

#include <string>

namespace wdb {
class Database_t;
}

namespace dvx {

// A GPX file that could not be read or imported: a communication failure
// (what the transfers show for a damaged file), whose text names the file
// and the cause for the error report.
class GpxFileError_t : public glo::CommunicationsError_t {
public:
    GpxFileError_t(const char* file, unsigned line, const std::wstring& path, const std::wstring& cause);
};

// Reads the file (either GPX version), a progress step, imports it into the
// database, another step. Every failure of the read or the import is
// dvx::GpxFileError_t; what was imported before it stays in the database.
void ReadGpxCopy(const std::wstring& path, wdb::Database_t& database, thr::Progress_t& progress);

}  // namespace dvx
