#pragma once
// Track points D300 to D304 (packet id 34) and track headers D310 to D312
// (packet id 99).

#include "IOD_Encoding.h"
#include "IOD_Interfaces.h"

#include <cstdint>
#include <string>

namespace iod {

class TrackPoint_t : public TrackPointInterface_t, public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 34;

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

protected:
    TrackPoint_t() : iol::Packet_t(PacketId) {}
};

// Position and time, which every point type carries first.
class D300Base_t : public TrackPoint_t {
public:
    // Time: device seconds of a time at or after the device epoch
    // (glo::OutOfRange_t beyond them), otherwise 0.
    void FromTrackpoint(const wdb::Trackpoint_t& point);
    // An empty point with the position (without altitude) and the time;
    // iod::TrackPositionUnknown_t (new segment false) when the position does
    // not convert.
    wdb::Trackpoint_t ToTrackpoint(const glo::Optional_t<double>& altitude = glo::Optional_t<double>(),
                                   const glo::Optional_t<double>& depth = glo::Optional_t<double>(),
                                   const glo::Optional_t<double>& temperature = glo::Optional_t<double>()) const;

    const Position_t& GetPosition() const { return m_position; }
    std::uint32_t GetTime() const { return m_time; }

protected:
    D300Base_t() = default;

    void ReadPositionAndTime(bin::istream& in);
    void WritePositionAndTime(bin::ostream& out) const;

private:
    Position_t m_position;
    std::uint32_t m_time = 0;
};

class D300TrkPt_t : public D300Base_t {
public:
    D300TrkPt_t() = default;

    void FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) override;
    // A position that does not convert is iod::InvalidUserData_t (track).
    void ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    std::uint8_t m_newSegment = 0;
};

class D301TrkPt_t : public D300Base_t {
public:
    D301TrkPt_t() = default;

    void FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) override;
    void ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

protected:
    float m_altitude = AbsentFloat;
    float m_depth = AbsentFloat;
    std::uint8_t m_newSegment = 0;
};

class D302TrkPt_t : public D300Base_t {
public:
    D302TrkPt_t() = default;

    void FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) override;
    void ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    float m_altitude = AbsentFloat;
    float m_depth = AbsentFloat;
    float m_temperature = AbsentFloat;
    std::uint8_t m_newSegment = 0;
};

// D303 and D304 carry no segment flag; a position that does not convert
// leaves ToDatabase as iod::TrackPositionUnknown_t, and the point is dropped.
class D303TrkPt_t : public D300Base_t {
public:
    D303TrkPt_t() = default;

    void FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) override;
    void ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    float m_altitude = AbsentFloat;
    std::uint8_t m_heartRate = 0;
};

class D304TrkPt_t : public D300Base_t {
public:
    D304TrkPt_t() = default;

    void FromDatabase(const wdb::Trackpoint_t& point, bool newSegment) override;
    void ToDatabase(wdb::Trackpoint_t& point, bool& newSegment) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    float m_altitude = AbsentFloat;
    float m_distance = AbsentFloat;
    std::uint8_t m_heartRate = 0;
    std::uint8_t m_cadence = 255;
    std::uint8_t m_sensor = 0;
};

class TrackHeader_t : public TrackHeaderInterface_t, public iol::Packet_t {
public:
    static constexpr std::uint16_t PacketId = 99;

    // An empty raw name, a key without a name and a default track.
    void ToDatabase(std::string& rawName, wdb::TrackId_t& key, wdb::Track_t& track) const override;

    void FromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t ToFrame() const override;

protected:
    TrackHeader_t() : iol::Packet_t(PacketId) {}
};

// What D310 and D312 share: display flag, colour and identifier. A header
// without an identifier names its track "Track" (string 7576).
class NamedTrackHeader_t : public TrackHeader_t {
public:
    void FromDatabase(const wdb::TrackId_t& key, const wdb::Track_t& track) override;
    void ToDatabase(std::string& rawName, wdb::TrackId_t& key, wdb::Track_t& track) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

    bool IsDisplayed() const { return m_display; }
    std::uint8_t GetColor() const { return m_color; }
    const std::string& GetIdentifier() const { return m_identifier; }

protected:
    explicit NamedTrackHeader_t(std::uint8_t color) : m_color(color) {}

    // The code of a database colour, 255 when the table has none.
    virtual std::uint8_t ColorFromDatabase(wdb::Color_t color) const = 0;
    virtual wdb::Color_t ColorToDatabase(std::uint8_t code) const = 0;
    // The colour byte as read; the stream fails for one the type refuses.
    virtual void ReadColor(bin::istream& in, std::uint8_t& color) const = 0;

private:
    bool m_display = false;
    std::uint8_t m_color;
    std::string m_identifier;
};

class D310TrkHdr_t : public NamedTrackHeader_t {
public:
    D310TrkHdr_t() : NamedTrackHeader_t(255) {}

protected:
    std::uint8_t ColorFromDatabase(wdb::Color_t color) const override;
    wdb::Color_t ColorToDatabase(std::uint8_t code) const override;
    void ReadColor(bin::istream& in, std::uint8_t& color) const override;
};

class D311TrkHdr_t : public TrackHeader_t {
public:
    D311TrkHdr_t() = default;

    void FromDatabase(const wdb::TrackId_t& key, const wdb::Track_t& track) override;
    // The raw name is the index in decimal.
    void ToDatabase(std::string& rawName, wdb::TrackId_t& key, wdb::Track_t& track) const override;
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;

private:
    std::uint16_t m_index = 0;
};

class D312TrkHdr_t : public NamedTrackHeader_t {
public:
    D312TrkHdr_t() : NamedTrackHeader_t(0) {}

protected:
    std::uint8_t ColorFromDatabase(wdb::Color_t color) const override;
    wdb::Color_t ColorToDatabase(std::uint8_t code) const override;
    void ReadColor(bin::istream& in, std::uint8_t& color) const override;
};

// The name of a received track whose header has none: string 7576 in the
// program's ANSI code page, loaded on first use.
const std::string& DefaultTrackName();

}  // namespace iod
