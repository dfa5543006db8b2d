#pragma once
// The error-report log: "ErrorReport.xml" in the folder "Vorlix Error
// Reporting" of the program's private temporary folder, one "ErrorReport"
// document of the application-errors vocabulary holding every error reported
// so far. FaultCourier takes the report from there.
//
// While a LogFile_t lives it holds the file open without sharing: a second
// reporter, in this or another process, fails to open it (win::FileError_t,
// sharing violation 32) and its report falls back. The file is never
// truncated in place: each change is written to a new file beside it that
// then takes its name, so the old reports stay whole until the new ones are.

#include "GLO_NonCopyable.h"

#include <memory>
#include <string>
#include <vector>

namespace ae1 {
class Error_t;
class ErrorReport_t;
}  // namespace ae1

namespace win {
class File_t;
}

namespace err {

class ClientError_t;

// The log's full path, computed on the first call (the folder is created;
// failure: win::FileError_t, and the next call tries again).
std::wstring GetLogFilePath();

class LogFile_t : public glo::NonCopyable_t {
public:
    // Opens (or creates) the log and reads the report in it. A log that is
    // not a readable report of this vocabulary, or is larger than the XML
    // layer reads (xml::MaxDocumentFileSize), is renamed aside
    // ("ErrorReport.unreadable-1.xml" ...) and the log starts afresh.
    // Failures: win::FileError_t (open elsewhere, cannot be created),
    // win::MappedFileError_t and win::Error_t (reading).
    LogFile_t();
    // Writes a pending change, closes the file, deletes it when it is empty;
    // reports nothing.
    ~LogFile_t();

    // Appends the record's error after those in the file and rewrites the
    // file, which is on the disk before it replaces the old one; failure:
    // win::FileError_t (the old file stays as it was, unless only the sync
    // of the folder failed after the new one took its name).
    void Append(const ClientError_t& error);
    // The whole document as it is (or will be) in the file; empty when there
    // is no report.
    std::string GetText() const;

private:
    void Write(const std::vector<ae1::Error_t>& errors);
    void Flush();
    void DropReport();
    void Reset();
    void CloseFile();
    void Read();

    std::unique_ptr<win::File_t> m_file;
    std::unique_ptr<ae1::ErrorReport_t> m_report;
    bool m_dirty = false;
};

bool IsLogFileReadOnly();
void MakeLogFileWritable();
// The log opened for reading and writing without sharing; created when
// missing. The file is held only once it is still the one the path names (a
// reporter waited for may have put a new log in its place); a log that keeps
// being replaced fails like one held elsewhere (win::FileError_t 32).
std::unique_ptr<win::File_t> OpenLogFile();
// A new empty log in place of a missing one; one that exists is
// win::FileError_t 80.
std::unique_ptr<win::File_t> CreateLogFile();
void DeleteLogFile();

}  // namespace err
