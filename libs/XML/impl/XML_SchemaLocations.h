#pragma once
// Collects the schema locations of a document while its root is written
// (private); hangs on the document element under "SchemaLocations".

#include "XML_DomElement.h"
#include "XML_OptXercesString.h"

#include <map>
#include <string>

namespace xml::impl {

inline constexpr const wchar_t* SchemaLocationsKey = L"SchemaLocations";

class SchemaLocations_t {
public:
    // Nothing for an empty location; a namespace given again takes the new one.
    void Add(const OptXercesString_t& namespaceUri, const OptXercesString_t& location);
    // "xmlns:xsi" and "xsi:schemaLocation" (the pairs in namespace order) and
    // "xsi:noNamespaceSchemaLocation", each only when there is something to
    // write; a second location attribute is a failed check.
    void WriteAttributes(const DomElement_t& element) const;

private:
    std::map<std::wstring, std::wstring> m_locations;
    std::wstring m_noNamespaceLocation;
};

}  // namespace xml::impl
