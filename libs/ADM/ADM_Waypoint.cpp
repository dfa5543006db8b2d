/*
 * Translates waypoints between the database's key and value pairs and flat records of numeric
 * codes, and handles whole lists of them. Class and display codes go through two-way tables, so
 * both directions share one set of pairs. A record made from the database fills both sets of
 * subclass fields, and for a record read in the layout byte chooses which set counts. Decoding
 * replaces unknown class and symbol codes, which lets ToDatabase look them up later. A list to be
 * written is gathered in memory and its string fields widened before the first record goes out.
 */
#include "ADM_Waypoint.h"

#include "ADM_ListFamily.h"
#include "GLO_Exception.h"
#include "GLO_NumericCast.h"
#include "GLO_String.h"
#include "GLO_TwoWayLookupTable.h"
#include "IOA_TimeData.h"
#include "IOD_CodeTables.h"
#include "WDB_Database.h"
#include "impl/ADM_Stream.h"

#include <memory>

namespace adm {

namespace {

using ClassTable_t = glo::TwoWayLookupTable_t<std::uint8_t, wdb::WaypointType_t::Type_t>;
using DisplayTable_t = glo::TwoWayLookupTable_t<std::uint8_t, wdb::DisplayMode_t>;

// File codes paired with database types. A code missing here is refused by WaypointClass_t and
// read as 0 by Waypoint_t::Decode; a type missing here cannot be written.
const ClassTable_t::Pair_t kClasses[] = {
    {0, wdb::WaypointType_t::User},
    {1, wdb::WaypointType_t::MapPoint},
    {2, wdb::WaypointType_t::MapArea},
    {3, wdb::WaypointType_t::MapIntersection},
    {4, wdb::WaypointType_t::MapAddress},
    {5, wdb::WaypointType_t::MapLine},
    {6, wdb::WaypointType_t::Airport},
    {7, wdb::WaypointType_t::AviationIntersection},
    {8, wdb::WaypointType_t::Ndb},
    {9, wdb::WaypointType_t::Vor},
    {10, wdb::WaypointType_t::RunwayThreshold},
    {11, wdb::WaypointType_t::AirportIntersection},
    {12, wdb::WaypointType_t::AirportNdb},
};
const ClassTable_t kClassTable(kClasses);

const DisplayTable_t::Pair_t kDisplays[] = {
    {DisplayOption_t::SymbolOnly, wdb::DisplaySymbolOnly},
    {DisplayOption_t::SymbolAndName, wdb::DisplaySymbolAndName},
    {DisplayOption_t::SymbolAndComment, wdb::DisplaySymbolAndComment},
};
const DisplayTable_t kDisplayTable(kDisplays);

}  // namespace

// Depends on the order of the enumerators: whatever lies between MapPoint and MapLine counts as a
// map class, so a type inserted there would be included.
bool IsMapClass(wdb::WaypointType_t::Type_t type) {
    return type >= wdb::WaypointType_t::MapPoint && type <= wdb::WaypointType_t::MapLine;
}

// The exact comparison works because ToField stores this very constant and the record carries a
// float's bits unchanged.
glo::Optional_t<double> FromField(float value) {
    return value == NoValue ? glo::Optional_t<double>() : glo::Optional_t<double>(static_cast<double>(value));
}

float ToField(const glo::Optional_t<double>& value) {
    return value.IsSet() ? static_cast<float>(value.Get()) : NoValue;
}

// Refusing unknown codes here is what allows ToDatabase to use its lookup result without a test.
WaypointClass_t::WaypointClass_t(std::uint8_t code) : m_code(code) {
    if (kClassTable.FindFirst(code) == kClassTable.cend()) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, L"waypoint class " + std::to_wstring(code));
    }
}

WaypointClass_t WaypointClass_t::FromDatabase(wdb::WaypointType_t::Type_t type) {
    const auto found = kClassTable.FindRight(type);
    // A database type without a file code stops here, before any record is built from it.
    GLO_ASSERT(found != kClassTable.cend());
    return WaypointClass_t(found->first);
}

wdb::WaypointType_t::Type_t WaypointClass_t::ToDatabase() const { return kClassTable.FindFirst(m_code)->second; }

DisplayOption_t DisplayOption_t::FromBits(std::uint8_t bits) {
    // Bit 0 must be set together with bit 1 for the name or bit 2 for the comment. 3 gives the
    // name and 5 the comment; 7 satisfies both tests and gives the name because that test comes
    // first; 1, 2, 4 and 6 leave only the symbol.
    if ((bits & 0x3) == 0x3) {
        return DisplayOption_t(SymbolAndName);
    }
    if ((bits & 0x5) == 0x5) {
        return DisplayOption_t(SymbolAndComment);
    }
    return DisplayOption_t(SymbolOnly);
}

DisplayOption_t DisplayOption_t::FromDatabase(wdb::DisplayMode_t mode) {
    const auto found = kDisplayTable.FindRight(mode);
    // A mode the table lacks is no error here, unlike an unknown class; it is shown as symbol and
    // name.
    return DisplayOption_t(found != kDisplayTable.cend() ? static_cast<Dspl_t>(found->first) : SymbolAndName);
}

wdb::DisplayMode_t DisplayOption_t::ToDatabase() const { return kDisplayTable.FindFirst(m_value)->second; }

Waypoint_t::Waypoint_t(const wdb::WaypointId_t& key, const wdb::Waypoint_t& waypoint) {
    const WaypointClass_t admClass = WaypointClass_t::FromDatabase(key.GetType());
    // Layout 2 makes ToDatabase take the subclass from fields 60 to 62; with another value it uses
    // the block of field 45.
    layout = key.GetType() != wdb::WaypointType_t::User ? 2 : 0;
    classCode = admClass.GetCode();
    position = waypoint.GetPosition();
    name = key.GetName();
    // Stored twice because ToDatabase takes a map class's name from the identifier and the others'
    // from the name field.
    identifier = key.GetName();
    comment = waypoint.GetComment();
    streetAddress = waypoint.GetStreetAddress();
    crossRoad = waypoint.GetCrossRoad();
    iod::Smbl102_t code;
    code.FromDatabase(waypoint.GetSymbol());
    symbol = code.GetCode();
    display = DisplayOption_t::FromDatabase(waypoint.GetDisplayMode());
    depth = ToField(waypoint.GetDepth());
    proximity = ToField(waypoint.GetProximityDistance());
    temperature = ToField(waypoint.GetTemperature());
    // All bits set marks a missing time, and ToDatabase tests for the same value. Track points use
    // 0 for this instead.
    time = waypoint.GetTime().IsSet() ? ioa::FromTime(waypoint.GetTime().Get()) : 0xFFFFFFFF;
    subclassShort = key.GetSubclassShort();
    deviceAttribute = waypoint.GetDeviceAttribute();
    // Both sets get the same values, so the record is complete whether the table lists field 45,
    // fields 60 to 62 or both.
    subclassA = olderSubclassA = key.GetSubclassA();
    subclassB = olderSubclassB = key.GetSubclassB();
    subclassBytes = olderSubclassBytes = key.GetSubclassBytes();
    // The key holds eight bytes; a record never writes another count.
    subclassBytes.resize(8, 0xFF);
    olderSubclassBytes.resize(8, 0xFF);
}

// The reset matters because one object is read again and again; a field the table lacks must not
// keep the previous waypoint's value.
void Waypoint_t::Read(fil::FileIntf_t& file, const DescriptorTable_t& table) {
    *this = Waypoint_t();
    const Record_t record(file, table);
    record.ForEachField([this](const Field_t& field) { Decode(field); });
}

void Waypoint_t::Decode(const Field_t& field) {
    switch (field.GetId()) {
        case 0: layout = field.U8(); break;
        case 1: {
            const std::int32_t latitude = field.I32();
            // Accepts -1073741824 to 1073741824, both poles included. The check comes before the
            // position is changed.
            if (latitude < -(1 << 30) || latitude > (1 << 30)) {
                throw glo::OutOfRange_t(__FILE__, __LINE__, L"latitude " + std::to_wstring(latitude));
            }
            // Keeps the longitude already decoded, so fields 1 and 2 may come in either order.
            position = geo::Position_t(latitude, position.GetLongitude());
            break;
        }
        case 2: position = geo::Position_t(position.GetLatitude(), field.I32()); break;
        case 20: name = field.Text(); break;
        case 21: comment = field.Text(); break;
        case 22: {
            const std::uint16_t code = field.U16();
            // An unknown symbol is replaced here and does not cost the whole waypoint.
            symbol = iod::SymbolTable102().HasCode(code) ? code : iod::Smbl102_t::Default;
            break;
        }
        case 23: display = DisplayOption_t::FromBits(field.U8()); break;
        case 24: depth = field.Float(); break;
        case 25: temperature = field.Float(); break;
        case 26: time = field.U32(); break;
        case 40: identifier = field.Text(); break;
        case 41: streetAddress = field.Text(); break;
        case 42: crossRoad = field.Text(); break;
        case 43: subclassShort = field.U16(); break;
        case 44: deviceAttribute = field.U8(); break;
        case 45: {
            // Sixteen bytes in three parts: bytes 0 to 3 are the first number, 4 to 7 the second
            // and 8 to 15 the subclass bytes.
            const std::vector<std::uint8_t> block = field.Bytes(16);
            olderSubclassA = impl::GetU32(block.data());
            olderSubclassB = impl::GetU32(block.data() + 4);
            olderSubclassBytes.assign(block.begin() + 8, block.end());
            break;
        }
        case 60: subclassA = field.U32(); break;
        case 61: subclassB = field.U32(); break;
        case 62: subclassBytes = field.Bytes(8); break;
        case 63: {
            const std::uint8_t code = field.U8();
            // An unknown class turns into 0, a user waypoint; kept as it is, it would make
            // WaypointClass_t throw in ToDatabase.
            classCode = kClassTable.FindFirst(code) != kClassTable.cend() ? code : 0;
            break;
        }
        case 100: proximity = field.Float(); break;
        default: break;
    }
}

void Waypoint_t::Write(fil::FileIntf_t& file, const DescriptorTable_t& table) const {
    RecordBuilder_t record;
    for (const Descriptor_t& descriptor : table) {
        switch (descriptor.id) {
            case 0: record.U8(descriptor, layout); break;
            case 1: record.I32(descriptor, position.GetLatitude()); break;
            case 2: record.I32(descriptor, position.GetLongitude()); break;
            case 20: record.Text(descriptor, name); break;
            case 21: record.Text(descriptor, comment); break;
            case 22: record.U16(descriptor, symbol); break;
            case 23: record.U8(descriptor, display.GetValue()); break;
            case 24: record.Float(descriptor, depth); break;
            case 25: record.Float(descriptor, temperature); break;
            case 26: record.U32(descriptor, time); break;
            case 40: record.Text(descriptor, identifier); break;
            case 41: record.Text(descriptor, streetAddress); break;
            case 42: record.Text(descriptor, crossRoad); break;
            case 43: record.U16(descriptor, subclassShort); break;
            case 44: record.U8(descriptor, deviceAttribute); break;
            case 45: {
                // Mirrors the split in Decode: two numbers of four bytes, then the subclass bytes.
                // These must be exactly eight, or the block misses the 16 bytes the descriptor
                // asks for and Bytes throws.
                std::vector<std::uint8_t> block(8);
                impl::PutU32(block.data(), olderSubclassA);
                impl::PutU32(block.data() + 4, olderSubclassB);
                block.insert(block.end(), olderSubclassBytes.begin(), olderSubclassBytes.end());
                record.Bytes(descriptor, block);
                break;
            }
            case 60: record.U32(descriptor, subclassA); break;
            case 61: record.U32(descriptor, subclassB); break;
            case 62: record.Bytes(descriptor, subclassBytes); break;
            case 63: record.U8(descriptor, classCode); break;
            case 100: record.Float(descriptor, proximity); break;
            // An id that cannot be filled must not be skipped, because the following fields would
            // then move away from the places the table gives them.
            default: GLO_ASSERT(false);
        }
    }
    record.WriteTo(file);
}

void Waypoint_t::WidenDescriptors(DescriptorTable_t& table) const {
    // Loops over a copy, since WidenStringField works on the table itself. Going by the ids
    // present also means that only string fields this table has are handled.
    for (const Descriptor_t& descriptor : DescriptorTable_t(table)) {
        switch (descriptor.id) {
            case 20: WidenStringField(table, 20, name); break;
            case 21: WidenStringField(table, 21, comment); break;
            case 40: WidenStringField(table, 40, identifier); break;
            case 41: WidenStringField(table, 41, streetAddress); break;
            case 42: WidenStringField(table, 42, crossRoad); break;
            default: break;
        }
    }
}

std::pair<wdb::WaypointId_t, wdb::Waypoint_t> Waypoint_t::ToDatabase() const {
    wdb::WaypointId_t key;
    // Starting values that the setters below replace. What the record has no field for, such as
    // the colour, keeps the value given here.
    wdb::Waypoint_t waypoint(geo::Position_t(), L"", glo::Optional_t<double>(), wdb::DisplaySymbolAndName,
                             wdb::ColorDefault, wdb::SymbolFlagBlue, L"", L"", L"", 0, glo::Optional_t<double>(), L"",
                             L"", 0.0, {}, {});
    const wdb::WaypointType_t::Type_t type = WaypointClass_t(classCode).ToDatabase();
    key.SetType(type);
    waypoint.SetPosition(geo::Position_t(position.GetLatitude(), position.GetLongitude()));
    waypoint.SetComment(glo::TrimRight(comment));
    // The fallback is looked up even when the symbol is found, so the table must always contain
    // the default code.
    waypoint.SetSymbol(iod::SymbolTable102().FindValue(symbol).value_or(
        *iod::SymbolTable102().FindValue(iod::Smbl102_t::Default)));
    waypoint.SetDisplayMode(display.ToDatabase());
    waypoint.SetDepth(FromField(depth));
    waypoint.SetProximityDistance(FromField(proximity));
    waypoint.SetTemperature(FromField(temperature));
    // The marker is tested before the conversion, so it is never taken for a real time.
    if (time != 0xFFFFFFFF) {
        waypoint.SetTime(ioa::ToOptionalTime(time));
    }
    // A map address, class 4, is named by its identifier from field 40; an airport, class 6, or a
    // user waypoint by its name from field 20.
    key.SetName(glo::TrimRight(IsMapClass(type) ? identifier : name));
    // For a user waypoint these fields are ignored even when the record holds them, so its key and
    // value keep their defaults.
    if (type != wdb::WaypointType_t::User) {
        waypoint.SetStreetAddress(streetAddress);
        waypoint.SetCrossRoad(crossRoad);
        key.SetSubclassShort(subclassShort);
        waypoint.SetDeviceAttribute(deviceAttribute);
        // Only one set is used, never a mixture; a record with another layout value takes all
        // three parts from the block of field 45.
        if (layout == 2) {
            key.SetSubclassA(subclassA);
            key.SetSubclassB(subclassB);
            key.SetSubclassBytes(subclassBytes);
        } else {
            key.SetSubclassA(olderSubclassA);
            key.SetSubclassB(olderSubclassB);
            key.SetSubclassBytes(olderSubclassBytes);
        }
    }
    return {key, waypoint};
}

}  // namespace adm

// ------------------------------------------------------------ waypoint lists

namespace adm {

namespace {

// Owns the records of a list to be written and the one table they share. The table reaches its
// final lengths in the constructor and does not change afterwards, so the table handed out by
// GetTables matches the records that Write produces.
class WaypointContent_t : public ListContentIntf_t {
public:
    WaypointContent_t(DescriptorTable_t table, std::vector<Waypoint_t> records)
        : m_tables{std::move(table)}, m_records(std::move(records)) {
        // Every record gets its turn before any is written, because they all go out with the same
        // field lengths.
        for (const Waypoint_t& record : m_records) {
            record.WidenDescriptors(m_tables[0]);
        }
        glo::NarrowToUInt(m_records.size(), m_count, __FILE__, __LINE__);
    }

    const std::vector<DescriptorTable_t>& GetTables() const override { return m_tables; }
    std::uint32_t GetCount() const override { return m_count; }
    // The index is not checked; it must be below GetCount.
    void Write(fil::FileIntf_t& file, std::uint32_t index) const override { m_records[index].Write(file, m_tables[0]); }

private:
    std::vector<DescriptorTable_t> m_tables;
    std::vector<Waypoint_t> m_records;
    std::uint32_t m_count = 0;
};

// Serves both the waypoint and the proximity file. Reading treats the two alike, while building
// chooses the records and the table by file type.
class WaypointFamily_t : public ListFamilyIntf_t {
public:
    // A waypoint whose name the database holds already is dropped: the
    // proximity file, read first, wins over the waypoint file.
    void ReadList(fil::FileIntf_t& file, std::uint32_t listHeaderOffset, thr::Progress_t& progress,
                  wdb::Database_t& database) const override {
        const WaypointList_t list = OpenWaypointList(file, listHeaderOffset, progress);
        RequireRecords(file, list.header.recordCount, GetRecordLength(list.table));
        Waypoint_t record;
        for (std::uint32_t i = 0; i < list.header.recordCount; ++i) {
            record.Read(file, list.table);
            const auto [key, waypoint] = record.ToDatabase();
            // The check also applies within a list: of two records with the same name, the first
            // is kept.
            if (!database.HasWaypoint(key.GetName())) {
                database.InsertWaypoint(key, waypoint);
            }
            progress.Advance(1);
        }
    }

    // The waypoint file lists the user waypoints, the proximity file every
    // waypoint with a proximity distance.
    std::unique_ptr<ListContentIntf_t> BuildList(const wdb::Database_t& database, FileType_t type) const override {
        std::vector<Waypoint_t> records;
        for (const auto& [key, waypoint] : database.GetWaypoints()) {
            // A user waypoint with a proximity distance goes into both files, a map point with one
            // only into the proximity file, and a map point without one into neither.
            const bool listed = type == WaypointFile ? key.GetType() == wdb::WaypointType_t::User
                                                     : waypoint.GetProximityDistance().IsSet();
            if (listed) {
                records.emplace_back(key, waypoint);
            }
        }
        return std::make_unique<WaypointContent_t>(
            GetDescriptorTable(type == WaypointFile ? WaypointTable : ProximityTable), std::move(records));
    }
};

}  // namespace

// Created on the first call and shared from then on; the family has no data members, so reads and
// builds do not affect each other through it.
const ListFamilyIntf_t& GetWaypointListFamily() {
    static const WaypointFamily_t family;
    return family;
}

}  // namespace adm
