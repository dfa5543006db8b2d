#pragma once
// What the GPX code shares about namespaces: the namespace and schema-location
// texts, the qualified names under which extension elements are found, the
// tests that tell a root namespace's GPX version and the one-entry schema
// tables of the validating reader. Namespaces are compared as whole strings,
// case and all.

#include "GLO_Optional.h"
#include "XML_Namespaces.h"
#include "XML_SchemaMap.h"

#include <cstdint>
#include <string>

namespace gpxex {

inline const std::wstring Gpx10Namespace = xml::ns::Gpx10;
inline const std::wstring Gpx10SchemaLocation = xml::ns::Gpx10Location;
inline const std::wstring Gpx11Namespace = xml::ns::Gpx11;
inline const std::wstring Gpx11SchemaLocation = xml::ns::Gpx11Location;
inline const std::wstring GpxExtensionsV2Namespace = xml::ns::GpxExtensionsV2;
inline const std::wstring GpxExtensionsV3Namespace = xml::ns::GpxExtensionsV3;
inline const std::wstring GeocacheNamespace = xml::ns::Geocache10;

// Found by namespace and local name (LocalPart), under whatever prefix a
// file binds or in a default namespace. On writing, the extension documents
// bind exactly these prefixes.
inline const std::wstring WaypointExtensionName = L"gpxx:WaypointExtension";
inline const std::wstring RouteExtensionName = L"gpxx:RouteExtension";
inline const std::wstring RoutePointExtensionName = L"gpxx:RoutePointExtension";
inline const std::wstring TrackExtensionName = L"gpxx:TrackExtension";
inline const std::wstring TrackPointExtensionName = L"gpxx:TrackPointExtension";
inline const std::wstring GeocacheCacheName = L"stashfinder:cache";
inline const std::wstring ExtensionsPrefix = L"gpxx";
// The part of a qualified name after its prefix.
inline std::wstring LocalPart(const std::wstring& qualifiedName) {
    return qualifiedName.substr(qualifiedName.find(L':') + 1);
}
inline const std::wstring GeocachePrefix = L"stashfinder";

// The "XSD" resources of the schemas the program carries. The geocache
// extension has none: its content is never validated.
inline constexpr std::int32_t Gpx10SchemaResource = 25100;
inline constexpr std::int32_t Gpx11SchemaResource = 25101;
inline constexpr std::int32_t GpxExtensionsV2SchemaResource = 25102;
inline constexpr std::int32_t GpxExtensionsV3SchemaResource = 25103;

// The namespace of a root element as the XML layer gives it; an absent value
// (a root without namespace) is a failed check, not a false answer.
bool IsGpx10Namespace(const glo::Optional_t<std::wstring>& namespaceUri);
bool IsGpx11Namespace(const glo::Optional_t<std::wstring>& namespaceUri);

// Each a new table holding the one entry of its namespace with the given
// resource number (the callers pass the numbers above).
xml::SchemaResourceMap_t Gpx10Schemas(std::int32_t resource);
xml::SchemaResourceMap_t Gpx11Schemas(std::int32_t resource);
xml::SchemaResourceMap_t GpxExtensionsV2Schemas(std::int32_t resource);
xml::SchemaResourceMap_t GpxExtensionsV3Schemas(std::int32_t resource);

}  // namespace gpxex
