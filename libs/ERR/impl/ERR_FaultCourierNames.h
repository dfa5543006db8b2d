#pragma once
// The fixed names of the FaultCourier hand-off.

namespace err::impl {

// Below the maker's machine key.
inline constexpr const wchar_t* FaultCourierKey = L"FaultCourier";
// A string: the folder that holds FaultCourier.
inline constexpr const wchar_t* InstallDirValue = L"InstallDir";
inline constexpr const wchar_t* FaultCourierFileName = L"faultcourier";
// The product name by which FaultCourier knows itself.
inline constexpr const wchar_t* FaultCourierProductName = L"FaultCourier";

}  // namespace err::impl
