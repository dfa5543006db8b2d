#pragma once
// The application's icon, from the resource module.

#include <QIcon>

#include <cstdint>

namespace vy {

inline constexpr std::uint32_t IconApplication = 128;
inline constexpr std::uint32_t BitmapWizardSide = 140;

// An empty icon when the resource cannot be read or decoded.
QIcon LoadIconResource(std::uint32_t number);

}  // namespace vy
