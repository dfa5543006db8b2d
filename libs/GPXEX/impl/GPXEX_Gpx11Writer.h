#pragma once
// A GPX 1.1 tree written as text straight into a stream, element by element,
// in the form the binding's serialiser gives (schema order, decimals with
// seven digits in fixed notation, date-times in the runtime's form, UTF-8,
// indented), without building a DOM of the whole document first. Extension
// content, held as DOM elements, is written as it stands, with the namespace
// declarations its elements need.

#include <ostream>
#include <string>

namespace gpx11 {
class gpxType;
}

namespace gpxex::impl {

// The XML declaration and the root "gpx" in the namespace (the default one)
// with the schema location; the binding's serialization exception for text
// that XML cannot hold (a character no XML document may contain).
void WriteGpx11(std::ostream& out, const gpx11::gpxType& root, const std::wstring& namespaceUri,
                const std::wstring& schemaLocation);

}  // namespace gpxex::impl
