#include "DVX_GpxCopy.h"

#include "GPXEX_DocumentIntf.h"
#include "WDB_Database.h"

namespace dvx {

GpxFileError_t::GpxFileError_t(const char* file, unsigned line, const std::wstring& name, const std::wstring& cause)
    : glo::CommunicationsError_t(file, line, L"GPX file " + name + (cause.empty() ? L"" : L": " + cause)) {}

void ReadGpxCopy(const std::wstring& path, const std::wstring& name, wdb::Database_t& database,
                 thr::Progress_t& progress) {
    gpxex::DocumentPtr_t document;
    try {
        document = gpxex::CreateDocument(path);
    } catch (const glo::Exception_t& failure) {
        // Not XML, not GPX, or content the binding refuses.
        throw GpxFileError_t(__FILE__, __LINE__, name, failure.GetMessage());
    }
    if (document.GetUnchecked() == nullptr) {
        // Valid XML whose root is in neither GPX namespace: the file's fault,
        // not the program's.
        throw GpxFileError_t(__FILE__, __LINE__, name, L"its root element is in neither GPX namespace");
    }
    progress.Advance(1);
    try {
        document->ToDatabase(database);
    } catch (const glo::Exception_t& failure) {
        // A value the database refuses ends the import; the file is the
        // cause all the same.
        throw GpxFileError_t(__FILE__, __LINE__, name, failure.GetMessage());
    }
    progress.Advance(1);
}

}  // namespace dvx
