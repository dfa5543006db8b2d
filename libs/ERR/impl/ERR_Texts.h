#pragma once
// The message texts of the fatal-error report (resources/strings.txt).

#include <cstdint>
#include <string>

namespace err::impl {

inline constexpr std::uint32_t TextLaunchFailure = 5602;
inline constexpr std::uint32_t TextIntroductionRelease = 5606;
inline constexpr std::uint32_t TextInformationHeading = 5608;
inline constexpr std::uint32_t TextIntroductionBeta = 5611;
inline constexpr std::uint32_t TextNotLogged = 5620;

// The text by number (win::ResourceString_t).
std::wstring LoadText(std::uint32_t number, const char* file, unsigned line);

}  // namespace err::impl
