#pragma once
// What the user data library and the conduit manager say about one HotSync
// user: registered conduits, storage locations, conduit settings and the PDA
// status file. Each needs the libraries loaded (plm::Libraries_t); a library
// result other than 0 is plm::Error_t.

#include "GLO_NonCopyable.h"

#include <string>
#include <vector>

namespace plm {

// A conduit of the conduit manager, known by its creator id ("TTRK").
class Conduit_t : public glo::NonCopyable_t {
public:
    // plm::ConError_t when no conduit of that creator id is registered.
    explicit Conduit_t(const std::string& creator);
    const std::string& GetCreator() const { return m_creator; }

private:
    std::string m_creator;
};

// The user's storage locations on the handheld, in ascending order.
std::vector<std::wstring> GetUserStorageLocations(const std::wstring& user);

// The track conduit's "FileName" for the user, read as into a buffer of 260
// characters (at most 259 kept); empty when the value is empty.
std::wstring GetTrackConduitFileName(const std::wstring& user);

// The path of the user's PDA status file.
std::wstring GetPdaStatusFilePath(const std::wstring& user);

}  // namespace plm
