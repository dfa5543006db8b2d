#pragma once
// Writes database record files for tests and benchmarks: the header, then
// records of every type, each field laid out as the file of the given data
// and file versions stores it (little-endian, byte by byte). Texts of records
// are UTF-8 from data version 109 and in the user's ANSI code page before;
// the header's texts are ASCII. Before file version 102 an unset optional
// value is followed by a filler value that a reader must skip unread (a time
// filler is one the calendar refuses).
//
// The writer takes the data model's objects as the description of what to
// write; it encodes them with its own code and no reader.

#include "WDB_Broadcaster.h"
#include "WDB_Key.h"
#include "WDB_Route.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wdb::testsupport {

using ByteVector_t = std::vector<std::uint8_t>;

// Little-endian values, zero-terminated texts in a code page.
class Bytes_t {
public:
    explicit Bytes_t(std::uint32_t codePage = 65001) : m_codePage(codePage) {}

    Bytes_t& U8(std::uint8_t value);
    Bytes_t& U16(std::uint16_t value);
    Bytes_t& U32(std::uint32_t value);
    Bytes_t& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    Bytes_t& Bool(bool value) { return U8(value ? 1 : 0); }
    Bytes_t& Double(double value);
    Bytes_t& Text(const std::wstring& text);
    Bytes_t& Raw(const ByteVector_t& bytes);

    const ByteVector_t& Get() const { return m_bytes; }
    std::uint32_t GetCodePage() const { return m_codePage; }

private:
    std::uint32_t m_codePage;
    ByteVector_t m_bytes;
};

struct HeaderFields_t {
    std::uint32_t magic = 0x63526243;  // "CbRc"
    std::uint16_t fileVersion = 102;
    std::uint16_t dataVersion = 109;
    std::uint16_t buildVersion = 100;
    std::wstring builder = L"tester";
    std::wstring buildDate = L"Jan  1 2024";
    std::wstring buildTime = L"12:00:00";
    std::wstring appName = L"Skyferry";
};

class RecordFileWriter_t {
public:
    explicit RecordFileWriter_t(const HeaderFields_t& header = HeaderFields_t());
    RecordFileWriter_t(std::uint16_t dataVersion, std::uint16_t fileVersion);

    const HeaderFields_t& GetHeader() const { return m_header; }

    // The header alone; Bytes() puts it in front of the records.
    ByteVector_t HeaderBytes() const;

    void Waypoint(const WaypointId_t& key, const Waypoint_t& waypoint,
                  const ByteVector_t& thumbnail = ByteVector_t());
    void Route(const RouteId_t& key, const Route_t& route);
    void Track(const TrackId_t& key, const Track_t& track);
    void ActiveRoute(const Route0Entry_t& entry);
    void Map(const Map_t& map);
    void Volume(const Volume_t& volume);
    // Any record: length, type, body as given.
    void Record(std::uint8_t type, const ByteVector_t& body);

    // A body builder in the records' code page.
    Bytes_t Body() const;
    // The body of a waypoint key or a waypoint, for records put together by hand.
    void WaypointKeyBody(Bytes_t& out, const WaypointId_t& key) const;

    ByteVector_t Bytes() const;
    std::size_t GetRecordBytes() const { return m_records.size(); }
    // Writes the file whole (header and records).
    void WriteFile(const std::string& path) const;

private:
    void WaypointBody(Bytes_t& out, const Waypoint_t& waypoint, const ByteVector_t& thumbnail) const;
    void PathBody(Bytes_t& out, const Path_t& path) const;
    void PreferencesBody(Bytes_t& out, const RoutePreferences_t& preferences) const;
    void GeocacheBody(Bytes_t& out, const GeocacheData_t& cache) const;
    void Position(Bytes_t& out, const geo::Position_t& position) const;
    void Box(Bytes_t& out, const geo::Box_t& box) const;
    void Positions(Bytes_t& out, const std::vector<geo::Position_t>& positions) const;
    void OptionalDouble(Bytes_t& out, const glo::Optional_t<double>& value) const;
    void OptionalText(Bytes_t& out, const glo::Optional_t<std::wstring>& value) const;
    void OptionalTime(Bytes_t& out, const glo::Optional_t<glo::Time_t>& value) const;
    void TextList(Bytes_t& out, const std::vector<std::wstring>& texts) const;

    HeaderFields_t m_header;
    ByteVector_t m_records;
};

}  // namespace wdb::testsupport
