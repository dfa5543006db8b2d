#pragma once
// The application's pictures, from the resource module.

#include <QIcon>
#include <QImage>

#include <cstdint>

namespace vy {

inline constexpr std::uint32_t IconApplication = 128;
inline constexpr std::uint32_t BitmapWizardSide = 140;

// An empty image when the resource cannot be read or decoded.
QImage LoadBitmapResource(std::uint32_t number);
QIcon LoadIconResource(std::uint32_t number);

}  // namespace vy
