#pragma once
// The user records a simulated unit holds (waypoints, proximity waypoints,
// category names, routes, tracks): for each kind, the frames of the last
// upload as they arrived, with the count the program announced. A download
// of that kind replays them: 27 with the count, the frames, then 12 with the
// kind's command. The category names have 16 of their own until the first
// upload.

#include "GPSSIM_Wire.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace gpssim {

namespace command {
inline constexpr std::uint16_t Proximity = 3;
inline constexpr std::uint16_t Routes = 4;
inline constexpr std::uint16_t Tracks = 6;
inline constexpr std::uint16_t Waypoints = 7;
inline constexpr std::uint16_t Categories = 121;
}  // namespace command

// The packet of one category name (its text zero-terminated).
inline constexpr std::uint16_t CategoryPacket = 152;

struct Records_t {
    std::uint16_t count = 0;
    std::vector<Frame_t> frames;

    friend bool operator==(const Records_t&, const Records_t&) = default;
};

// Whether a device command fetches user records.
bool IsRecordsCommand(std::uint16_t command);

// What the unit keeps for the kind: nothing when no upload arrived yet (and
// for categories then the 16 names "Category 1" ... "Category 16"). A file
// the unit cannot read back counts as none.
std::optional<Records_t> LoadRecords(const std::filesystem::path& entry, std::uint16_t command);
// Rewrites the kind's file (written beside it, then renamed); false when
// that failed.
bool SaveRecords(const std::filesystem::path& entry, std::uint16_t command, const Records_t& records);

}  // namespace gpssim
