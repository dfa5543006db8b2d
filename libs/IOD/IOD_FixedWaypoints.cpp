/*
 * Converts the fixed-layout waypoint records between the database's key and record and the unit's
 * bytes. Sending runs FromDatabase and then Write; receiving runs Read and then ToDatabase. Where
 * a layout extends another, its methods call the base first and then handle their own fields, so
 * the call chain is also the byte order, and Read and Write must list the fields alike. A coded
 * byte out of range sets the stream's failbit, which makes the following reads fail and keeps such
 * codes away from the lookups in ToDatabase.
 */
#include "IOD_FixedWaypoints.h"

#include "GLO_Exception.h"
#include "IOD_Exception.h"
#include "WIN_Encoding.h"

#include <algorithm>
#include <cmath>

namespace iod {

namespace {

using T = wdb::WaypointType_t;

// Codes start at 0, so the upper limit is the whole range test. On a bad byte or a failed read the
// target keeps its old value; the failbit then stops the reads that follow.
void ReadChecked(bin::istream& in, std::uint8_t& target, std::uint8_t largest) {
    std::uint8_t byte = 0;
    in >> byte;
    if (!in) {
        return;
    }
    if (byte <= largest) {
        target = byte;
    } else {
        in.setstate(bin::ios::failbit);
    }
}

// An altitude as the 16 bits of the aviation layouts: truncated toward zero
// and held to the range; 0 when absent.
std::int16_t ShortAltitude(const geo::Altitude_t& altitude) {
    // NaN has to be caught here: it would pass through the clamp, and casting it to an integer is
    // undefined. The clamp in turn must come before the cast; -12.9 gives -12 and 40000.7 gives
    // 32767.
    if (!altitude.IsSet() || std::isnan(altitude.Get())) {
        return 0;
    }
    const double truncated = std::trunc(altitude.Get());
    return static_cast<std::int16_t>(std::clamp(truncated, -32768.0, 32767.0));
}

geo::Position_t WithAltitude(const geo::Position_t& position, const glo::Optional_t<double>& altitude) {
    return geo::Position_t(position.GetLatitude(), position.GetLongitude(), altitude);
}

// D104 and D155 display byte: a received 0 means 3; 1, 3 and 5 are codes.
void ReadDisplay104(bin::istream& in, std::uint8_t& display) {
    std::uint8_t byte = 0;
    in >> byte;
    if (!in) {
        return;
    }
    // Storing 3 in place of 0 matters later, since Dspl104_t has pairs for 1, 3 and 5 alone and
    // its ToDatabase would fail the check on 0.
    if (byte == 0) {
        display = 3;
    } else if (byte == 1 || byte == 3 || byte == 5) {
        display = byte;
    } else {
        in.setstate(bin::ios::failbit);
    }
}

}  // namespace

// --------------------------------------------------------------------- D100

void D100Wpt_t::SetIdentifier(const std::wstring& identifier) {
    m_identifier = identifier;
    // The spaces go before Write cuts the text to 6 bytes, so AB CDEFG is sent as ABCDEF and not
    // as AB CDE. Both FromDatabase and Read come through here, so the same rule holds in either
    // direction.
    if (!m_allowSpaces) {
        m_identifier.erase(std::remove(m_identifier.begin(), m_identifier.end(), L' '), m_identifier.end());
    }
}

void D100Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    Waypoint_t::FromDatabase(key, record);
    SetIdentifier(key.GetName());
    // Write sends this field as held, so a record built from the database carries 0, while a
    // received one keeps the value it came with.
    m_unused = 0;
    m_comment = record.GetComment();
}

void D100Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    Waypoint_t::ToDatabase(rawName, key, record);
    record.SetComment(m_comment);
}

std::string D100Wpt_t::RawName() const { return ToNarrowName(m_identifier); }

void D100Wpt_t::Read(bin::istream& in) {
    std::wstring identifier = m_identifier;
    ReadFixedText(in, identifier, 6);
    SetIdentifier(identifier);
    ReadPosition(in);
    in >> m_unused;
    ReadFixedText(in, m_comment, 40);
}

void D100Wpt_t::Write(bin::ostream& out) const {
    WriteFixedText(out, m_identifier, 6);
    WritePosition(out);
    out << m_unused;
    WriteFixedText(out, m_comment, 40);
}

// ------------------------------------------------------------ D101Base, D101, D102

void D101Base_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D100Wpt_t::FromDatabase(key, record);
    m_proximity = ToPlainFloat(record.GetProximityDistance());
}

void D101Base_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D100Wpt_t::ToDatabase(rawName, key, record);
    record.SetProximityDistance(glo::Optional_t<double>(m_proximity));
}

void D101Base_t::Read(bin::istream& in) {
    D100Wpt_t::Read(in);
    in >> m_proximity;
}

void D101Base_t::Write(bin::ostream& out) const {
    D100Wpt_t::Write(out);
    out << m_proximity;
}

void D101Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D101Base_t::FromDatabase(key, record);
    m_symbol.FromDatabase(record.GetSymbol());
}

void D101Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D101Base_t::ToDatabase(rawName, key, record);
    record.SetSymbol(m_symbol.ToDatabase());
}

void D101Wpt_t::Read(bin::istream& in) {
    D101Base_t::Read(in);
    // The symbol object decides how many bytes it takes, which is why this code and D102Wpt_t's
    // can look the same and still differ on the wire.
    m_symbol.Read(in);
}

void D101Wpt_t::Write(bin::ostream& out) const {
    D101Base_t::Write(out);
    m_symbol.Write(out);
}

void D102Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D101Base_t::FromDatabase(key, record);
    m_symbol.FromDatabase(record.GetSymbol());
}

void D102Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D101Base_t::ToDatabase(rawName, key, record);
    record.SetSymbol(m_symbol.ToDatabase());
}

void D102Wpt_t::Read(bin::istream& in) {
    D101Base_t::Read(in);
    m_symbol.Read(in);
}

void D102Wpt_t::Write(bin::ostream& out) const {
    D101Base_t::Write(out);
    m_symbol.Write(out);
}

// --------------------------------------------------------------- D103, D104

void D103Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D100Wpt_t::FromDatabase(key, record);
    m_symbol = Smbl103_t::FromDatabase(record.GetSymbol());
    m_display = Dspl103_t::FromDatabase(record.GetDisplayMode());
}

void D103Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D100Wpt_t::ToDatabase(rawName, key, record);
    record.SetSymbol(Smbl103_t::ToDatabase(m_symbol));
    record.SetDisplayMode(Dspl103_t::ToDatabase(m_display));
}

void D103Wpt_t::Read(bin::istream& in) {
    D100Wpt_t::Read(in);
    // A display above 2 has no pair, and Dspl103_t::ToDatabase would fail its check on it, so the
    // read has to refuse it here.
    ReadChecked(in, m_symbol, 15);
    ReadChecked(in, m_display, 2);
}

void D103Wpt_t::Write(bin::ostream& out) const {
    D100Wpt_t::Write(out);
    out << m_symbol << m_display;
}

void D104Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D102Wpt_t::FromDatabase(key, record);
    m_display = Dspl104_t::FromDatabase(record.GetDisplayMode());
}

void D104Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D102Wpt_t::ToDatabase(rawName, key, record);
    record.SetDisplayMode(Dspl104_t::ToDatabase(m_display));
}

void D104Wpt_t::Read(bin::istream& in) {
    D102Wpt_t::Read(in);
    ReadDisplay104(in, m_display);
}

void D104Wpt_t::Write(bin::ostream& out) const {
    D102Wpt_t::Write(out);
    out << m_display;
}

// --------------------------------------------------------------- D105, D106

void D105Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    Waypoint_t::FromDatabase(key, record);
    m_symbol.FromDatabase(record.GetSymbol());
    m_identifier = key.GetName();
}

void D105Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    Waypoint_t::ToDatabase(rawName, key, record);
    record.SetSymbol(m_symbol.ToDatabase());
}

std::string D105Wpt_t::RawName() const { return ToNarrowName(m_identifier); }

void D105Wpt_t::ReadSymbolAndIdentifier(bin::istream& in) {
    m_symbol.Read(in);
    // The 64 bytes include the closing zero, so a written name has at most 63 of its own.
    // D106Wpt_t shares this pair of helpers because it holds the same two fields after the
    // position, behind a longer start.
    ReadBoundedText(in, m_identifier, 64);
}

void D105Wpt_t::WriteSymbolAndIdentifier(bin::ostream& out) const {
    m_symbol.Write(out);
    WriteBoundedText(out, m_identifier, 64);
}

void D105Wpt_t::Read(bin::istream& in) {
    ReadPosition(in);
    ReadSymbolAndIdentifier(in);
}

void D105Wpt_t::Write(bin::ostream& out) const {
    WritePosition(out);
    WriteSymbolAndIdentifier(out);
}

void D106Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D105Wpt_t::FromDatabase(key, record);
    // The test relies on the map types lying together in the enumeration from MapPoint to MapLine.
    // The 255 is for sending: Read refuses it and ToDatabase has no case for it.
    const bool mapClass = key.GetType() >= T::MapPoint && key.GetType() <= T::MapLine;
    m_class = mapClass ? 255 : 0;
}

void D106Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D105Wpt_t::ToDatabase(rawName, key, record);
    // The cases match the codes Read lets through: 0, 129 to 131 and 144 to 148. Codes 130 and 145
    // are map points too and are told apart from 129 by the subclass, 41 or 32.
    switch (m_class) {
    case 0: key.SetType(T::User); break;
    case 129: key.SetType(T::MapPoint); break;
    case 130:
        key.SetType(T::MapPoint);
        key.SetSubclassShort(41);
        break;
    case 131: key.SetType(T::MapArea); break;
    case 144:
    case 146: key.SetType(T::MapAddress); break;
    case 145:
        key.SetType(T::MapPoint);
        key.SetSubclassShort(32);
        break;
    case 147: key.SetType(T::MapLine); break;
    case 148: key.SetType(T::MapIntersection); break;
    default: GLO_ASSERT(false);
    }
}

void D106Wpt_t::FillLegPath(wdb::Path_t& path) const {
    D105Wpt_t::FillLegPath(path);
    struct Leg_t {
        std::uint32_t type;
        wdb::Path_t::Direction_t direction;
    };
    Leg_t leg{};
    // Codes 160 to 163 give path type 1 and 164 to 167 type 2; within each four the first two
    // share the default direction. So 166 becomes type 2 through positions. A code added to Read
    // needs a case here, or the check fails.
    switch (m_linkType) {
    case 160:
    case 161: leg = {1, wdb::Path_t::DirectionDefault}; break;
    case 162: leg = {1, wdb::Path_t::DirectionThroughPositions}; break;
    case 163: leg = {1, wdb::Path_t::Direction2}; break;
    case 164:
    case 165: leg = {2, wdb::Path_t::DirectionDefault}; break;
    case 166: leg = {2, wdb::Path_t::DirectionThroughPositions}; break;
    case 167: leg = {2, wdb::Path_t::Direction2}; break;
    case 255: leg = {wdb::Path_t::TypeDirect, wdb::Path_t::DirectionDefault}; break;
    default: GLO_ASSERT(false);
    }
    path.SetType(static_cast<wdb::Path_t::Type_t>(leg.type));
    path.SetDirection(leg.direction);
}

void D106Wpt_t::Read(bin::istream& in) {
    std::uint8_t code = 0;
    in >> code;
    // A failed read may leave code at 0, which is a valid class, so the stream is tested before
    // the value.
    if (in) {
        if (code == 0 || (code >= 129 && code <= 131) || (code >= 144 && code <= 148)) {
            m_class = code;
        } else {
            in.setstate(bin::ios::failbit);
        }
    }
    in >> m_subclassValue1 >> m_subclassValue2;
    in >> code;
    if (in) {
        if ((code >= 160 && code <= 167) || code == 255) {
            m_linkType = code;
        } else {
            in.setstate(bin::ios::failbit);
        }
    }
    in >> m_subclassValue3 >> m_subclassValue4;
    ReadPosition(in);
    ReadSymbolAndIdentifier(in);
    // The code page has to be set before the link identifier is extracted, since the stream
    // converts the bytes while reading.
    in.set_codepage(win::UserAnsiCodePage());
    in >> m_linkIdentifier;
}

void D106Wpt_t::Write(bin::ostream& out) const {
    out << m_class << m_subclassValue1 << m_subclassValue2 << m_linkType << m_subclassValue3 << m_subclassValue4;
    WritePosition(out);
    WriteSymbolAndIdentifier(out);
    out.set_codepage(win::UserAnsiCodePage());
    out << m_linkIdentifier;
}

// --------------------------------------------------------------------- D107

void D107Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D103Wpt_t::FromDatabase(key, record);
    m_proximity = ToPlainFloat(record.GetProximityDistance());
    m_color = Color107_t::FromDatabase(record.GetColor());
}

void D107Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D103Wpt_t::ToDatabase(rawName, key, record);
    record.SetProximityDistance(glo::Optional_t<double>(m_proximity));
    record.SetColor(Color107_t::ToDatabase(m_color));
}

void D107Wpt_t::Read(bin::istream& in) {
    D103Wpt_t::Read(in);
    in >> m_proximity;
    // All codes from 0 to 3 have a pair, so Color107_t::ToDatabase finds a colour for any byte
    // that passes here.
    ReadChecked(in, m_color, 3);
}

void D107Wpt_t::Write(bin::ostream& out) const {
    D103Wpt_t::Write(out);
    out << m_proximity << m_color;
}

// --------------------------------------------------------------------- D150

void D150Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    Waypoint_t::FromDatabase(key, record);
    m_identifier = key.GetName();
    m_countryCode = key.GetCountryCode();
    m_class = Type150_t::FromDatabase(key.GetType());
    m_altitude = ShortAltitude(record.GetPosition().GetAltitude());
    m_city = record.GetCity();
    m_state = record.GetState();
    m_name = record.GetFacility();
    m_comment = record.GetComment();
}

void D150Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    Waypoint_t::ToDatabase(rawName, key, record);
    key.SetCountryCode(m_countryCode);
    key.SetType(Type150_t::ToDatabase(m_class));
    // The type must be set before this test reads it. The received altitude is used for airports
    // alone; for other types the position stays as the base conversion left it.
    if (key.GetType() == T::Airport) {
        record.SetPosition(WithAltitude(record.GetPosition(), double(m_altitude)));
    }
    record.SetCity(m_city);
    record.SetState(m_state);
    record.SetFacility(m_name);
    record.SetComment(m_comment);
}

std::string D150Wpt_t::RawName() const { return ToNarrowName(m_identifier); }

void D150Wpt_t::Read(bin::istream& in) {
    ReadFixedText(in, m_identifier, 6);
    ReadFixedText(in, m_countryCode, 2);
    ReadChecked(in, m_class, 6);
    ReadPosition(in);
    in >> m_altitude;
    ReadFixedText(in, m_city, 24);
    ReadFixedText(in, m_state, 2);
    ReadFixedText(in, m_name, 30);
    ReadFixedText(in, m_comment, 40);
    // After a failure m_class may be the one from before, so the clearing below runs on a complete
    // record or not at all.
    if (!in) {
        return;
    }
    const T::Type_t type = Type150_t::ToDatabase(m_class);
    // A type other than airport loses the altitude but keeps city, state and name; a user waypoint
    // loses those and the country code as well. The comment stays in either case.
    if (type != T::Airport) {
        m_altitude = 0;
    }
    if (type == T::User) {
        m_city.clear();
        m_state.clear();
        m_name.clear();
        m_countryCode.clear();
    }
}

void D150Wpt_t::Write(bin::ostream& out) const {
    WriteFixedText(out, m_identifier, 6);
    WriteFixedText(out, m_countryCode, 2);
    out << m_class;
    WritePosition(out);
    out << m_altitude;
    WriteFixedText(out, m_city, 24);
    WriteFixedText(out, m_state, 2);
    WriteFixedText(out, m_name, 30);
    WriteFixedText(out, m_comment, 40);
}

// ------------------------------------------------------------ D151 to D155

void D151Base_t::ApplyClassRule() {
    // The rule goes by the database type, not the code, so that one method serves the different
    // code sets of D151 to D155. For the locked class the conversion raises WaypointLocked_t,
    // which leaves this method before anything is cleared.
    const T::Type_t type = ClassToDatabase(m_class);
    if (type != T::Airport) {
        m_altitude = 0;
    }
    if (type == T::User) {
        m_city.clear();
        m_state.clear();
        m_name.clear();
        m_countryCode.clear();
    }
}

void D151Base_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D101Base_t::FromDatabase(key, record);
    m_name = record.GetFacility();
    m_city = record.GetCity();
    m_state = record.GetState();
    m_altitude = ShortAltitude(record.GetPosition().GetAltitude());
    m_countryCode = key.GetCountryCode();
    m_unused = 0;
    // The class must be set before the rule looks at it. The rule then judges the type the class
    // stands for: in D151 database type 2 has no code, becomes class 2 and counts as type 0 from
    // there on.
    m_class = ClassFromDatabase(key.GetType());
    ApplyClassRule();
}

void D151Base_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D101Base_t::ToDatabase(rawName, key, record);
    record.SetFacility(m_name);
    record.SetCity(m_city);
    record.SetState(m_state);
    // D100Wpt_t has set the comment by now, so this looks at the received one. An empty comment is
    // replaced by the facility name.
    if (record.GetComment().empty()) {
        record.SetComment(m_name);
    }
    key.SetCountryCode(m_countryCode);
    key.SetType(ClassToDatabase(m_class));
    const bool airport = key.GetType() == T::Airport;
    record.SetPosition(WithAltitude(record.GetPosition(),
                                    airport ? glo::Optional_t<double>(m_altitude) : glo::Optional_t<double>()));
}

void D151Base_t::Read(bin::istream& in) {
    D101Base_t::Read(in);
    ReadFixedText(in, m_name, 30);
    ReadFixedText(in, m_city, 24);
    ReadFixedText(in, m_state, 2);
    in >> m_altitude;
    ReadFixedText(in, m_countryCode, 2);
    in >> m_unused;
    // LargestClass and ReadAfterClass let each type bring its own code range and trailing fields.
    // The rule waits until those fields are read, so a locked class ends the call with their bytes
    // already consumed.
    ReadChecked(in, m_class, LargestClass());
    ReadAfterClass(in);
    if (in) {
        ApplyClassRule();
    }
}

void D151Base_t::Write(bin::ostream& out) const {
    D101Base_t::Write(out);
    WriteFixedText(out, m_name, 30);
    WriteFixedText(out, m_city, 24);
    WriteFixedText(out, m_state, 2);
    out << m_altitude;
    WriteFixedText(out, m_countryCode, 2);
    out << m_unused << m_class;
    WriteAfterClass(out);
}

// These pairs of overrides are where the types differ in their codes: database type 4 is class 1
// in D151 but class 3 in D152.
T::Type_t D151Wpt_t::ClassToDatabase(std::uint8_t code) const { return Type151_t::ToDatabase(code); }
std::uint8_t D151Wpt_t::ClassFromDatabase(T::Type_t type) const { return Type151_t::FromDatabase(type); }

T::Type_t D152Wpt_t::ClassToDatabase(std::uint8_t code) const { return Type152_t::ToDatabase(code); }
std::uint8_t D152Wpt_t::ClassFromDatabase(T::Type_t type) const { return Type152_t::FromDatabase(type); }

// Classes 5 to 7 are accepted from the unit, but a database type 5, 6 or 7 is sent as class 4.
T::Type_t D154Wpt_t::ClassToDatabase(std::uint8_t code) const { return Type154_t::ToDatabase(code); }
std::uint8_t D154Wpt_t::ClassFromDatabase(T::Type_t type) const { return Type154_t::FromDatabase(type); }

void D154Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D151Base_t::FromDatabase(key, record);
    m_symbol.FromDatabase(record.GetSymbol());
}

void D154Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D151Base_t::ToDatabase(rawName, key, record);
    record.SetSymbol(m_symbol.ToDatabase());
}

// Classes 5 to 8 give false, 0 to 4 true. The locked class 9 also gives true and is left to the
// class conversion, which raises for it.
bool D154Wpt_t::IsStorable() const { return GetClass() < 5 || GetClass() > Type154_t::UserNotStorable; }

// D155 uses the class codes of D152, so a change to Type152_t alters both.
T::Type_t D155Wpt_t::ClassToDatabase(std::uint8_t code) const { return Type152_t::ToDatabase(code); }
std::uint8_t D155Wpt_t::ClassFromDatabase(T::Type_t type) const { return Type152_t::FromDatabase(type); }

void D155Wpt_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D151Base_t::FromDatabase(key, record);
    m_symbol.FromDatabase(record.GetSymbol());
    m_display = Dspl104_t::FromDatabase(record.GetDisplayMode());
}

void D155Wpt_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D151Base_t::ToDatabase(rawName, key, record);
    record.SetSymbol(m_symbol.ToDatabase());
    record.SetDisplayMode(Dspl104_t::ToDatabase(m_display));
}

// Runs from D151Base_t::Read straight after the class byte; WriteAfterClass must keep the same
// order.
void D155Wpt_t::ReadAfterClass(bin::istream& in) {
    m_symbol.Read(in);
    ReadDisplay104(in, m_display);
}

void D155Wpt_t::WriteAfterClass(bin::ostream& out) const {
    m_symbol.Write(out);
    out << m_display;
}

// --------------------------------------------------------------------- D403

void D403Prx_t::FromDatabase(const wdb::WaypointId_t& key, const wdb::Waypoint_t& record) {
    D103Wpt_t::FromDatabase(key, record);
    // The proximity follows D103's fields directly; D107Wpt_t has it in the same place but adds a
    // colour.
    m_proximity = ToPlainFloat(record.GetProximityDistance());
}

void D403Prx_t::ToDatabase(std::string& rawName, wdb::WaypointId_t& key, wdb::Waypoint_t& record) const {
    D103Wpt_t::ToDatabase(rawName, key, record);
    record.SetProximityDistance(glo::Optional_t<double>(m_proximity));
}

void D403Prx_t::Read(bin::istream& in) {
    D103Wpt_t::Read(in);
    in >> m_proximity;
}

void D403Prx_t::Write(bin::ostream& out) const {
    D103Wpt_t::Write(out);
    out << m_proximity;
}

}  // namespace iod
