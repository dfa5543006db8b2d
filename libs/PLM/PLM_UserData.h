#pragma once
// A registered conduit, a user's conduit settings, and what the Palm
// handheld kind reads of a user by name: card slots, the track conduit's file
// and the PDA status file. Each needs the libraries loaded (plm::Libraries_t);
// a library result other than 0 is plm::Error_t.

#include "GLO_NonCopyable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plm {

// A conduit of the conduit manager, known by its creator code ("TTRK").
class Conduit_t : public glo::NonCopyable_t {
public:
    // plm::ConError_t with the result when no conduit of that creator code
    // is registered.
    explicit Conduit_t(const std::string& creator);
    virtual ~Conduit_t();
    const std::string& GetCreator() const { return m_creator; }

private:
    std::string m_creator;
};

// One HotSync user's conduit settings. Objects live until the process ends.
class Settings_t {
public:
    explicit Settings_t(std::uint32_t userId) : m_userId(userId) {}
    std::uint32_t GetUserId() const { return m_userId; }
    // A conduit's string setting, read into 260 bytes; empty when the value
    // is empty.
    std::optional<std::wstring> GetString(const std::string& conduit, const std::string& key) const;

private:
    std::uint32_t m_userId;
};

// The settings of the user of that name (plm::Error_t when unknown).
Settings_t& GetUserSettings(const std::wstring& userName);

// The user's card slot names in ascending order.
std::vector<std::wstring> GetUserStorageLocations(const std::wstring& user);

// The track conduit's "FileName" for the user; empty when the value is empty.
std::wstring GetTrackConduitFileName(const std::wstring& user);

// The path of the PDA status file of the user of that name.
std::wstring GetPdaStatusFilePath(const std::wstring& user);

}  // namespace plm
