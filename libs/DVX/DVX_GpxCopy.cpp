#include "DVX_GpxCopy.h"

#include "FIL_FileError.h"
#include "GPXEX_DocumentIntf.h"
#include "WDB_Database.h"

namespace dvx {

namespace {

// What the reader says is wrong, in terms of the file on the device rather
// than of the temporary copy it read, which the user never saw: of the XML
// reader's text ("Fatal Error: \nFile Path: <copy>, line: <l>, char:
// <c>\nMessage: <reason>") the place as line and column and the reason;
// any other text as it is; the copy's path, where a reason quotes it, as
// the file's name.
std::wstring Reason(const glo::Exception_t& failure, const std::wstring& copy, const std::wstring& name) {
    const std::wstring& text = failure.GetMessage();
    if (text.rfind(L"Error: ", 0) != 0 && text.rfind(L"Fatal Error: ", 0) != 0) {
        return dynamic_cast<const fil::FileError_t*>(&failure) != nullptr ? L"it could not be read" : text;
    }
    const std::size_t message = text.find(L"\nMessage: ");
    std::wstring reason = message == std::wstring::npos ? std::wstring() : text.substr(message + 10);
    for (std::size_t at = copy.empty() ? std::wstring::npos : reason.find(copy); at != std::wstring::npos;
         at = reason.find(copy, at + name.size())) {
        reason.replace(at, copy.size(), name);
    }
    const std::size_t line = text.find(L", line: ");
    const std::size_t column = text.find(L", char: ", line);
    if (line < message && column < message) {
        reason = L"line " + text.substr(line + 8, column - line - 8) + L", column " +
                 text.substr(column + 8, message - column - 8) + (reason.empty() ? L"" : L": " + reason);
    }
    return reason;
}

}  // namespace

GpxFileError_t::GpxFileError_t(const char* file, unsigned line, const std::wstring& name, const std::wstring& cause)
    : glo::CommunicationsError_t(file, line, L"GPX file " + name + (cause.empty() ? L"" : L": " + cause)) {}

void ReadGpxCopy(const std::wstring& path, const std::wstring& name, wdb::Database_t& database,
                 thr::Progress_t& progress) {
    gpxex::DocumentPtr_t document;
    try {
        document = gpxex::CreateDocument(path);
    } catch (const glo::Exception_t& failure) {
        // Not XML, not GPX, or content the binding refuses.
        throw GpxFileError_t(__FILE__, __LINE__, name, Reason(failure, path, name));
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
        throw GpxFileError_t(__FILE__, __LINE__, name, Reason(failure, path, name));
    }
    progress.Advance(1);
}

}  // namespace dvx
