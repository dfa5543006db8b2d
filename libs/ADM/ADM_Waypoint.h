#pragma once
// The waypoint record of the ADM files: the records of the waypoint and the
// proximity waypoint lists and the points of the route records. A record
// carries what a database waypoint and its key hold of the unit's fields;
// the ids a record's table lacks keep the defaults below.

#include "ADM_Descriptor.h"
#include "ADM_Record.h"
#include "FIL_FileIntf.h"
#include "GEO_Position.h"
#include "GLO_Optional.h"
#include "WDB_Key.h"
#include "WDB_Waypoint.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace adm {

// "No value" of the float fields.
inline constexpr float NoValue = 1.0e25f;

glo::Optional_t<double> FromField(float value);
float ToField(const glo::Optional_t<double>& value);

// Map points, areas, intersections, addresses and lines: named by their
// identifier field.
bool IsMapClass(wdb::WaypointType_t::Type_t type);

// The waypoint class of the files, 0 to 12, one to one with the database
// classes 0 to 12 (class 13 has no code).
class WaypointClass_t {
public:
    // glo::OutOfRange_t outside 0 to 12.
    explicit WaypointClass_t(std::uint8_t code);
    // glo::Assert_t for a class without a code.
    static WaypointClass_t FromDatabase(wdb::WaypointType_t::Type_t type);

    std::uint8_t GetCode() const { return m_code; }
    wdb::WaypointType_t::Type_t ToDatabase() const;

private:
    std::uint8_t m_code;
};

// The display option of the files: 1, 3 or 5.
class DisplayOption_t {
public:
    enum Dspl_t : std::uint8_t { SymbolOnly = 1, SymbolAndName = 3, SymbolAndComment = 5 };

    explicit DisplayOption_t(Dspl_t value = SymbolAndName) : m_value(value) {}
    // Bits 0 and 1 give 3, else bits 0 and 2 give 5, anything else 1.
    static DisplayOption_t FromBits(std::uint8_t bits);
    // The database's modes without an option give 3.
    static DisplayOption_t FromDatabase(wdb::DisplayMode_t mode);

    Dspl_t GetValue() const { return m_value; }
    wdb::DisplayMode_t ToDatabase() const;

private:
    Dspl_t m_value;
};

class Waypoint_t {
public:
    using SubclassBytes_t = std::vector<std::uint8_t>;

    // The defaults of the ids missing from a table.
    Waypoint_t() = default;
    // The record of a database waypoint; glo::Assert_t for class 13,
    // glo::OutOfRange_t for a time the unit's clock cannot hold.
    Waypoint_t(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint);

    // Reads one record at the file's position. A latitude beyond a quarter
    // circle is glo::OutOfRange_t, raised with the file after the record.
    void Read(fil::FileIntf_t& file, const DescriptorTable_t& table);
    void Write(fil::FileIntf_t& file, const DescriptorTable_t& table) const;
    // Widens the table's string fields to this record's texts.
    void WidenDescriptors(DescriptorTable_t& table) const;

    std::pair<wdb::WaypointId_t, wdb::Waypoint_t> ToDatabase() const;

    std::uint8_t layout = 0;
    geo::Position_t position;
    std::wstring name;
    std::wstring comment;
    std::uint16_t symbol = 18;
    DisplayOption_t display;
    float depth = NoValue;
    float temperature = NoValue;
    std::uint32_t time = 0xFFFFFFFF;
    std::wstring identifier;
    std::wstring streetAddress;
    std::wstring crossRoad;
    std::uint16_t subclassShort = 0;
    std::uint8_t deviceAttribute = 0;
    std::uint32_t olderSubclassA = 0;
    std::uint32_t olderSubclassB = 0xFFFFFFFF;
    SubclassBytes_t olderSubclassBytes = SubclassBytes_t(8, 0xFF);
    std::uint32_t subclassA = 0;
    std::uint32_t subclassB = 0xFFFFFFFF;
    SubclassBytes_t subclassBytes = SubclassBytes_t(8, 0xFF);
    std::uint8_t classCode = 0;
    float proximity = NoValue;

private:
    void Decode(const Field_t& field);
};

}  // namespace adm
