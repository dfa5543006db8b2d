#pragma once
// Every XML namespace the programs read or write, in one place. The maker's
// vocabularies live on its web host; GPX keeps the published URIs and schema
// locations so that the files of other programs import.

namespace xml::ns {

inline constexpr const wchar_t* MakerHost = L"http://www.vorlix.com";

// The XML Schema instance vocabulary (xsi:schemaLocation, xsi:type).
inline constexpr const wchar_t* XmlSchemaInstance = L"http://www.w3.org/2001/XMLSchema-instance";

// The error-report log and the server's answer to it.
inline constexpr const wchar_t* ApplicationErrorsV1 = L"http://www.vorlix.com/xmlschemas/ApplicationErrors/v1";
// The modules of a fault's stack, in the log's "Extra".
inline constexpr const wchar_t* FaultFramesV1 = L"http://www.vorlix.com/xmlschemas/FaultFrames/v1";

// The device description file and its extensions.
inline constexpr const wchar_t* VorlixDeviceV1 = L"http://www.vorlix.com/xmlschemas/VorlixDevice/v1";
inline constexpr const wchar_t* VorlixDeviceV2 = L"http://www.vorlix.com/xmlschemas/VorlixDevice/v2";
inline constexpr const wchar_t* VorlixDeviceExtensionsV1 = L"http://www.vorlix.com/xmlschemas/VorlixDeviceExtensions/v1";
inline constexpr const wchar_t* RoamlyAppPathExtensionV1 = L"http://www.vorlix.com/xmlschemas/RoamlyAppPathExtension/v1";

// Flight plans and the schema location written into saved plans.
inline constexpr const wchar_t* FlightPlanV1 = L"http://www.vorlix.com/xmlschemas/FlightPlan/v1";
inline constexpr const wchar_t* FlightPlanV1Location = L"http://www.vorlix.com/xmlschemas/FlightPlanv1.xsd";

// Software update, map products, PDA status.
inline constexpr const wchar_t* PcSoftwareUpdateV2 = L"http://www.vorlix.com/xmlschemas/PcSoftwareUpdate/v2";
inline constexpr const wchar_t* MapProductV1 = L"http://www.vorlix.com/xmlschemas/MapProduct/v1";
inline constexpr const wchar_t* PdaStatusV1 = L"http://www.vorlix.com/xmlschemas/PdaStatus/v1";

// GPX and its extensions.
inline constexpr const wchar_t* Gpx10 = L"http://www.topografix.com/GPX/1/0";
inline constexpr const wchar_t* Gpx11 = L"http://www.topografix.com/GPX/1/1";
inline constexpr const wchar_t* Gpx10Location = L"http://www.topografix.com/GPX/1/0/gpx.xsd";
inline constexpr const wchar_t* Gpx11Location = L"http://www.topografix.com/GPX/1/1/gpx.xsd";
inline constexpr const wchar_t* GpxExtensionsV2 = L"http://www.vorlix.com/xmlschemas/GpxExtensions/v2";
inline constexpr const wchar_t* GpxExtensionsV3 = L"http://www.vorlix.com/xmlschemas/GpxExtensions/v3";
inline constexpr const wchar_t* Geocache10 = L"http://www.stashfinder.com/cache/1/0";

}  // namespace xml::ns
