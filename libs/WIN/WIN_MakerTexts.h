#pragma once
// The maker's own texts that the program writes or recognises, in one place.

namespace win::maker {

// The maker's web site (the host of its XML namespaces).
inline constexpr const wchar_t* WebAddress = L"http://www.vorlix.com";
inline constexpr const wchar_t* CompanyName = L"Vorlix";

// A copyright line holding this is the maker's own.
inline constexpr const wchar_t* NameMarker = L"Vorlix";
// The copyright line of a map product whose file names none.
inline constexpr const wchar_t* DefaultCopyrightLine = L"\u00A9 Vorlix Corporation";

// Copyright lines that old product files carry in upper case, with the forms
// shown in their place.
inline constexpr const wchar_t* LegacySupplierCopyright = L"COPYRIGHT MAPSTEAD.";
inline constexpr const wchar_t* LegacySupplierCopyrightShown = L"\u00A9 1998 Mapstead Corp.";
inline constexpr const wchar_t* LegacyMakerCopyright = L"COPYRIGHT VORLIX CORPORATION";
inline constexpr const wchar_t* LegacyMakerCopyrightShown = L"\u00A9 Vorlix Corporation 1998-2004";

}  // namespace win::maker
