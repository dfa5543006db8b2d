/*
 * Converts between database values and the vocabulary of the GPX extensions: colours, display
 * modes, the subclass bytes of a waypoint and track point measurements. Extension objects become
 * DOM documents with one prefix bound, and for tracks and track points a null document means there
 * is nothing to write. MakeSubclass and ReadSubclass share one byte layout and have to change
 * together.
 */
#include "impl/GPXEX_Vocabulary.h"

#include "GPXEX_Namespaces.h"

#include <xercesc/util/XMLString.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace gpxex {

namespace {

const ColorTable_t::Pair_t kColors[] = {
    {wdb::ColorBlack, L"Black"},       {wdb::ColorDarkRed, L"DarkRed"},
    {wdb::ColorDarkGreen, L"DarkGreen"}, {wdb::ColorDarkYellow, L"DarkYellow"},
    {wdb::ColorDarkBlue, L"DarkBlue"}, {wdb::ColorDarkMagenta, L"DarkMagenta"},
    {wdb::ColorDarkCyan, L"DarkCyan"}, {wdb::ColorLightGray, L"LightGray"},
    {wdb::ColorDarkGray, L"DarkGray"}, {wdb::ColorRed, L"Red"},
    {wdb::ColorGreen, L"Green"},       {wdb::ColorYellow, L"Yellow"},
    {wdb::ColorBlue, L"Blue"},         {wdb::ColorMagenta, L"Magenta"},
    {wdb::ColorCyan, L"Cyan"},         {wdb::ColorWhite, L"White"},
    {wdb::ColorTransparent, L"Transparent"},
};

xml_schema::namespace_infomap OneEntryMap(const std::wstring& prefix, const std::wstring& ns) {
    xml_schema::namespace_infomap map;
    // Only the name is filled in; with the schema left empty, the written document carries no
    // schema location.
    map[prefix].name = ns;
    return map;
}

xml_schema::namespace_infomap MakerMap() { return OneEntryMap(ExtensionsPrefix, GpxExtensionsV3Namespace); }

// Low byte first on any machine: 0x1923 with width 2 gives 23 19. The width may be at most 4, the
// size of the value.
void PutLittleEndian(std::vector<unsigned char>& bytes, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
    }
}

std::uint32_t GetLittleEndian(const unsigned char* bytes, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // Widened before the shift, since a byte of 0x80 or more moved up by 24 bits would not fit
        // a signed int.
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

}  // namespace

const ColorTable_t& ColorTable() {
    static const ColorTable_t table = [] {
        ColorTable_t built(kColors);
        // Compares each pair of rows once, so a colour or a name entered twice trips the assertion
        // when the table is first built.
        for (auto a = built.begin(); a != built.end(); ++a) {
            for (auto b = a + 1; b != built.end(); ++b) {
                GLO_ASSERT(a->first != b->first && a->second != b->second);
            }
        }
        return built;
    }();
    return table;
}

namespace impl {

bool IsWantedElement(const xercesc::DOMElement& element, const std::wstring& namespaceUri,
                     const std::wstring& qualifiedName) {
    const XMLCh* local = element.getLocalName();
    // The DOM gives a null local name for nodes created without namespace support; such an element
    // never matches, nor does one without a namespace.
    if (local == nullptr ||
        !xercesc::XMLString::equals(local, xsd::cxx::xml::string(LocalPart(qualifiedName)).c_str())) {
        return false;
    }
    const XMLCh* ns = element.getNamespaceURI();
    return ns != nullptr && xercesc::XMLString::equals(ns, xsd::cxx::xml::string(namespaceUri).c_str());
}

}  // namespace impl

// Packs 18 bytes: a 16-bit word at 0, subclass A at 2, a number at 6 and the eight-byte block at
// 10.
gpxx3::Subclass_t MakeSubclass(const Document_t::KeyedWaypoint_t& waypoint) {
    const wdb::WaypointId_t& key = waypoint.first;
    std::vector<unsigned char> bytes;
    bytes.reserve(18);
    // The low 11 bits hold the subclass short, the upper 5 the device attribute: 0x123 with
    // attribute 3 gives 0x1923. The masks keep either from spilling into the other.
    const auto word = static_cast<std::uint32_t>((key.GetSubclassShort() & 0x7FF) |
                                                 ((waypoint.second.GetDeviceAttribute() & 0x1F) << 11));
    PutLittleEndian(bytes, word, 2);
    PutLittleEndian(bytes, key.GetSubclassA(), 4);
    // A last number of 0xFFFFFFFF counts as not set, and subclass B takes its place.
    PutLittleEndian(bytes, key.GetLastNumber() == 0xFFFFFFFF ? key.GetSubclassB() : key.GetLastNumber(), 4);
    wdb::WaypointId_t::SubclassBytes_t block = key.GetSubclassBytes();
    // Pads a short block with 0xFF and cuts a long one, so the total stays at 18 bytes.
    block.resize(8, 0xFF);
    bytes.insert(bytes.end(), block.begin(), block.end());
    return gpxx3::Subclass_t(xml_schema::hex_binary(bytes.data(), bytes.size()));
}

// Takes as many fields as the data is long enough for. Numbers beyond its end keep what the record
// held before, and bytes after the 18th are ignored.
void ReadSubclass(const xml_schema::hex_binary& subclass, Document_t::KeyedWaypoint_t& waypoint) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(subclass.data());
    const std::size_t size = subclass.size();
    wdb::WaypointId_t& key = waypoint.first;
    if (size >= 2) {
        const std::uint32_t word = GetLittleEndian(bytes, 2);
        key.SetSubclassShort(static_cast<std::uint16_t>(word & 0x7FF));
        // The word has 16 bits, so the shift leaves just the attribute, 0 to 31: 0x1923 gives 3.
        waypoint.second.SetDeviceAttribute(static_cast<std::uint8_t>(word >> 11));
    }
    if (size >= 6) {
        key.SetSubclassA(GetLittleEndian(bytes + 2, 4));
    }
    if (size >= 10) {
        key.SetLastNumber(GetLittleEndian(bytes + 6, 4));
    }
    // Unlike the numbers, the block is set in any case: with fewer than 18 bytes it becomes all
    // 0xFF, replacing an earlier value.
    wdb::WaypointId_t::SubclassBytes_t block(8, 0xFF);
    if (size >= 18) {
        block.assign(bytes + 10, bytes + 18);
    }
    key.SetSubclassBytes(block);
}

// A value that impl::Writable does not yield is left out. With both left out the extension is
// empty, and ToExtensionDocument then returns a null document.
gpxx3::TrackPointExtension_t MakeTrackPointExtension(const wdb::Trackpoint_t& point) {
    gpxx3::TrackPointExtension_t extension;
    if (const auto temperature = impl::Writable(point.GetTemperature())) {
        extension.Temperature(*temperature);
    }
    if (const auto depth = impl::Writable(point.GetDepth())) {
        extension.Depth(*depth);
    }
    return extension;
}

DomDocumentPtr_t ToExtensionDocument(const gpxgc10::cache& cache) {
    return gpxgc10::cache_(cache, OneEntryMap(GeocachePrefix, GeocacheNamespace));
}

DomDocumentPtr_t ToExtensionDocument(const gpxx3::WaypointExtension_t& extension) {
    return gpxx3::WaypointExtension(extension, MakerMap());
}

DomDocumentPtr_t ToExtensionDocument(const gpxx3::RouteExtension_t& extension) {
    return gpxx3::RouteExtension(extension, MakerMap());
}

DomDocumentPtr_t ToExtensionDocument(const gpxx3::RoutePointExtension_t& extension) {
    return gpxx3::RoutePointExtension(extension, MakerMap());
}

DomDocumentPtr_t ToExtensionDocument(const gpxx3::TrackExtension_t& extension) {
    // The colour alone decides: without it, whatever else the extension holds is not written.
    if (!extension.DisplayColor().present()) {
        return DomDocumentPtr_t();
    }
    return gpxx3::TrackExtension(extension, MakerMap());
}

DomDocumentPtr_t ToExtensionDocument(const gpxx3::TrackPointExtension_t& extension) {
    // One of the two measurements is enough for a document.
    if (!extension.Temperature().present() && !extension.Depth().present()) {
        return DomDocumentPtr_t();
    }
    return gpxx3::TrackPointExtension(extension, MakerMap());
}

Document_t::KeyedWaypoint_t NewWaypointRecord() {
    return Document_t::KeyedWaypoint_t(
        wdb::WaypointId_t(),
        wdb::Waypoint_t(geo::Position_t(0, 0), L"", glo::Optional_t<double>(), wdb::DisplaySymbolAndName,
                        wdb::ColorDefault, wdb::SymbolFlagBlue, L"", L"", L"", 0, glo::Optional_t<double>(), L"", L"",
                        0.0, {}, {}));
}

// Replaces key and data together, so a record used again carries nothing over from the previous
// waypoint, which matters as ReadSubclass may leave fields untouched.
void InitWaypointRecord(Document_t::KeyedWaypoint_t& waypoint) { waypoint = NewWaypointRecord(); }

gpxx3::DisplayMode_t ToDisplayModeToken(wdb::DisplayMode_t mode) {
    switch (mode) {
        case wdb::DisplaySymbolOnly:
            return gpxx3::DisplayMode_t::SymbolOnly;
        case wdb::DisplaySymbolAndComment:
            return gpxx3::DisplayMode_t::SymbolAndDescription;
        // Any mode without a token of its own is written as symbol and name, the same fallback the
        // reading side uses.
        default:
            return gpxx3::DisplayMode_t::SymbolAndName;
    }
}

// Compares case and all. The database's comment mode goes by "description" in the file;
// "SymbolAndName" and unknown or empty tokens all end at the last return.
wdb::DisplayMode_t FromDisplayModeToken(const std::wstring& token) {
    if (token == L"SymbolOnly") {
        return wdb::DisplaySymbolOnly;
    }
    if (token == L"SymbolAndDescription") {
        return wdb::DisplaySymbolAndComment;
    }
    return wdb::DisplaySymbolAndName;
}

}  // namespace gpxex
