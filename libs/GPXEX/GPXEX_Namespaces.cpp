/*
 * Tells the two GPX versions apart by the root's namespace and pairs schema namespaces with
 * resource numbers for the validating reader.
 */
#include "GPXEX_Namespaces.h"

namespace gpxex {

// Get() is called without asking for presence first, which is what makes an absent namespace fail
// here.
bool IsGpx10Namespace(const glo::Optional_t<std::wstring>& namespaceUri) {
    return namespaceUri.Get() == Gpx10Namespace;
}

bool IsGpx11Namespace(const glo::Optional_t<std::wstring>& namespaceUri) {
    return namespaceUri.Get() == Gpx11Namespace;
}

xml::SchemaResourceMap_t Gpx10Schemas(std::int32_t resource) { return {{Gpx10Namespace, resource}}; }

xml::SchemaResourceMap_t Gpx11Schemas(std::int32_t resource) { return {{Gpx11Namespace, resource}}; }

xml::SchemaResourceMap_t GpxExtensionsV2Schemas(std::int32_t resource) {
    return {{GpxExtensionsV2Namespace, resource}};
}

xml::SchemaResourceMap_t GpxExtensionsV3Schemas(std::int32_t resource) {
    return {{GpxExtensionsV3Namespace, resource}};
}

}  // namespace gpxex
