#include "ERR_LogFile.h"

#include "AE1_ApplicationErrors.h"
#include "ERR_ClientError.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_DurableFile.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_MappedFile.h"
#include "WIN_MappedFileView.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"
#include "WIN_HostPath.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace err {

namespace {

constexpr const wchar_t* FolderName = L"Vorlix Error Reporting/";
constexpr const wchar_t* FileName = L"ErrorReport.xml";

std::string Native(const std::wstring& path) { return win::HostPath(path).string(); }

[[noreturn]] void FailWithErrno(const char* file, unsigned line, const std::wstring& path, int error) {
    win::SetLastErrorFromErrno(error);
    throw win::FileError_t(file, line, path);
}

std::string Serialize(const ae1::ErrorReport_t& report) {
    xml::OStringStream_t stream;
    report.Write(stream);
    return stream.GetText();
}

// Renames the file to the first free "ErrorReport.unreadable-<n>.xml" beside it.
void SetAside(const std::wstring& path) {
    const std::wstring folder = path.substr(0, path.rfind(L'/') + 1);
    for (unsigned number = 1;; ++number) {
        const std::wstring aside = folder + L"ErrorReport.unreadable-" + std::to_wstring(number) + L".xml";
        if (::renameat2(AT_FDCWD, Native(path).c_str(), AT_FDCWD, Native(aside).c_str(), RENAME_NOREPLACE) == 0) {
            return;
        }
        if (errno == EINVAL) {
            // A file system without the no-replace rename: test first.
            struct stat info {};
            if (::lstat(Native(aside).c_str(), &info) == 0) {
                continue;
            }
            if (::rename(Native(path).c_str(), Native(aside).c_str()) == 0) {
                return;
            }
        }
        if (errno != EEXIST) {
            FailWithErrno(__FILE__, __LINE__, path, errno);
        }
    }
}

// A new file of a fresh name beside the log, held without sharing.
std::unique_ptr<win::File_t> CreateReplacement(const std::wstring& path, std::wstring& name) {
    static std::atomic<unsigned> s_counter{0};
    for (;;) {
        name = path + L"." + std::to_wstring(::getpid()) + L"-" + std::to_wstring(s_counter++) + L".tmp";
        try {
            return std::make_unique<win::File_t>(name, win::GenericRead | win::GenericWrite, win::CreateNew,
                                                 win::FileAttributeNormal, win::FileShareNone);
        } catch (const win::FileError_t& failure) {
            if (failure.GetCode() != win::ErrorFileExists) {
                throw;
            }
        }
    }
}

// Whether the held file is still the one the log's path names.
bool IsNamedLog(const win::File_t& file) {
    struct stat held {};
    struct stat named {};
    return ::fstat(file.GetHandle(), &held) == 0 &&
           ::stat(Native(GetLogFilePath()).c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::wstring GetLogFilePath() {
    static std::mutex s_lock;
    static std::wstring s_path;
    const std::lock_guard<std::mutex> guard(s_lock);
    if (s_path.empty()) {
        const std::wstring folder = win::GetProgramTempFolder() + FolderName;
        win::EnsureDirectory(folder);
        // FaultCourier files the log after the program has ended.
        win::KeepInProgramTempFolder(FolderName);
        s_path = folder + FileName;
    }
    return s_path;
}

bool IsLogFileReadOnly() {
    struct stat info {};
    return ::stat(Native(GetLogFilePath()).c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

void MakeLogFileWritable() {
    const std::wstring path = GetLogFilePath();
    struct stat info {};
    if (::stat(Native(path).c_str(), &info) != 0 || ::chmod(Native(path).c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
        FailWithErrno(__FILE__, __LINE__, path, errno);
    }
}

std::unique_ptr<win::File_t> OpenLogFile() {
    // Other reporters replace the log only between waits; one that keeps
    // changing under us is treated as held elsewhere.
    constexpr int kTries = 100;
    for (int tries = 0;; ++tries) {
        if (tries == kTries) {
            win::SetLastError(win::ErrorSharingViolation);
            throw win::FileError_t(__FILE__, __LINE__, GetLogFilePath());
        }
        if (IsLogFileReadOnly()) {
            MakeLogFileWritable();
        }
        // Opening and creating in one step: a log another reporter creates in
        // between is opened, never emptied.
        auto file = std::make_unique<win::File_t>(GetLogFilePath(), win::GenericRead | win::GenericWrite,
                                                  win::OpenAlways, win::FileAttributeNormal, win::FileShareNone);
        // The holder we waited for may have put a new log in place (or
        // removed an empty one) before letting go: the file we now hold alone
        // is then no longer the log, and appending to it would drop the
        // errors written meanwhile.
        if (IsNamedLog(*file)) {
            return file;
        }
    }
}

std::unique_ptr<win::File_t> CreateLogFile() {
    return std::make_unique<win::File_t>(GetLogFilePath(), win::GenericRead | win::GenericWrite, win::CreateNew,
                                         win::FileAttributeNormal, win::FileShareNone);
}

void DeleteLogFile() {
    if (IsLogFileReadOnly()) {
        MakeLogFileWritable();
    }
    win::DeleteFile(GetLogFilePath());
}

LogFile_t::LogFile_t() : m_file(OpenLogFile()) {
    if (m_file->GetSize() != 0) {
        Read();
    }
}

LogFile_t::~LogFile_t() {
    try {
        if (m_dirty) {
            Flush();
        }
    } catch (...) {
        // The failure has reached the caller of Append already.
    }
    DropReport();
    try {
        CloseFile();
    } catch (...) {
        // Closing reports nothing.
    }
}

void LogFile_t::Read() {
    // Larger than any document the XML layer reads: set aside unread rather
    // than copied whole into memory.
    if (m_file->GetSize() > xml::MaxDocumentFileSize) {
        Reset();
        return;
    }
    std::string text;
    {
        const win::MappedFile_t mapping(*m_file, nullptr, win::PageReadOnly, 0, 0);
        win::MappedFileView_t view;
        view.Map(mapping, win::FileMapRead, 0, 0, 0);
        const auto size = static_cast<std::uint32_t>(m_file->GetSize());
        text.assign(static_cast<const char*>(view.GetAddress()), size);
    }
    GLO_ASSERT(!text.empty());
    try {
        const xml::IStringStream_t stream(text, ae1::GetSchemaMap());
        xml::Document_t document;
        document.Read(stream);
        if (document.GetRoot().Is<ae1::ErrorReport_t>()) {
            m_report = std::make_unique<ae1::ErrorReport_t>(document.GetRoot().As<ae1::ErrorReport_t>());
            return;
        }
    } catch (const xml::Exception_t&) {
        // Not a valid report: set aside below.
    } catch (const glo::OutOfRange_t&) {
        // A value the program cannot hold (a time beyond 2038).
    } catch (const glo::Assert_t&) {
        // Content the bindings cannot take.
    }
    Reset();
}

void LogFile_t::Append(const ClientError_t& error) {
    std::vector<ae1::Error_t> errors;
    if (m_report != nullptr) {
        errors.assign(m_report->GetErrors().begin(), m_report->GetErrors().end());
    }
    errors.push_back(error.GetError());
    Write(errors);
}

void LogFile_t::Write(const std::vector<ae1::Error_t>& errors) {
    GLO_ASSERT(!errors.empty());
    DropReport();
    xml::Vector_t<ae1::Error_t> report;
    report.assign(errors.begin(), errors.end());
    m_report = std::make_unique<ae1::ErrorReport_t>(report);
    m_dirty = true;
    Flush();
}

std::string LogFile_t::GetText() const { return m_report == nullptr ? std::string() : Serialize(*m_report); }

void LogFile_t::Flush() {
    if (m_report == nullptr) {
        return;
    }
    const std::string text = Serialize(*m_report);
    const std::wstring path = GetLogFilePath();
    std::wstring name;
    std::unique_ptr<win::File_t> replacement = CreateReplacement(path, name);
    try {
        replacement->Write(text.data(), static_cast<std::uint32_t>(text.size()));
    } catch (...) {
        replacement.reset();
        ::unlink(Native(name).c_str());
        throw;
    }
    // On the disk before it takes the name, and the name on the disk after,
    // so that a crash leaves the old reports or all of the new ones.
    const int error = win::CommitDurably(Native(name), Native(path));
    if (error != 0 && !IsNamedLog(*replacement)) {
        // Not renamed: the helper has removed it, the old log stays.
        FailWithErrno(__FILE__, __LINE__, path, error);
    }
    // The new file holds the name now, and the lock with it, even when only
    // the folder's sync failed.
    m_file = std::move(replacement);
    m_dirty = false;
    if (error != 0) {
        FailWithErrno(__FILE__, __LINE__, path, error);
    }
}

void LogFile_t::DropReport() { m_report.reset(); }

// The unreadable log goes aside whole, and an empty one takes its place.
void LogFile_t::Reset() {
    DropReport();
    SetAside(GetLogFilePath());
    m_file = CreateLogFile();
}

void LogFile_t::CloseFile() {
    if (m_file == nullptr) {
        return;
    }
    std::unique_ptr<win::File_t> file = std::move(m_file);
    // Removed while still held, and only when the name is still this file's.
    if (file->GetSize() == 0 && IsNamedLog(*file)) {
        ::unlink(Native(GetLogFilePath()).c_str());
    }
    file->Close();
}

}  // namespace err
