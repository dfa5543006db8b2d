#pragma once
// What the update server offers for this program, and the outcomes of an
// update.

#include "NET_Exceptions.h"
#include "WIN_Error.h"

#include "GLO_Optional.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace updpc2 {
class Response_t;
class Update_t;
}  // namespace updpc2

namespace upd {

class UpdaterException_t : public glo::Exception_t {
public:
    UpdaterException_t(const char* file, unsigned line, const std::wstring& message);
};
class UserDeclinedUpdateException_t : public UpdaterException_t {
public:
    UserDeclinedUpdateException_t(const char* file, unsigned line);
};
class UpdateNotDownloadedException_t : public UpdaterException_t {
public:
    UpdateNotDownloadedException_t(const char* file, unsigned line);
};
class UpdateAvailabilityUnknownException_t : public UpdaterException_t {
public:
    UpdateAvailabilityUnknownException_t(const char* file, unsigned line);
};
// A file operation of the update failed (update folder, installer).
class UpdateFailure_t : public win::Error_t {
public:
    UpdateFailure_t(const char* file, unsigned line, std::uint32_t code);
};
// The answer does not fit the question; keeps one text (the part number).
class InvalidResponse_t : public net::InvalidResponse_t {
public:
    InvalidResponse_t(const char* file, unsigned line, const std::wstring& text = std::wstring());
    const std::wstring& GetText() const { return m_text; }

private:
    std::wstring m_text;
};

// VersionMajor, VersionMinor, BuildMajor, BuildMinor; compared field by field
// as unsigned 16-bit numbers.
using Version_t = std::array<std::uint16_t, 4>;

struct UpdateFile_t {
    glo::Optional_t<std::wstring> additionalInfo;
    Version_t version{};
    std::wstring changeDescription;
    std::uint32_t size = 0;  // kilobytes
    std::wstring location;
    std::wstring buildType;
    std::vector<std::uint8_t> sha256;  // empty when the server gave none
};

class UpdateFilesList_t : public std::vector<UpdateFile_t> {
public:
    // Of the updates acceptable to this program (release builds take
    // "Release" only, other builds "Release" or "Beta"; strictly newer than
    // the program) the newest is appended; none leaves the list as it was.
    void AddNewest(const std::vector<updpc2::Update_t>& updates, const Version_t& programVersion,
                   bool programIsRelease);
};

struct UpdateInfo_t {
    // Nothing offered yet; the fields are filled by hand.
    UpdateInfo_t() = default;
    // The response must name exactly the program's part number (case
    // matters): otherwise upd::InvalidResponse_t with the requested part
    // number.
    UpdateInfo_t(const updpc2::Response_t& response, const std::wstring& productName,
                 const std::wstring& programPartNumber, const Version_t& programVersion, bool programIsRelease);

    std::wstring productName;
    std::wstring partNumber;
    glo::Optional_t<std::wstring> additionalInfo;
    UpdateFilesList_t files;
};

}  // namespace upd
