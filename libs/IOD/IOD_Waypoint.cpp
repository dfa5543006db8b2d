/*
 * Converts waypoints between the database's key and record and the D108, D109 and D110 packets of
 * a GPS unit. On sending, FromDatabase fills a WaypointFields_t through a table of code
 * converters, normalizes it, and ToFrame then runs the type's Write. On receiving, FromFrame runs
 * the type's Read, and ToDatabase carries the fields into a freshly reset key and record. The base
 * class holds the position and the packet id, and the helpers in the unnamed namespace hold what
 * the three layouts share. Field order in each Read has to match the Write beside it, since the
 * stream carries no field names.
 */
#include "IOD_Waypoint.h"

#include "GLO_Exception.h"
#include "IOD_Exception.h"
#include "WIN_Encoding.h"

#include <cmath>

namespace iod {

namespace {

using Class_t = wdb::WaypointType_t::Type_t;

// The classes D108 and D109 accept on reading; D110 also accepts 1.
bool IsWaypointClass(std::uint8_t code, bool withClass1) {
    return code == 0 || (withClass1 && code == 1) || (code >= 64 && code <= 70) || (code >= 128 && code <= 132) ||
           code == 255;
}

// Reads one byte and keeps it when accepted; otherwise the stream fails.
template <typename Accept>
void ReadChecked(bin::istream& in, std::uint8_t& target, Accept accept) {
    std::uint8_t byte = 0;
    in >> byte;
    // On a short stream the target keeps its earlier value, as it does when the byte is refused
    // below.
    if (!in) {
        return;
    }
    if (accept(byte)) {
        target = byte;
    } else {
        in.setstate(bin::ios::failbit);
    }
}

// A byte that must satisfy the check: malformed unit data, which FromFrame
// reports as a bad frame.
template <typename Accept>
void ReadMarker(bin::istream& in, Accept accept) {
    std::uint8_t byte = 0;
    in >> byte;
    // The stream is tested first, so that the initial 0 is not judged as if the unit had sent it.
    if (in && !accept(byte)) {
        in.setstate(bin::ios::failbit);
    }
}

// The estimated time en route in whole seconds, rounded half away from zero;
// a time the field cannot hold goes out as none.
std::uint32_t RoundedSeconds(double seconds) {
    const double rounded = std::round(seconds);
    // Written as a negation so that NaN, which fails both comparisons, also goes out as none. The
    // upper bound is exclusive because 4294967295 is itself 0xFFFFFFFF, the value for none. For
    // example 2.5 gives 3, while -0.4 rounds to negative zero, passes and gives 0. The check also
    // keeps the cast below defined, as a double outside the target's range has no defined
    // conversion.
    if (!(rounded >= 0.0 && rounded < 4294967295.0)) {
        return 0xFFFFFFFF;
    }
    return static_cast<std::uint32_t>(rounded);
}

// The code tables of one type.
struct Codes_t {
    // Each pair must be inverse views of one code set, since CommonFromDatabase uses the first of
    // a pair and CommonToDatabase the second. The tables below fill the members by position.
    std::uint8_t (*classFromDatabase)(Class_t);
    Class_t (*classToDatabase)(std::uint8_t);
    std::uint8_t (*colorFromDatabase)(wdb::Color_t);
    wdb::Color_t (*colorToDatabase)(std::uint8_t);
    std::uint8_t (*displayFromDatabase)(wdb::DisplayMode_t);
    wdb::DisplayMode_t (*displayToDatabase)(std::uint8_t);
};

const Codes_t kCodes108{Type108_t::FromDatabase,   Type108_t::ToDatabase, Color108_t::FromDatabase,
                        Color108_t::ToDatabase,    Dspl103_t::FromDatabase, Dspl103_t::ToDatabase};
// D109 shares the class codes of D108; only colour and display differ, because they are packed
// into one byte here.
const Codes_t kCodes109{Type108_t::FromDatabase,
                        Type108_t::ToDatabase,
                        DsplColor109_t::ColorFromDatabase,
                        DsplColor109_t::ColorToDatabase,
                        DsplColor109_t::DisplayFromDatabase,
                        DsplColor109_t::DisplayToDatabase};
// D110 has a class table of its own, matching the additional class 1 that its Read accepts.
const Codes_t kCodes110{Type110_t::FromDatabase,
                        Type110_t::ToDatabase,
                        DsplColor110_t::ColorFromDatabase,
                        DsplColor110_t::ColorToDatabase,
                        DsplColor110_t::DisplayFromDatabase,
                        DsplColor110_t::DisplayToDatabase};

// The parts D108, D109 and D110 fill alike from the database; the subclass
// short is the caller's (a byte in D108, 11 bits in the others).
void CommonFromDatabase(WaypointFields_t& fields, const Codes_t& codes, const wdb::WaypointId_t& key,
                        const wdb::Waypoint_t& record) {
    fields.classCode = codes.classFromDatabase(key.GetType());
    fields.color = codes.colorFromDatabase(record.GetColor());
    fields.display = codes.displayFromDatabase(record.GetDisplayMode());
    fields.symbol.FromDatabase(record.GetSymbol());
    // These come from the key, unlike subclassB below, which comes from the record.
    // CommonToDatabase has to send each back to the same side.
    fields.subclassValue1 = key.GetSubclassA();
    fields.subclassValue2 = key.GetSubclassB();
    fields.subclassBytes = ToByteBlock(key.GetSubclassBytes());
    fields.subclassB = record.GetDeviceAttribute();
    fields.altitude = ToDeviceFloat(record.GetPosition().GetAltitude());
    fields.depth = ToDeviceFloat(record.GetDepth());
    fields.proximity = ToDeviceFloat(record.GetProximityDistance());
    fields.state = record.GetState();
    fields.countryCode = key.GetCountryCode();
    // The identifier stays in narrow bytes, while the other texts are wide and are converted by
    // the stream.
    fields.identifier = ToNarrowName(key.GetName());
    fields.comment = record.GetComment();
    fields.facility = record.GetFacility();
    fields.city = record.GetCity();
    fields.streetAddress = record.GetStreetAddress();
    fields.crossRoad = record.GetCrossRoad();
}

// Expects a key and record already reset by Waypoint_t::ToDatabase, and overwrites only what the
// fields carry. The name is not set in the key here: it goes back to the caller as raw bytes.
void CommonToDatabase(const WaypointFields_t& fields, const Codes_t& codes, wdb::WaypointId_t& key,
                      wdb::Waypoint_t& record) {
    key.SetType(codes.classToDatabase(fields.classCode));
    record.SetColor(codes.colorToDatabase(fields.color));
    record.SetDisplayMode(codes.displayToDatabase(fields.display));
    record.SetSymbol(fields.symbol.ToDatabase());
    key.SetSubclassShort(fields.subclassA);
    record.SetDeviceAttribute(fields.subclassB);
    key.SetSubclassA(fields.subclassValue1);
    key.SetSubclassB(fields.subclassValue2);
    key.SetSubclassBytes(fields.subclassBytes);
    // An absent altitude leaves the position as the base class set it. A present one is put into a
    // local copy, which must be stored back for the record to get it.
    const glo::Optional_t<double> altitude = FromDeviceFloat(fields.altitude);
    if (altitude.IsSet()) {
        geo::Position_t position = record.GetPosition();
        position.AssignAltitude(altitude.Get());
        record.SetPosition(position);
    }
    record.SetDepth(FromDeviceFloat(fields.depth));
    record.SetProximityDistance(FromDeviceFloat(fields.proximity));
    record.SetState(fields.state);
    key.SetCountryCode(fields.countryCode);
    record.SetComment(fields.comment);
    record.SetFacility(fields.facility);
    record.SetCity(fields.city);
    record.SetStreetAddress(fields.streetAddress);
    record.SetCrossRoad(fields.crossRoad);
}

// Subclass word of D109 and D110: the 5-bit part in bits 11-15, the 11-bit
// part in bits 0-10. Each part is masked to its width, so a wide subclass
// short cannot spill into the other part.
std::uint16_t SubclassWord(const WaypointFields_t& fields) {
    // With subclassB 2 and subclassA 5 the word is (2 << 11) | 5 = 4101, or 0x1005. A subclassA of
    // 0x805 gives the same word, as its bit 11 is masked off.
    return static_cast<std::uint16_t>(((fields.subclassB & 0x1F) << 11) | (fields.subclassA & 0x7FF));
}

// The inverse of SubclassWord: 0x1005 gives 5 and 2. The shift leaves at most 31 of a 16-bit word,
// so the cast to a byte loses nothing.
void SplitSubclassWord(std::uint16_t word, WaypointFields_t& fields) {
    fields.subclassA = word & 0x7FF;
    fields.subclassB = static_cast<std::uint8_t>(word >> 11);
}

// Symbol, subclass word, the two values and the bytes of D109 and D110.
void ReadSymbolAndSubclass(bin::istream& in, WaypointFields_t& fields) {
    fields.symbol.Read(in);
    std::uint16_t word = 0;
    in >> word;
    // Without this test a short stream would overwrite both subclass parts with the initial 0.
    if (in) {
        SplitSubclassWord(word, fields);
    }
    in >> fields.subclassValue1 >> fields.subclassValue2;
    ReadByteBlock(in, fields.subclassBytes);
}

// Writes the start that D109 and D110 share, up to the position. The colour takes bits 0-4 and the
// display starts at bit 5, so colour 31 with display 2 gives 31 | 64 = 0x5F. The colour is not
// masked here and must already fit five bits, or it would run into the display. The attribute must
// be one that the type's own Read accepts.
void WriteHead(bin::ostream& out, const WaypointFields_t& fields, std::uint8_t attribute) {
    out << std::uint8_t{0x01} << fields.classCode << static_cast<std::uint8_t>(fields.color | (fields.display << 5))
        << attribute;
    fields.symbol.Write(out);
    out << SubclassWord(fields) << fields.subclassValue1 << fields.subclassValue2;
    WriteByteBlock(out, fields.subclassBytes);
}

void ReadFloatsAndRegion(bin::istream& in, WaypointFields_t& fields) {
    in >> fields.altitude >> fields.depth >> fields.proximity;
    // State and country code have a fixed width of two, unlike the texts at the end of the record.
    ReadFixedText(in, fields.state, 2);
    ReadFixedText(in, fields.countryCode, 2);
}

void WriteFloatsAndRegion(bin::ostream& out, const WaypointFields_t& fields) {
    out << fields.altitude << fields.depth << fields.proximity;
    WriteFixedText(out, fields.state, 2);
    WriteFixedText(out, fields.countryCode, 2);
}

void ReadIdentifierAndTexts(bin::istream& in, WaypointFields_t& fields) {
    // Set before the extraction, because the wide texts are converted from the unit's bytes by the
    // stream's code page.
    in.set_codepage(win::UserAnsiCodePage());
    in >> fields.identifier >> fields.comment >> fields.facility >> fields.city >> fields.streetAddress >>
        fields.crossRoad;
}

void WriteIdentifierAndTexts(bin::ostream& out, const WaypointFields_t& fields) {
    out.set_codepage(win::UserAnsiCodePage());
    out << fields.identifier << fields.comment << fields.facility << fields.city << fields.streetAddress
        << fields.crossRoad;
}

// The common rule of the three Normalize operations, with the database class
// of the type's class code.
void NormalizeFields(WaypointFields_t& fields, Class_t type) {
    // The identifier is cut as bytes, so the cut is given the code page. The wide texts below use
    // substr from 0, which returns a shorter or empty text unchanged.
    fields.identifier = CutNarrow(fields.identifier, 50, win::UserAnsiCodePage());
    fields.comment = fields.comment.substr(0, 50);
    fields.facility = fields.facility.substr(0, 30);
    fields.city = fields.city.substr(0, 24);
    fields.streetAddress = fields.streetAddress.substr(0, 50);
    fields.crossRoad = fields.crossRoad.substr(0, 50);
    // The range test relies on the order of the enumerators: a class moved into or out of MapPoint
    // to MapLine changes which waypoints keep their subclass. The values set here are the same
    // defaults a new WaypointFields_t has.
    if (type < wdb::WaypointType_t::MapPoint || type > wdb::WaypointType_t::MapLine) {
        fields.subclassA = 0;
        fields.subclassB = 0;
        fields.subclassValue1 = 0;
        fields.subclassValue2 = 0xFFFFFFFF;
        fields.subclassBytes = DefaultByteBlock();
    }
    // Only user waypoints keep a comment.
    if (type != wdb::WaypointType_t::User) {
        fields.comment.clear();
    }
    // Also depends on enumerator order: facility and city stay for the classes from Airport to
    // AirportNdb.
    if (type < wdb::WaypointType_t::Airport || type > wdb::WaypointType_t::AirportNdb) {
        fields.facility.clear();
        fields.city.clear();
    }
    if (type != wdb::WaypointType_t::MapAddress) {
        fields.streetAddress.clear();
    }
    if (type != wdb::WaypointType_t::MapIntersection) {
        fields.crossRoad.clear();
    }
}

// D109B and D110 carry the key's last number as subclass value 2.
void LastNumberFromDatabase(WaypointFields_t& fields, const wdb::WaypointId_t& key) {
    // 0xFFFFFFFF means that the key has no last number; subclass value 2 then stays as the earlier
    // steps left it.
    if (key.GetLastNumber() != 0xFFFFFFFF) {
        fields.subclassValue2 = key.GetLastNumber();
    }
}

// Must run after CommonToDatabase, which has already stored the same value as the key's subclass
// B. That copy is set back to 0xFFFFFFFF so that the number counts once: a received 7 ends as last
// number 7 with no subclass B.
void LastNumberToDatabase(const WaypointFields_t& fields, wdb::WaypointId_t& key) {
    key.SetLastNumber(fields.subclassValue2);
    key.SetSubclassB(0xFFFFFFFF);
}

}  // namespace

// Also the start of the plain waypoint that D108 sends for wide subclasses, so whatever is not
// copied there goes out with these defaults.
wdb::Waypoint_t DefaultWaypointRecord() {
    return wdb::Waypoint_t(geo::Position_t(), std::wstring(), glo::Optional_t<double>(), wdb::DisplaySymbolAndName,
                           wdb::ColorDefault, wdb::SymbolFlagBlue, std::wstring(), std::wstring(), std::wstring(), 0,
                           glo::Optional_t<double>(), std::wstring(), std::wstring(), 0.0, wdb::Waypoint_t::Links_t(),
                           wdb::Waypoint_t::PhoneNumbers_t());
}

// ------------------------------------------------------------------ the base

std::uint16_t Waypoint_t::PacketIdFor(const ioa::ProtocolEntry_t& application) {
    // The packet id depends on the application protocol and not on the data type: the same D109
    // record travels as packet 35 under A100 and as 30 under A201.
    GLO_ASSERT(application.tag == 'A');
    switch (application.number) {
    case 100: return 35;
    case 200:
    case 201: return 30;
    case 400: return 19;
    default: GLO_ASSERT(false); return 0;
    }
}

// PacketIdFor runs before the packet base exists, which works because it is static and uses no
// object state.
Waypoint_t::Waypoint_t(const ioa::ProtocolEntry_t& application) : iol::Packet_t(PacketIdFor(application)) {}

void Waypoint_t::FromDatabase(const wdb::WaypointId_t&, const wdb::Waypoint_t& record) {
    m_position = Position_t(record.GetPosition());
}

void Waypoint_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    // RawName is virtual and gives the derived type's identifier. It comes before the position
    // conversion, the step that can throw below.
    rawName = RawName();
    // Key and record are replaced whole, so nothing the caller had in them survives. Derived types
    // therefore call this first and add their fields afterwards.
    key = wdb::WaypointId_t();
    record = DefaultWaypointRecord();
    try {
        record.SetPosition(m_position.ToGeoPosition());
    } catch (const glo::OutOfRange_t&) {
        // Turns the general range error into one that says the unit's waypoint data is at fault.
        throw InvalidUserData_t(__FILE__, __LINE__, InvalidUserData_t::Waypoint);
    }
}

void Waypoint_t::FillLegPath(wdb::Path_t& path) const { path = wdb::Path_t(); }

// Reads the position alone. The types below override it without calling it, because their position
// lies in the middle of the record, and use ReadPosition there.
void Waypoint_t::Read(bin::istream& in) { m_position.Read(in); }

void Waypoint_t::Write(bin::ostream& out) const { m_position.Write(out); }

void Waypoint_t::FromFrame(const iol::Frame_t& frame) {
    // The lambda calls Read virtually, so a derived type overrides Read and Write and needs no
    // frame handling of its own.
    ReadFromFrame(*this, frame, [this](bin::istream& in) { Read(in); });
}

iol::Frame_t Waypoint_t::ToFrame() const {
    return WriteToFrame(*this, [this](bin::ostream& out) { Write(out); });
}

// --------------------------------------------------------------------- D108

D108Wpt_t::D108Wpt_t(const ioa::ProtocolEntry_t& application) : Waypoint_t(application) {
    // Replaces the struct's 0 with 255, the one value beyond 0-15 that this type's Read accepts.
    // D109 uses 31 instead, as its colour has five bits.
    m_fields.color = 255;
    Normalize();
}

void D108Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    // Cutting to a byte would turn 256 into 0 and so name a different subclass.
    if (key.GetSubclassShort() >= 256) {
        // Subclasses the byte cannot carry: the waypoint goes out as a plain
        // user waypoint of that name.
        wdb::WaypointId_t plainKey;
        plainKey.SetName(key.GetName());
        wdb::Waypoint_t plain = DefaultWaypointRecord();
        plain.SetPosition(record.GetPosition());
        plain.SetComment(record.GetComment());
        plain.SetProximityDistance(record.GetProximityDistance());
        plain.SetDisplayMode(record.GetDisplayMode());
        plain.SetColor(record.GetColor());
        plain.SetSymbol(record.GetSymbol());
        plain.SetDepth(record.GetDepth());
        // Calls this method again with the plain key. It relies on a default key having a subclass
        // short below 256; otherwise the calls would not end. State, country code and the address
        // texts are not copied, so they go out as defaults.
        FromDatabase(plainKey, plain);
        return;
    }
    SetPosition(Position_t(record.GetPosition()));
    CommonFromDatabase(m_fields, kCodes108, key, record);
    // Larger values have left through the branch above, so the mask cuts nothing from 0 to 255. It
    // must be set before Normalize, which clears it for classes that carry no subclass.
    m_fields.subclassA = key.GetSubclassShort() & 0xFF;
    Normalize();
}

void D108Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    // First, because the base replaces key and record; called second it would wipe the fields just
    // stored.
    Waypoint_t::ToDatabase(rawName, key, record);
    CommonToDatabase(m_fields, kCodes108, key, record);
}

void D108Wpt_t::Read(bin::istream& in) {
    // Set at the start as well, so that it is already in force for the state and country code,
    // which come before the other texts.
    in.set_codepage(win::UserAnsiCodePage());
    ReadChecked(in, m_fields.classCode, [](std::uint8_t code) { return IsWaypointClass(code, false); });
    // Colour and display each have a byte of their own here, so a refused value fails the stream
    // without any unpacking.
    ReadChecked(in, m_fields.color, [](std::uint8_t code) { return code < 16 || code == 255; });
    ReadChecked(in, m_fields.display, [](std::uint8_t code) { return code <= 2; });
    in.get();  // the attribute byte, not checked in this type
    m_fields.symbol.Read(in);
    // The subclass is two separate bytes in this type. The first goes through a byte variable
    // because subclassA is 16 bits wide and extracting into it would take two bytes from the
    // stream.
    std::uint8_t byte1 = 0;
    in >> byte1 >> m_fields.subclassB;
    if (in) {
        m_fields.subclassA = byte1;
    }
    in >> m_fields.subclassValue1 >> m_fields.subclassValue2;
    ReadByteBlock(in, m_fields.subclassBytes);
    ReadPosition(in);
    ReadFloatsAndRegion(in, m_fields);
    ReadIdentifierAndTexts(in, m_fields);
}

void D108Wpt_t::Write(bin::ostream& out) const {
    // The attribute is written as 0x60, though Read skips whatever value arrives.
    out << m_fields.classCode << m_fields.color << m_fields.display << std::uint8_t{0x60};
    m_fields.symbol.Write(out);
    out << static_cast<std::uint8_t>(m_fields.subclassA & 0xFF) << m_fields.subclassB;
    out << m_fields.subclassValue1 << m_fields.subclassValue2;
    WriteByteBlock(out, m_fields.subclassBytes);
    WritePosition(out);
    WriteFloatsAndRegion(out, m_fields);
    WriteIdentifierAndTexts(out, m_fields);
}

// Runs in the constructor and in FromDatabase, but not in Read: received fields stay as the unit
// sent them unless the caller normalizes them.
void D108Wpt_t::Normalize() { NormalizeFields(m_fields, Type108_t::ToDatabase(m_fields.classCode)); }

// --------------------------------------------------------------------- D109

D109Wpt_t::D109Wpt_t(const ioa::ProtocolEntry_t& application) : Waypoint_t(application) {
    m_fields.color = 31;
    Normalize();
}

void D109Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    SetPosition(Position_t(record.GetPosition()));
    CommonFromDatabase(m_fields, kCodes109, key, record);
    // Kept at full width here; SubclassWord cuts it to 11 bits on writing.
    m_fields.subclassA = key.GetSubclassShort();
    m_fields.estimatedTimeEnRoute = RoundedSeconds(record.GetEstimatedTimeEnRoute());
    Normalize();
}

void D109Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    Waypoint_t::ToDatabase(rawName, key, record);
    CommonToDatabase(m_fields, kCodes109, key, record);
}

void D109Wpt_t::Read(bin::istream& in) {
    // The record must start with the same 0x01 that WriteHead puts out.
    ReadMarker(in, [](std::uint8_t byte) { return byte == 0x01; });
    ReadChecked(in, m_fields.classCode, [](std::uint8_t code) { return IsWaypointClass(code, false); });
    std::uint8_t displayAndColor = 0;
    in >> displayAndColor;
    if (in) {
        // The reverse of the packing in WriteHead: 0x5F gives colour 31 and display 2. Bit 7 is
        // ignored.
        const std::uint8_t color = displayAndColor & 0x1F;
        const std::uint8_t display = (displayAndColor >> 5) & 0x03;
        // Colours 16 to 30 and display 3 fail the stream here, whereas D110 replaces such values.
        // For example 0x70 unpacks to colour 16 and is refused.
        if (color <= 15 || color == 31) {
            m_fields.color = color;
        } else {
            in.setstate(bin::ios::failbit);
        }
        if (display <= 2) {
            m_fields.display = display;
        } else {
            in.setstate(bin::ios::failbit);
        }
    }
    // Only the high four bits are compared, so 0x70 to 0x7F pass, although Write always puts out
    // 0x70.
    ReadMarker(in, [](std::uint8_t byte) { return (byte >> 4) == 0x7; });
    ReadSymbolAndSubclass(in, m_fields);
    ReadPosition(in);
    ReadFloatsAndRegion(in, m_fields);
    in >> m_fields.estimatedTimeEnRoute;
    ReadIdentifierAndTexts(in, m_fields);
}

void D109Wpt_t::Write(bin::ostream& out) const {
    WriteHead(out, m_fields, 0x70);
    WritePosition(out);
    WriteFloatsAndRegion(out, m_fields);
    // The time en route stands between the country code and the identifier, as Read expects it.
    out << m_fields.estimatedTimeEnRoute;
    WriteIdentifierAndTexts(out, m_fields);
}

// Goes through the class table of D108, the same one kCodes109 uses.
void D109Wpt_t::Normalize() { NormalizeFields(m_fields, Type108_t::ToDatabase(m_fields.classCode)); }

D109BWpt_t::D109BWpt_t(const ioa::ProtocolEntry_t& application) : D109Wpt_t(application) {}

void D109BWpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D109Wpt_t::FromDatabase(key, record);
    // Has to follow the base call: its Normalize resets subclass value 2 for classes outside the
    // map range and would erase the last number.
    LastNumberFromDatabase(m_fields, key);
}

void D109BWpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D109Wpt_t::ToDatabase(rawName, key, record);
    // Needs the key that the base call has filled, since it moves the value out of subclass B.
    LastNumberToDatabase(m_fields, key);
}

// --------------------------------------------------------------------- D110

D110Wpt_t::D110Wpt_t(const ioa::ProtocolEntry_t& application) : Waypoint_t(application) {}

void D110Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    SetPosition(Position_t(record.GetPosition()));
    CommonFromDatabase(m_fields, kCodes110, key, record);
    m_fields.subclassA = key.GetSubclassShort();
    m_fields.estimatedTimeEnRoute = RoundedSeconds(record.GetEstimatedTimeEnRoute());
    Normalize();
    // After Normalize for the same reason as in D109B: a user waypoint with last number 7 would
    // otherwise go out with 0xFFFFFFFF.
    LastNumberFromDatabase(m_fields, key);
    m_fields.temperature = ToDeviceFloat(record.GetTemperature());
    // The second argument is the same value the time field starts with.
    m_fields.time = DeviceTime(record.GetTime(), 0xFFFFFFFF);
    // The field has 16 bits, so higher category bits are dropped: 0x12345 goes out as 0x2345.
    m_fields.categories = static_cast<std::uint16_t>(record.GetCategories() & 0xFFFF);
}

void D110Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    Waypoint_t::ToDatabase(rawName, key, record);
    CommonToDatabase(m_fields, kCodes110, key, record);
    // Has to come after CommonToDatabase, which would otherwise set subclass B again.
    LastNumberToDatabase(m_fields, key);
    record.SetTemperature(FromDeviceFloat(m_fields.temperature));
    record.SetTime(ReceivedTime(m_fields.time));
    record.SetCategories(m_fields.categories);
}

void D110Wpt_t::Read(bin::istream& in) {
    ReadMarker(in, [](std::uint8_t byte) { return byte == 0x01; });
    ReadChecked(in, m_fields.classCode, [](std::uint8_t code) { return IsWaypointClass(code, true); });
    std::uint8_t displayAndColor = 0;
    in >> displayAndColor;
    if (in) {
        // Repaired, never refused.
        const std::uint8_t color = displayAndColor & 0x1F;
        const std::uint8_t display = (displayAndColor >> 5) & 0x03;
        // Colour 16 is valid here, but 31, which D109 accepts, becomes 0. The byte 0x7F unpacks to
        // colour 31 and display 3, and both end as 0 with the stream still good.
        m_fields.color = color <= 16 ? color : 0;
        m_fields.display = display <= 2 ? display : 0;
    }
    // The whole byte must match, unlike in D109, where the low four bits are free.
    ReadMarker(in, [](std::uint8_t byte) { return byte == 0x80; });
    ReadSymbolAndSubclass(in, m_fields);
    ReadPosition(in);
    ReadFloatsAndRegion(in, m_fields);
    in >> m_fields.estimatedTimeEnRoute >> m_fields.temperature >> m_fields.time >> m_fields.categories;
    ReadIdentifierAndTexts(in, m_fields);
}

void D110Wpt_t::Write(bin::ostream& out) const {
    WriteHead(out, m_fields, 0x80);
    WritePosition(out);
    WriteFloatsAndRegion(out, m_fields);
    // These four fields follow the country code in exactly this order; Read extracts them the same
    // way by the width of each member.
    out << m_fields.estimatedTimeEnRoute << m_fields.temperature << m_fields.time << m_fields.categories;
    WriteIdentifierAndTexts(out, m_fields);
}

// Uses D110's own class table, so class 1 is judged by the database class that table gives it.
void D110Wpt_t::Normalize() { NormalizeFields(m_fields, Type110_t::ToDatabase(m_fields.classCode)); }

}  // namespace iod
