/*
 * Converts track points and track headers between database records, binary streams and link
 * frames. To send, FromDatabase fills an object's members and ToFrame runs its Write; to receive,
 * FromFrame runs Read and ToDatabase then builds the record from the members. The two base classes
 * do the framing once and reach each layout through the virtual Read and Write, so a type's Read
 * and Write must keep the same fields in the same order.
 */
#include "IOD_Track.h"

#include "GLO_Exception.h"
#include "IOD_CodeTables.h"
#include "IOD_Exception.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <string>

namespace iod {

// --------------------------------------------------------------- track points

void TrackPoint_t::FromFrame(const iol::Frame_t& frame) {
    // Read is virtual, so the frame is parsed with the layout of the concrete type even though the
    // call sits in the base.
    ReadFromFrame(*this, frame, [this](bin::istream& in) { Read(in); });
}

iol::Frame_t TrackPoint_t::ToFrame() const {
    return WriteToFrame(*this, [this](bin::ostream& out) { Write(out); });
}

void D300Base_t::FromTrackpoint(const wdb::Trackpoint_t& point) {
    m_position = Position_t(point.GetPosition());
    m_time = DeviceTime(point.GetTime(), 0);
}

wdb::Trackpoint_t D300Base_t::ToTrackpoint(const glo::Optional_t<double>& altitude,
                                           const glo::Optional_t<double>& depth,
                                           const glo::Optional_t<double>& temperature) const {
    // Converted outside the try block, so an error raised here is not mistaken for an unknown
    // position.
    const glo::Optional_t<glo::Time_t> time = ReceivedTime(m_time);
    geo::Position_t position;
    try {
        position = m_position.ToGeoPosition();
    } catch (const glo::OutOfRange_t&) {
        // Giving the range error its own type lets callers tell a point without a usable position
        // from other range errors. The final false is the new segment flag.
        throw TrackPositionUnknown_t(__FILE__, __LINE__, false);
    }
    // Altitude belongs to the position, while depth and temperature are arguments of the track
    // point. An unset altitude leaves the position without one.
    if (altitude.IsSet()) {
        position.AssignAltitude(altitude.Get());
    }
    return wdb::Trackpoint_t(position, time, depth, temperature);
}

void D300Base_t::ReadPositionAndTime(bin::istream& in) {
    m_position.Read(in);
    in >> m_time;
}

void D300Base_t::WritePositionAndTime(bin::ostream& out) const {
    m_position.Write(out);
    out << m_time;
}

namespace {

// The point types with a segment flag end the transfer on a position that
// does not convert.
template <typename Convert>
wdb::Trackpoint_t ToTrackpointOrInvalid(Convert convert) {
    // Only the unknown position is translated; other exceptions pass through unchanged. D303 and
    // D304 do not use this helper, so their callers see TrackPositionUnknown_t itself.
    try {
        return convert();
    } catch (const TrackPositionUnknown_t&) {
        throw InvalidUserData_t(__FILE__, __LINE__, InvalidUserData_t::Track);
    }
}

}  // namespace

void D300TrkPt_t::FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) {
    FromTrackpoint(point);
    m_newSegment = newSegment ? 1 : 0;
}

void D300TrkPt_t::ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const {
    // Both outputs are reset before the conversion, so when it throws the caller holds an empty
    // point and a false flag, not values left from the previous point.
    point = wdb::Trackpoint_t();
    newSegment = false;
    point = ToTrackpointOrInvalid([this] { return ToTrackpoint(); });
    // Any nonzero byte starts a segment: a received 2 gives true, though FromDatabase itself
    // stores only 0 or 1. The flag is set last, after the conversion has succeeded.
    newSegment = m_newSegment != 0;
}

void D300TrkPt_t::Read(bin::istream& in) {
    ReadPositionAndTime(in);
    in >> m_newSegment;
}

void D300TrkPt_t::Write(bin::ostream& out) const {
    WritePositionAndTime(out);
    out << m_newSegment;
}

void D301TrkPt_t::FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) {
    FromTrackpoint(point);
    m_altitude = ToDeviceFloat(point.GetPosition().GetAltitude());
    m_depth = ToDeviceFloat(point.GetDepth());
    m_newSegment = newSegment ? 1 : 0;
}

void D301TrkPt_t::ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const {
    point = wdb::Trackpoint_t();
    newSegment = false;
    point = ToTrackpointOrInvalid(
        [this] { return ToTrackpoint(FromDeviceFloat(m_altitude), FromDeviceFloat(m_depth)); });
    newSegment = m_newSegment != 0;
}

void D301TrkPt_t::Read(bin::istream& in) {
    ReadPositionAndTime(in);
    in >> m_altitude >> m_depth >> m_newSegment;
}

void D301TrkPt_t::Write(bin::ostream& out) const {
    WritePositionAndTime(out);
    out << m_altitude << m_depth << m_newSegment;
}

void D302TrkPt_t::FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) {
    FromTrackpoint(point);
    m_altitude = ToDeviceFloat(point.GetPosition().GetAltitude());
    m_depth = ToDeviceFloat(point.GetDepth());
    m_temperature = ToDeviceFloat(point.GetTemperature());
    m_newSegment = newSegment ? 1 : 0;
}

void D302TrkPt_t::ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const {
    point = wdb::Trackpoint_t();
    newSegment = false;
    point = ToTrackpointOrInvalid([this] {
        // The three optional values have the same type, so the compiler would not notice a swap;
        // the order must stay altitude, depth, temperature.
        return ToTrackpoint(FromDeviceFloat(m_altitude), FromDeviceFloat(m_depth), FromDeviceFloat(m_temperature));
    });
    newSegment = m_newSegment != 0;
}

void D302TrkPt_t::Read(bin::istream& in) {
    ReadPositionAndTime(in);
    in >> m_altitude >> m_depth >> m_temperature >> m_newSegment;
}

void D302TrkPt_t::Write(bin::ostream& out) const {
    WritePositionAndTime(out);
    out << m_altitude << m_depth << m_temperature << m_newSegment;
}

// The segment flag is dropped because this layout has no field for it. The heart rate is not set
// here either: a new object sends 0, and a reused one sends whatever it last read.
void D303TrkPt_t::FromDatabase(const wdb::Trackpoint_t& point, bool) {
    FromTrackpoint(point);
    m_altitude = ToDeviceFloat(point.GetPosition().GetAltitude());
}

void D303TrkPt_t::ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const {
    point = wdb::Trackpoint_t();
    // Stays false on success too, since the record has no flag to report. The heart rate that was
    // read does not reach the database point.
    newSegment = false;
    point = ToTrackpoint(FromDeviceFloat(m_altitude));
}

void D303TrkPt_t::Read(bin::istream& in) {
    ReadPositionAndTime(in);
    in >> m_altitude >> m_heartRate;
}

void D303TrkPt_t::Write(bin::ostream& out) const {
    WritePositionAndTime(out);
    out << m_altitude << m_heartRate;
}

// Only position, time and altitude come from the database. Distance, heart rate, cadence and
// sensor keep their member values, which in a new object are AbsentFloat, 0, 255 and 0.
void D304TrkPt_t::FromDatabase(const wdb::Trackpoint_t& point, bool) {
    FromTrackpoint(point);
    m_altitude = ToDeviceFloat(point.GetPosition().GetAltitude());
}

void D304TrkPt_t::ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const {
    point = wdb::Trackpoint_t();
    newSegment = false;
    point = ToTrackpoint(FromDeviceFloat(m_altitude));
}

void D304TrkPt_t::Read(bin::istream& in) {
    ReadPositionAndTime(in);
    in >> m_altitude >> m_distance >> m_heartRate >> m_cadence >> m_sensor;
}

void D304TrkPt_t::Write(bin::ostream& out) const {
    WritePositionAndTime(out);
    out << m_altitude << m_distance << m_heartRate << m_cadence << m_sensor;
}

// -------------------------------------------------------------- track headers

const std::string& DefaultTrackName() {
    // The static is initialised once and lives until the program ends, so the returned reference
    // stays valid. If loading throws, the next call tries again.
    static const std::string name =
        glo::WStringToNarrow(win::ResourceString_t(7576, __FILE__, __LINE__).GetText(), win::ProgramAnsiCodePage());
    return name;
}

void TrackHeader_t::ToDatabase(std::string& rawName, wdb::TrackId_t& key, wdb::Track_t& track) const {
    // Resets all three outputs for the derived headers, which call this first and then fill in
    // what they carry. The name goes back through rawName, and the key stays unnamed.
    rawName.clear();
    key.SetName(std::wstring());
    track = wdb::Track_t();
}

void TrackHeader_t::FromFrame(const iol::Frame_t& frame) {
    ReadFromFrame(*this, frame, [this](bin::istream& in) { Read(in); });
}

iol::Frame_t TrackHeader_t::ToFrame() const {
    return WriteToFrame(*this, [this](bin::ostream& out) { Write(out); });
}

void NamedTrackHeader_t::FromDatabase(const wdb::TrackId_t& key, const wdb::Track_t& track) {
    m_display = track.IsDisplayed();
    m_color = ColorFromDatabase(track.GetColor());
    m_identifier = ToNarrowName(key.GetName());
}

void NamedTrackHeader_t::ToDatabase(std::string& rawName, wdb::TrackId_t& key, wdb::Track_t& track) const {
    // Must run before the setters: it replaces the track with a default one and would wipe the
    // display flag and colour if called later.
    TrackHeader_t::ToDatabase(rawName, key, track);
    track.SetDisplayed(m_display);
    track.SetColor(ColorToDatabase(m_color));
    rawName = m_identifier.empty() ? DefaultTrackName() : m_identifier;
}

void NamedTrackHeader_t::Read(bin::istream& in) {
    in >> m_display;
    // The colour goes through a virtual call because the two named types treat unlisted codes
    // differently. Write needs no such step and sends the stored code as it is.
    ReadColor(in, m_color);
    in >> m_identifier;
}

void NamedTrackHeader_t::Write(bin::ostream& out) const { out << m_display << m_color << m_identifier; }

std::uint8_t D310TrkHdr_t::ColorFromDatabase(wdb::Color_t color) const { return Color108_t::FromDatabase(color); }
wdb::Color_t D310TrkHdr_t::ColorToDatabase(std::uint8_t code) const { return Color108_t::ToDatabase(code); }

void D310TrkHdr_t::ReadColor(bin::istream& in, std::uint8_t& color) const {
    // Read into a local so that the caller's colour keeps its old value when the read fails or the
    // code is refused.
    std::uint8_t code = 0;
    in >> code;
    if (!in) {
        return;
    }
    // Codes 0 to 15 and 255 are accepted. Code 16 already fails the stream here, while D312 takes
    // it.
    if (code < 16 || code == 255) {
        color = code;
    } else {
        in.setstate(bin::ios::failbit);
    }
}

std::uint8_t D312TrkHdr_t::ColorFromDatabase(wdb::Color_t color) const { return Color110_t::FromDatabase(color); }
wdb::Color_t D312TrkHdr_t::ColorToDatabase(std::uint8_t code) const { return Color110_t::ToDatabase(code); }

void D312TrkHdr_t::ReadColor(bin::istream& in, std::uint8_t& color) const {
    std::uint8_t code = 0;
    in >> code;
    if (in) {
        // The condition covers both comparisons: 16 stays 16, 255 stays 255, and 17 to 254 become
        // 255 without failing the stream, unlike D310.
        color = code < 17 || code == 255 ? code : 255;
    }
}

// The record holds nothing but the index, so key and track leave no trace and m_index keeps its
// value, 0 in a new object.
void D311TrkHdr_t::FromDatabase(const wdb::TrackId_t&, const wdb::Track_t&) {}

void D311TrkHdr_t::ToDatabase(std::string& rawName, wdb::TrackId_t& key, wdb::Track_t& track) const {
    // The track remains the default one set here, as this header carries neither colour nor
    // display flag.
    TrackHeader_t::ToDatabase(rawName, key, track);
    rawName = std::to_string(m_index);
}

void D311TrkHdr_t::Read(bin::istream& in) { in >> m_index; }

void D311TrkHdr_t::Write(bin::ostream& out) const { out << m_index; }

}  // namespace iod
