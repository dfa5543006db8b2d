#pragma once
// The transfer dialogs' titles, by direction.

#include <cstdint>

namespace dvx {

inline constexpr std::uint32_t kSendingTitle = 5731;    // "Sending To..."
inline constexpr std::uint32_t kReceivingTitle = 5732;  // "Receiving From..."

}  // namespace dvx
