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
// (what the transfers show for a damaged file), whose text names the file on
// the device and the cause. The transfers' messages carry the text as their
// detail line (FormatCommunicationFailure), the error report as its message.
class GpxFileError_t : public glo::CommunicationsError_t {
public:
    GpxFileError_t(const char* file, unsigned line, const std::wstring& name, const std::wstring& cause);
};

// Reads the copy at the path (either GPX version), a progress step, imports
// it into the database, another step. The name is the file's on the device,
// the one the user knows. Every failure of the read or the import - a valid
// XML document that is no GPX document among them - is dvx::GpxFileError_t;
// what was imported before it stays in the database.
void ReadGpxCopy(const std::wstring& path, const std::wstring& name, wdb::Database_t& database,
                 thr::Progress_t& progress);

}  // namespace dvx
